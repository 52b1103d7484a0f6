// The JSON form of character and paragraph styles (and of the colours, font features and
// variations inside them), and the merge of attribute sets through that form.
#include <cmath>

#include "json_read.hpp"
#include "velmora/doc/doc_json.hpp"
#include "velmora/doc/text_style.hpp"

namespace velmora::doc {

using namespace detail;

namespace {

constexpr std::string_view kColorModes[] = {"Bitmap", "Grayscale", "Indexed",      "Rgb",
                                            "Cmyk",   "Lab",       "Multichannel", "Duotone"};
constexpr std::string_view kKerning[] = {"Metrics", "Optical", "Off"};
constexpr std::string_view kCaps[] = {"Normal", "SmallCaps", "AllCaps"};
constexpr std::string_view kBaseline[] = {"Normal", "Superscript", "Subscript"};
constexpr std::string_view kAlign[] = {"Left",          "Center",       "Right",     "JustifyLeft",
                                       "JustifyCenter", "JustifyRight", "JustifyAll"};
constexpr std::string_view kDirection[] = {"Auto", "Ltr", "Rtl"};

template <typename E, std::size_t N>
std::string_view enum_name(const std::string_view (&names)[N], E e) {
    return names[static_cast<std::size_t>(e)];
}

ReadError read_color(const json& v, Color& out) {
    auto r = color_from_json(v);
    if (!r)
        return r.error();
    out = *r;
    return std::nullopt;
}

template <typename T>
ReadError read_list(const json& v, std::vector<T>& out, std::string_view name,
                    const std::vector<Member<T>>& members) {
    if (!v.is_array())
        return invalid_type(v, "a sequence");
    std::vector<T> list;
    list.reserve(v.size());
    for (const auto& el : v) {
        auto r = read_record<T>(el, name, members, false);
        if (!r)
            return r.error();
        list.push_back(std::move(*r));
    }
    out = std::move(list);
    return std::nullopt;
}

ReadError read_u16(const json& v, std::uint16_t& out) {
    std::uint64_t n = 0;
    if (auto e = read_unsigned(v, 0xFFFF, "u16", n))
        return e;
    out = static_cast<std::uint16_t>(n);
    return std::nullopt;
}

ReadError read_style_sheet(const json& v, std::optional<std::uint32_t>& out) {
    if (v.is_null()) {
        out.reset();
        return std::nullopt;
    }
    std::uint64_t n = 0;
    if (auto e = read_unsigned(v, 0xFFFFFFFFu, "u32", n))
        return e;
    out = static_cast<std::uint32_t>(n);
    return std::nullopt;
}

ReadError read_features(const json& v, std::vector<FontFeature>& out) {
    static const std::vector<Member<FontFeature>> kMembers = {
        {"tag", [](const json& j, FontFeature& f) { return read_string(j, f.tag); }},
        {"value", [](const json& j, FontFeature& f) { return read_u16(j, f.value); }},
    };
    return read_list(v, out, "FontFeature", kMembers);
}

ReadError read_variations(const json& v, std::vector<FontVariation>& out) {
    static const std::vector<Member<FontVariation>> kMembers = {
        {"axis", [](const json& j, FontVariation& f) { return read_string(j, f.axis); }},
        {"value", [](const json& j, FontVariation& f) { return read_f32(j, f.value); }},
    };
    return read_list(v, out, "FontVariation", kMembers);
}

using CS = CharStyle;
#define VELMORA_MEMBER(T, key, expr)                             \
    {                                                            \
#key, [](const json& j, T& s) { return expr(j, s.key); } \
    }

const std::vector<Member<CS>>& char_members() {
    static const std::vector<Member<CS>> kMembers = {
        VELMORA_MEMBER(CS, font_family, read_string),
        VELMORA_MEMBER(CS, font_style, read_string),
        VELMORA_MEMBER(CS, postscript_name, read_opt_string),
        VELMORA_MEMBER(CS, weight, read_u16),
        VELMORA_MEMBER(CS, italic, read_bool),
        VELMORA_MEMBER(CS, size_pt, read_f32),
        VELMORA_MEMBER(CS, color, read_color),
        VELMORA_MEMBER(CS, tracking, read_f32),
        VELMORA_MEMBER(CS, leading_pt, read_opt_f32),
        VELMORA_MEMBER(CS, baseline_shift_pt, read_f32),
        VELMORA_MEMBER(CS, horizontal_scale, read_f32),
        VELMORA_MEMBER(CS, vertical_scale, read_f32),
        VELMORA_MEMBER(CS, underline, read_bool),
        VELMORA_MEMBER(CS, strikethrough, read_bool),
        VELMORA_MEMBER(CS, faux_bold, read_bool),
        VELMORA_MEMBER(CS, faux_italic, read_bool),
        {"kerning", [](const json& j, CS& s) { return read_enum_as(j, kKerning, s.kerning); }},
        VELMORA_MEMBER(CS, kern, read_f32),
        {"caps", [](const json& j, CS& s) { return read_enum_as(j, kCaps, s.caps); }},
        {"baseline", [](const json& j, CS& s) { return read_enum_as(j, kBaseline, s.baseline); }},
        VELMORA_MEMBER(CS, ligatures, read_bool),
        VELMORA_MEMBER(CS, discretionary_ligatures, read_bool),
        VELMORA_MEMBER(CS, features, read_features),
        VELMORA_MEMBER(CS, variations, read_variations),
        VELMORA_MEMBER(CS, language, read_opt_string),
        VELMORA_MEMBER(CS, style_sheet, read_style_sheet),
    };
    return kMembers;
}

using PS = ParagraphStyle;

const std::vector<Member<PS>>& paragraph_members() {
    static const std::vector<Member<PS>> kMembers = {
        {"align", [](const json& j, PS& s) { return read_enum_as(j, kAlign, s.align); }},
        VELMORA_MEMBER(PS, first_line_indent_pt, read_f32),
        VELMORA_MEMBER(PS, start_indent_pt, read_f32),
        VELMORA_MEMBER(PS, end_indent_pt, read_f32),
        VELMORA_MEMBER(PS, space_before_pt, read_f32),
        VELMORA_MEMBER(PS, space_after_pt, read_f32),
        VELMORA_MEMBER(PS, auto_leading, read_f32),
        {"direction",
         [](const json& j, PS& s) { return read_enum_as(j, kDirection, s.direction); }},
        VELMORA_MEMBER(PS, hyphenate, read_bool),
        VELMORA_MEMBER(PS, style_sheet, read_style_sheet),
    };
    return kMembers;
}

#undef VELMORA_MEMBER

json opt_string(const std::optional<std::string>& s) {
    return s ? json(*s) : json(nullptr);
}

// Lays `attrs` over the written form of `base` and reads the result back.
// A copy of `v` whose containers below `depth` levels are left empty. No member of a style is
// read deeper than three levels, and a container is described by its kind alone, so reading
// the copy gives the same result while a hostile, deeply nested value is never copied whole.
json bounded_copy(const json& v, int depth) {
    if (!v.is_structured())
        return v;
    json out = v.is_array() ? json::array() : json::object();
    if (depth == 0)
        return out;
    if (v.is_array()) {
        for (const auto& el : v)
            out.push_back(bounded_copy(el, depth - 1));
    } else {
        for (auto it = v.begin(); it != v.end(); ++it) {
            out[it.key()] = bounded_copy(it.value(), depth - 1);
        }
    }
    return out;
}

constexpr int kMemberDepth = 6;

template <typename S>
tl::expected<S, std::string> merge(const S& base, const StyleAttrs& attrs) {
    json obj = base.to_json();
    const json& a = attrs.get();
    if (a.is_object()) {
        for (auto it = a.begin(); it != a.end(); ++it) {
            if (it.key() == "style_sheet")
                continue;
            auto slot = obj.find(it.key());
            if (slot == obj.end())
                return tl::unexpected("unknown style attribute " + it.key());
            *slot = bounded_copy(it.value(), kMemberDepth);
        }
    }
    return S::from_json(obj);
}

StyleAttrs without_style_sheet(json obj) {
    obj.erase("style_sheet");
    return StyleAttrs(std::move(obj));
}

}  // namespace

std::string_view name(TextKerning k) {
    return enum_name(kKerning, k);
}
std::string_view name(TextCaps c) {
    return enum_name(kCaps, c);
}
std::string_view name(TextBaseline b) {
    return enum_name(kBaseline, b);
}
std::string_view name(ParagraphAlign a) {
    return enum_name(kAlign, a);
}
std::string_view name(TextDirection d) {
    return enum_name(kDirection, d);
}

json CharStyle::to_json() const {
    json o = json::object();
    o["font_family"] = font_family;
    o["font_style"] = font_style;
    o["postscript_name"] = opt_string(postscript_name);
    o["weight"] = static_cast<std::uint64_t>(weight);
    o["italic"] = italic;
    o["size_pt"] = write_f32(size_pt);
    o["color"] = color_to_json(color);
    o["tracking"] = write_f32(tracking);
    o["leading_pt"] = leading_pt ? write_f32(*leading_pt) : json(nullptr);
    o["baseline_shift_pt"] = write_f32(baseline_shift_pt);
    o["horizontal_scale"] = write_f32(horizontal_scale);
    o["vertical_scale"] = write_f32(vertical_scale);
    o["underline"] = underline;
    o["strikethrough"] = strikethrough;
    o["faux_bold"] = faux_bold;
    o["faux_italic"] = faux_italic;
    o["kerning"] = std::string(name(kerning));
    o["kern"] = write_f32(kern);
    o["caps"] = std::string(name(caps));
    o["baseline"] = std::string(name(baseline));
    o["ligatures"] = ligatures;
    o["discretionary_ligatures"] = discretionary_ligatures;
    json feats = json::array();
    for (const auto& f : features) {
        feats.push_back(json{{"tag", f.tag}, {"value", static_cast<std::uint64_t>(f.value)}});
    }
    o["features"] = std::move(feats);
    json vars = json::array();
    for (const auto& v : variations) {
        vars.push_back(json{{"axis", v.axis}, {"value", write_f32(v.value)}});
    }
    o["variations"] = std::move(vars);
    o["language"] = opt_string(language);
    if (style_sheet)
        o["style_sheet"] = static_cast<std::uint64_t>(*style_sheet);
    return o;
}

tl::expected<CharStyle, std::string> CharStyle::from_json(const json& v) {
    return read_record<CharStyle>(v, "CharStyle", char_members(), true);
}

tl::expected<CharStyle, std::string> CharStyle::with_overrides(const StyleAttrs& attrs) const {
    return merge(*this, attrs);
}

StyleAttrs CharStyle::attrs() const {
    return without_style_sheet(to_json());
}

json ParagraphStyle::to_json() const {
    json o = json::object();
    o["align"] = std::string(name(align));
    o["first_line_indent_pt"] = write_f32(first_line_indent_pt);
    o["start_indent_pt"] = write_f32(start_indent_pt);
    o["end_indent_pt"] = write_f32(end_indent_pt);
    o["space_before_pt"] = write_f32(space_before_pt);
    o["space_after_pt"] = write_f32(space_after_pt);
    o["auto_leading"] = write_f32(auto_leading);
    o["direction"] = std::string(name(direction));
    o["hyphenate"] = hyphenate;
    if (style_sheet)
        o["style_sheet"] = static_cast<std::uint64_t>(*style_sheet);
    return o;
}

tl::expected<ParagraphStyle, std::string> ParagraphStyle::from_json(const json& v) {
    return read_record<ParagraphStyle>(v, "ParagraphStyle", paragraph_members(), true);
}

tl::expected<ParagraphStyle, std::string> ParagraphStyle::with_overrides(
    const StyleAttrs& attrs) const {
    return merge(*this, attrs);
}

StyleAttrs ParagraphStyle::attrs() const {
    return without_style_sheet(to_json());
}

}  // namespace velmora::doc
