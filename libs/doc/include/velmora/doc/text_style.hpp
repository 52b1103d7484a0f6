// Character and paragraph styles of type layers, the document's text style sheet, and the
// resolution of a run's formatting against the sheet. Style sheets hold partial attribute sets
// (`StyleAttrs`, JSON objects keyed by style member names) that are laid over complete styles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora/base/types.hpp"
#include "velmora/doc/json_value.hpp"

namespace velmora::doc {

enum class TextKerning : std::uint8_t { Metrics, Optical, Off };
enum class TextCaps : std::uint8_t { Normal, SmallCaps, AllCaps };
enum class TextBaseline : std::uint8_t { Normal, Superscript, Subscript };
enum class ParagraphAlign : std::uint8_t {
    Left,
    Center,
    Right,
    JustifyLeft,
    JustifyCenter,
    JustifyRight,
    JustifyAll,
};
enum class TextDirection : std::uint8_t { Auto, Ltr, Rtl };

std::string_view name(TextKerning k);
std::string_view name(TextCaps c);
std::string_view name(TextBaseline b);
std::string_view name(ParagraphAlign a);
std::string_view name(TextDirection d);

/// A partial set of style attributes: a JSON object from member name to value.
using StyleAttrs = JsonValue;

struct FontFeature {
    std::string tag;
    std::uint16_t value = 0;
    friend bool operator==(const FontFeature&, const FontFeature&) = default;
};

struct FontVariation {
    std::string axis;
    float value = 0.0f;
    friend bool operator==(const FontVariation&, const FontVariation&) = default;
};

/// The complete character attributes of a stretch of text.
struct CharStyle {
    std::string font_family;
    std::string font_style;
    std::optional<std::string> postscript_name;
    std::uint16_t weight = 400;
    bool italic = false;
    float size_pt = 12.0f;
    Color color{ColorMode::Rgb, {0.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
    float tracking = 0.0f;
    std::optional<float> leading_pt;  // unset: automatic leading
    float baseline_shift_pt = 0.0f;
    float horizontal_scale = 1.0f;
    float vertical_scale = 1.0f;
    bool underline = false;
    bool strikethrough = false;
    bool faux_bold = false;
    bool faux_italic = false;
    TextKerning kerning = TextKerning::Metrics;
    float kern = 0.0f;
    TextCaps caps = TextCaps::Normal;
    TextBaseline baseline = TextBaseline::Normal;
    bool ligatures = true;
    bool discretionary_ligatures = false;
    std::vector<FontFeature> features;
    std::vector<FontVariation> variations;
    std::optional<std::string> language;
    std::optional<std::uint32_t> style_sheet;

    /// The JSON object form: 25 members, 26 when `style_sheet` is set; non-finite floats null.
    nlohmann::json to_json() const;
    /// Reads a style from an object or array; absent members take their defaults. The error is
    /// one plain message text.
    static tl::expected<CharStyle, std::string> from_json(const nlohmann::json& v);
    /// Lays `attrs` over this style through the JSON form ("style_sheet" skipped, unknown keys
    /// reported first, members replaced whole). This style is never changed.
    tl::expected<CharStyle, std::string> with_overrides(const StyleAttrs& attrs) const;
    /// The JSON form without "style_sheet".
    StyleAttrs attrs() const;

    friend bool operator==(const CharStyle&, const CharStyle&) = default;
};

/// Paragraph formatting.
struct ParagraphStyle {
    ParagraphAlign align = ParagraphAlign::Left;
    float first_line_indent_pt = 0.0f;
    float start_indent_pt = 0.0f;
    float end_indent_pt = 0.0f;
    float space_before_pt = 0.0f;
    float space_after_pt = 0.0f;
    float auto_leading = 1.2f;
    TextDirection direction = TextDirection::Auto;
    bool hyphenate = false;
    std::optional<std::uint32_t> style_sheet;

    nlohmann::json to_json() const;
    static tl::expected<ParagraphStyle, std::string> from_json(const nlohmann::json& v);
    tl::expected<ParagraphStyle, std::string> with_overrides(const StyleAttrs& attrs) const;
    StyleAttrs attrs() const;

    friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

struct CharacterStyleDef {
    std::uint32_t id = 0;
    std::string name;
    StyleAttrs attrs;
    friend bool operator==(const CharacterStyleDef&, const CharacterStyleDef&) = default;
};

struct ParagraphStyleDef {
    std::uint32_t id = 0;
    std::string name;
    StyleAttrs para_attrs;
    StyleAttrs char_attrs;
    friend bool operator==(const ParagraphStyleDef&, const ParagraphStyleDef&) = default;
};

/// The document's style sheet. Paragraph style id 0 is the basic style; character style id 0
/// is no character style. Resolution never fails: a definition whose attributes cannot be laid
/// over contributes nothing.
struct TextStyles {
    std::vector<CharacterStyleDef> character;
    std::vector<ParagraphStyleDef> paragraph;
    ParagraphStyleDef basic{0, "Basic Paragraph", {}, {}};
    std::optional<JsonValue> psd_raw;

    /// Default paragraph style, then the basic style's, then the style with `id` (non-zero).
    ParagraphStyle paragraph_style(std::optional<std::uint32_t> id) const;
    /// Defaults with `family`, then basic, paragraph and character style attributes in turn.
    CharStyle char_style(std::optional<std::uint32_t> para_id, std::optional<std::uint32_t> char_id,
                         std::string_view family) const;
    /// The attributes in which the style differs from its resolution, sorted by key.
    StyleAttrs paragraph_overrides(const ParagraphStyle& style) const;
    StyleAttrs char_overrides(const CharStyle& style, std::optional<std::uint32_t> para_id,
                              std::string_view family) const;
    /// `style` re-resolved on this (new) sheet, keeping its overrides against `old_sheet`.
    ParagraphStyle restyle_paragraph(const TextStyles& old_sheet, const ParagraphStyle& style,
                                     std::optional<std::uint32_t> new_id) const;
    CharStyle restyle_char(const TextStyles& old_sheet, const CharStyle& style,
                           std::optional<std::uint32_t> old_para_id,
                           std::optional<std::uint32_t> new_para_id,
                           std::optional<std::uint32_t> new_char_id, std::string_view family) const;
    /// "base 1", "base 2", ...: the first that no style of the chosen list is named.
    std::string unique_style_name(bool paragraph_list, std::string_view base) const;

    const ParagraphStyleDef* find_paragraph(std::uint32_t id) const;
    const CharacterStyleDef* find_character(std::uint32_t id) const;

    friend bool operator==(const TextStyles&, const TextStyles&) = default;
};

std::string to_debug_string(const CharStyle& s);
std::string to_debug_string(const ParagraphStyle& s);
std::string to_debug_string(const FontFeature& f);
std::string to_debug_string(const FontVariation& v);

}  // namespace velmora::doc
