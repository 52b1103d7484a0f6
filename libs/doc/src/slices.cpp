// The document's slice table (stored slices cut by the ones above them, automatic slices over
// the rest of the canvas, numbered top then left), slice file base names, and the capture and
// check of layer comp states.
#include <locale.h>
#include <clocale>
#include <cwctype>

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "tree_walk.hpp"
#include "velmora/doc/doc.hpp"

namespace velmora::doc {

namespace {

// Decodes one UTF-8 character at `i`; invalid bytes decode as themselves (one byte each).
char32_t decode_utf8(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int len = b0 < 0x80           ? 1
              : (b0 >> 5) == 0x6  ? 2
              : (b0 >> 4) == 0xE  ? 3
              : (b0 >> 3) == 0x1E ? 4
                                  : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = len == 1 ? b0 : b0 & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += len;
    return cp;
}

// Letters and digits of any script, by the C library's Unicode classification.
bool is_alphanumeric(char32_t cp) {
    if (cp < 0x80)
        return (cp >= '0' && cp <= '9') || ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z');
    static const locale_t kUtf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!kUtf8)
        return cp != 0xFFFD;  // no Unicode tables: keep characters beyond ASCII
    return iswalnum_l(static_cast<wint_t>(cp), kUtf8) != 0;
}

std::string two_digits(std::uint64_t n) {
    return fmt::format("{:02}", n);
}

Rect clip_to_canvas(const Rect& r, std::int32_t w, std::int32_t h) {
    Rect c{std::max(r.x0, 0), std::max(r.y0, 0), std::min(r.x1, w), std::min(r.y1, h)};
    return c.is_empty() ? Rect{0, 0, 0, 0} : c;
}

struct Piece {
    Rect rect;
    const Slice* slice;  // null for an automatic piece
};

}  // namespace

std::string Doc::slice_base_name() const {
    std::string_view stem = name;
    if (auto dot = stem.rfind('.'); dot != std::string_view::npos)
        stem = stem.substr(0, dot);
    std::string out;
    for (std::size_t i = 0; i < stem.size();) {
        const std::size_t start = i;
        const char32_t cp = decode_utf8(stem, i);
        if (cp == '-' || (cp != 0xFFFD && is_alphanumeric(cp))) {
            out.append(stem.substr(start, i - start));
        } else {
            out.push_back('_');
        }
    }
    return out.empty() ? std::string("Untitled") : out;
}

std::vector<SliceEntry> Doc::slice_table() const {
    const std::string base = slice_base_name();
    const auto side = [](std::uint32_t v) {
        return static_cast<std::int32_t>(std::min<std::uint32_t>(v, 2147483647u));
    };
    const std::int32_t w = side(size.width), h = side(size.height);
    const auto& list = slices.list;
    std::vector<Rect> clipped;
    for (const Slice& s : list)
        clipped.push_back(clip_to_canvas(s.rect, w, h));

    std::vector<Piece> pieces;
    std::vector<Rect> stored_rects;
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::vector<Rect> above(clipped.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                clipped.end());
        for (const Rect& r : rect_subtract(clipped[i], above)) {
            pieces.push_back({r, &list[i]});
            stored_rects.push_back(r);
        }
    }
    for (const Rect& r : rect_subtract(Rect{0, 0, w, h}, stored_rects))
        pieces.push_back({r, nullptr});
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
        return a.rect.y0 != b.rect.y0 ? a.rect.y0 < b.rect.y0 : a.rect.x0 < b.rect.x0;
    });

    std::vector<SliceEntry> rows;
    std::unordered_set<const Slice*> named;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        SliceEntry e;
        e.number = i + 1;
        e.rect = p.rect;
        if (p.slice) {
            e.stored = true;
            e.id = p.slice->id;
            e.origin = p.slice->origin;
            e.kind = p.slice->kind;
        }
        if (p.slice && !p.slice->name.empty()) {
            e.name = named.insert(p.slice).second ? p.slice->name
                                                  : p.slice->name + "-" + two_digits(e.number);
        } else {
            e.name = pieces.size() == 1 ? base : base + "_" + two_digits(e.number);
        }
        rows.push_back(std::move(e));
    }
    return rows;
}

namespace {

// The top-left corner of the layer's content, when its content rectangle is not empty.
std::optional<std::array<std::int32_t, 2>> content_position(const Layer& l) {
    Rect r;
    const Content& c = l.content;
    if (const raster::Surface* s = c.raster()) {
        r = s->content_bounds();
    } else if (const GroupContent* g = c.group()) {
        if (g->artboard)
            r = g->artboard->rect;
    } else if (const TextData* t = c.text()) {
        if (t->cache)
            r = t->cache->content_bounds();
    } else if (const ShapeContent* sh = c.shape()) {
        if (sh->cache)
            r = sh->cache->content_bounds();
    } else if (const SmartObject* so = c.smart()) {
        if (so->cache)
            r = so->cache->content_bounds();
    }
    if (r.is_empty())
        return std::nullopt;
    return std::array<std::int32_t, 2>{r.x0, r.y0};
}

}  // namespace

std::vector<CompState> capture_comp_states(const Doc& doc) {
    std::vector<CompState> out;
    for (const FlatLayer& f : doc.flat_layers()) {
        const Layer& l = *f.layer;
        CompState s;
        s.layer = l.id;
        s.visible = l.visible;
        s.position = content_position(l);
        s.appearance = CompAppearance{l.blend, l.opacity, l.fill_opacity, l.effects};
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<std::uint64_t> LayerComp::missing_layer_ids(const Doc& doc) const {
    std::unordered_set<LayerId> ids;
    detail::walk_tree(doc.layers, [&](const Layer& l, const IndexPathRef&) {
        ids.insert(l.id);
        return false;
    });
    std::vector<std::uint64_t> out;
    for (const CompState& s : states) {
        if (!ids.contains(s.layer))
            out.push_back(s.layer);
    }
    return out;
}

}  // namespace velmora::doc
