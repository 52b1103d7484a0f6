// Resolution of paragraph and character styles against the document's style sheet, overrides
// of a run against its resolution, and restyling that keeps those overrides.
#include <nlohmann/json.hpp>

#include "debug_writer.hpp"
#include "velmora/doc/text_style.hpp"

namespace velmora::doc {

namespace {

using json = nlohmann::json;

// Lays `attrs` over `style` when that succeeds; a failing overlay leaves the style as it was.
template <typename S>
void overlay(S& style, const StyleAttrs& attrs) {
    if (auto r = style.with_overrides(attrs))
        style = std::move(*r);
}

// Entries of `style` whose key `base` lacks or holds with another value, in key order.
StyleAttrs diff(const StyleAttrs& style, const StyleAttrs& base) {
    json out = json::object();
    const json& s = style.get();
    const json& b = base.get();
    for (auto it = s.begin(); it != s.end(); ++it) {
        auto other = b.find(it.key());
        if (other == b.end() || *other != it.value())
            out[it.key()] = it.value();
    }
    return StyleAttrs(std::move(out));
}

}  // namespace

const ParagraphStyleDef* TextStyles::find_paragraph(std::uint32_t id) const {
    for (const auto& d : paragraph) {
        if (d.id == id)
            return &d;
    }
    return nullptr;
}

const CharacterStyleDef* TextStyles::find_character(std::uint32_t id) const {
    for (const auto& d : character) {
        if (d.id == id)
            return &d;
    }
    return nullptr;
}

ParagraphStyle TextStyles::paragraph_style(std::optional<std::uint32_t> id) const {
    ParagraphStyle s;
    overlay(s, basic.para_attrs);
    const ParagraphStyleDef* def = (id && *id != 0) ? find_paragraph(*id) : nullptr;
    if (def)
        overlay(s, def->para_attrs);
    s.style_sheet = def ? id : std::nullopt;
    return s;
}

CharStyle TextStyles::char_style(std::optional<std::uint32_t> para_id,
                                 std::optional<std::uint32_t> char_id,
                                 std::string_view family) const {
    CharStyle s;
    s.font_family = std::string(family);
    overlay(s, basic.char_attrs);
    if (para_id && *para_id != 0) {
        if (const ParagraphStyleDef* p = find_paragraph(*para_id))
            overlay(s, p->char_attrs);
    }
    s.style_sheet.reset();
    if (char_id) {
        if (const CharacterStyleDef* c = find_character(*char_id)) {
            overlay(s, c->attrs);
            s.style_sheet = char_id;
        }
    }
    return s;
}

StyleAttrs TextStyles::paragraph_overrides(const ParagraphStyle& style) const {
    return diff(style.attrs(), paragraph_style(style.style_sheet).attrs());
}

StyleAttrs TextStyles::char_overrides(const CharStyle& style, std::optional<std::uint32_t> para_id,
                                      std::string_view family) const {
    return diff(style.attrs(), char_style(para_id, style.style_sheet, family).attrs());
}

ParagraphStyle TextStyles::restyle_paragraph(const TextStyles& old_sheet,
                                             const ParagraphStyle& style,
                                             std::optional<std::uint32_t> new_id) const {
    const StyleAttrs overrides = old_sheet.paragraph_overrides(style);
    ParagraphStyle resolved = paragraph_style(new_id);
    auto merged = resolved.with_overrides(overrides);
    ParagraphStyle out = merged ? std::move(*merged) : resolved;
    out.style_sheet = resolved.style_sheet;
    return out;
}

CharStyle TextStyles::restyle_char(const TextStyles& old_sheet, const CharStyle& style,
                                   std::optional<std::uint32_t> old_para_id,
                                   std::optional<std::uint32_t> new_para_id,
                                   std::optional<std::uint32_t> new_char_id,
                                   std::string_view family) const {
    const StyleAttrs overrides = old_sheet.char_overrides(style, old_para_id, family);
    CharStyle resolved = char_style(new_para_id, new_char_id, family);
    auto merged = resolved.with_overrides(overrides);
    CharStyle out = merged ? std::move(*merged) : resolved;
    out.style_sheet = resolved.style_sheet;
    return out;
}

std::string TextStyles::unique_style_name(bool paragraph_list, std::string_view base) const {
    auto taken = [&](const std::string& name) {
        if (paragraph_list) {
            for (const auto& d : paragraph) {
                if (d.name == name)
                    return true;
            }
        } else {
            for (const auto& d : character) {
                if (d.name == name)
                    return true;
            }
        }
        return false;
    };
    // The list holds finitely many names, so a free number is always found.
    for (std::uint64_t n = 1;; ++n) {
        std::string candidate = std::string(base) + " " + std::to_string(n);
        if (!taken(candidate))
            return candidate;
    }
}

// ---------------------------------------------------------------------------------------------
// Derived formatting

using detail::DebugStruct;

std::string to_debug_string(const FontFeature& f) {
    return DebugStruct("FontFeature").field("tag", f.tag).field("value", f.value).finish();
}

std::string to_debug_string(const FontVariation& v) {
    return DebugStruct("FontVariation").field("axis", v.axis).field("value", v.value).finish();
}

std::string to_debug_string(const CharStyle& s) {
    DebugStruct d("CharStyle");
    d.field("font_family", s.font_family).field("font_style", s.font_style);
    d.field("postscript_name", s.postscript_name).field("weight", s.weight);
    d.field("italic", s.italic).field("size_pt", s.size_pt).field("color", s.color);
    d.field("tracking", s.tracking).field("leading_pt", s.leading_pt);
    d.field("baseline_shift_pt", s.baseline_shift_pt);
    d.field("horizontal_scale", s.horizontal_scale).field("vertical_scale", s.vertical_scale);
    d.field("underline", s.underline).field("strikethrough", s.strikethrough);
    d.field("faux_bold", s.faux_bold).field("faux_italic", s.faux_italic);
    d.field("kerning", s.kerning).field("kern", s.kern).field("caps", s.caps);
    d.field("baseline", s.baseline).field("ligatures", s.ligatures);
    d.field("discretionary_ligatures", s.discretionary_ligatures);
    d.field("features", s.features).field("variations", s.variations);
    d.field("language", s.language).field("style_sheet", s.style_sheet);
    return d.finish();
}

std::string to_debug_string(const ParagraphStyle& s) {
    DebugStruct d("ParagraphStyle");
    d.field("align", s.align).field("first_line_indent_pt", s.first_line_indent_pt);
    d.field("start_indent_pt", s.start_indent_pt).field("end_indent_pt", s.end_indent_pt);
    d.field("space_before_pt", s.space_before_pt).field("space_after_pt", s.space_after_pt);
    d.field("auto_leading", s.auto_leading).field("direction", s.direction);
    d.field("hyphenate", s.hyphenate).field("style_sheet", s.style_sheet);
    return d.finish();
}

}  // namespace velmora::doc
