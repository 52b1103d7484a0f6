// Normalisation of a text layer's stored runs: cut, extend and drop them so that they cover
// the text exactly with boundaries on UTF-8 character boundaries.
#include "velmora/doc/text.hpp"

#include <limits>

#include "debug_writer.hpp"

namespace velmora::doc {

namespace {

bool is_continuation(unsigned char b) {
    return b >= 0x80 && b <= 0xBF;
}

// Runs of type R (style + len) normalised over `text`; `base` styles text no run covers.
template <typename R>
std::vector<R> normalise(const std::string& text, const std::vector<R>& stored, const R& base) {
    const std::size_t total = text.size();
    std::vector<R> out;
    if (total == 0) {
        R r = stored.empty() ? base : stored.front();
        r.len = 0;
        out.push_back(std::move(r));
        return out;
    }
    std::size_t pos = 0;
    for (const R& run : stored) {
        if (pos >= total)
            break;
        std::size_t end = run.len > std::numeric_limits<std::size_t>::max() - pos
                              ? std::numeric_limits<std::size_t>::max()
                              : pos + run.len;
        if (end > total)
            end = total;
        while (end < total && is_continuation(static_cast<unsigned char>(text[end])))
            ++end;
        if (end > pos) {
            R r = run;
            r.len = end - pos;
            out.push_back(std::move(r));
            pos = end;
        }
    }
    if (pos < total) {
        if (out.empty()) {
            R r = base;
            r.len = total;
            out.push_back(std::move(r));
        } else {
            out.back().len += total - pos;
        }
    }
    return out;
}

}  // namespace

std::string_view name(TextOrientation o) {
    return o == TextOrientation::Horizontal ? "Horizontal" : "Vertical";
}

std::string_view name(TextAntialias a) {
    constexpr std::string_view k[] = {"None",   "Sharp",   "Crisp",     "Strong",
                                      "Smooth", "Windows", "WindowsLcd"};
    return k[static_cast<int>(a)];
}

std::vector<TextRun> TextData::resolve_runs() const {
    TextRun base;
    base.style.font_family = font_family;
    base.style.size_pt = size_pt;
    base.style.color = color;
    return normalise(text, runs, base);
}

std::vector<ParagraphRun> TextData::resolve_paragraphs() const {
    std::vector<ParagraphRun> out = normalise(text, paragraphs, ParagraphRun{});
    if (text.empty() || paragraphs.size() < 2)
        return out;
    const char last = text.back();
    if (last != '\r' && last != '\n')
        return out;
    if (paragraphs.back().len > 1)
        return out;
    std::size_t sum = 0;
    for (std::size_t i = 0; i + 1 < paragraphs.size(); ++i) {
        if (paragraphs[i].len > std::numeric_limits<std::size_t>::max() - sum)
            return out;
        sum += paragraphs[i].len;
    }
    if (sum != text.size())
        return out;
    ParagraphRun empty = paragraphs.back();
    empty.len = 0;
    out.push_back(std::move(empty));
    return out;
}

void TextData::sync_from_first_run() {
    if (runs.empty())
        return;
    font_family = runs.front().style.font_family;
    size_pt = runs.front().style.size_pt;
    color = runs.front().style.color;
}

// ---------------------------------------------------------------------------------------------
// Derived formatting

using detail::DebugStruct;

std::string to_debug_string(const TextRun& r) {
    return DebugStruct("TextRun").field("style", r.style).field("len", r.len).finish();
}

std::string to_debug_string(const ParagraphRun& r) {
    return DebugStruct("ParagraphRun").field("style", r.style).field("len", r.len).finish();
}

std::string to_debug_string(const TextShape& s) {
    switch (s.value.index()) {
        case 0:
            return "Point";
        case 1: {
            const auto& b = std::get<TextShape::Box>(s.value);
            return DebugStruct("Box")
                .field("x", b.x)
                .field("y", b.y)
                .field("width", b.width)
                .field("height", b.height)
                .finish();
        }
        case 2: {
            const auto& p = std::get<TextShape::OnPath>(s.value);
            return DebugStruct("Path")
                .field("path", p.path)
                .field("start", p.start)
                .field("flip", p.flip)
                .finish();
        }
        default:
            return DebugStruct("Area")
                .field("path", std::get<TextShape::Area>(s.value).path)
                .finish();
    }
}

std::string to_debug_string(const TextWarp& w) {
    return DebugStruct("TextWarp")
        .field("style", w.style)
        .field("bend", w.bend)
        .field("horizontal_distortion", w.horizontal_distortion)
        .field("vertical_distortion", w.vertical_distortion)
        .field("horizontal", w.horizontal)
        .finish();
}

std::string to_debug_string(const TextData& t) {
    DebugStruct d("TextData");
    d.field("text", t.text).field("font_family", t.font_family).field("size_pt", t.size_pt);
    d.field("color", t.color).raw("transform", to_debug_string(t.transform));
    d.raw("cache", t.cache ? "Some(Surface)" : "None").field("psd_raw", t.psd_raw);
    d.field("runs", t.runs).field("paragraphs", t.paragraphs).field("shape", t.shape);
    d.field("orientation", t.orientation).field("antialias", t.antialias).field("warp", t.warp);
    return d.finish();
}

}  // namespace velmora::doc
