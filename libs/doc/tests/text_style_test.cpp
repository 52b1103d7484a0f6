#include "velmora/doc/text_style.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

using namespace velmora;
using namespace velmora::doc;
using nlohmann::json;

namespace {

StyleAttrs attrs(const char* text) {
    return StyleAttrs(json::parse(text));
}

std::string merge_error(const char* text) {
    auto r = CharStyle{}.with_overrides(attrs(text));
    return r ? std::string("ok") : r.error();
}

}  // namespace

TEST(CharStyleJson, DefaultWrittenForm) {
    json j = CharStyle{}.to_json();
    EXPECT_EQ(j.size(), 25u);
    EXPECT_FALSE(j.contains("style_sheet"));
    EXPECT_TRUE(j["leading_pt"].is_null());
    EXPECT_TRUE(j["postscript_name"].is_null());
    EXPECT_TRUE(j["language"].is_null());
    EXPECT_EQ(j.begin().key(), "baseline");
    EXPECT_EQ((--j.end()).key(), "weight");
    EXPECT_TRUE(j["weight"].is_number_unsigned());
    EXPECT_EQ(j["color"].dump(), R"({"alpha":1.0,"c":[0.0,0.0,0.0,0.0],"mode":"Rgb"})");
    CharStyle s;
    s.tracking = 0.1f;
    s.style_sheet = 4;
    EXPECT_EQ(s.to_json()["tracking"].dump(), "0.10000000149011612");
    EXPECT_EQ(s.to_json().size(), 26u);
    EXPECT_EQ(CharStyle::from_json(s.to_json()).value(), s);
}

TEST(CharStyleJson, MergeResults) {
    CharStyle base;
    base.style_sheet = 3;
    EXPECT_EQ(base.with_overrides(attrs("{}")).value(), base);
    EXPECT_EQ(base.with_overrides(attrs(R"({"style_sheet": 5})")).value(), base);
    EXPECT_EQ(base.with_overrides(attrs(R"({"size_pt": 36})"))->size_pt, 36.0f);
    EXPECT_EQ(base.with_overrides(attrs(R"({"weight": 700})"))->weight, 700);
    CharStyle led = base.with_overrides(attrs(R"({"leading_pt": 14})")).value();
    EXPECT_EQ(led.leading_pt, 14.0f);
    EXPECT_FALSE(led.with_overrides(attrs(R"({"leading_pt": null})"))->leading_pt.has_value());
    EXPECT_EQ(base.with_overrides(attrs(R"({"kerning": "Optical"})"))->kerning,
              TextKerning::Optical);
    EXPECT_EQ(base.with_overrides(attrs(R"({"kerning": {"Optical": null}})"))->kerning,
              TextKerning::Optical);
    EXPECT_EQ(base.with_overrides(attrs(R"({"color": ["Rgb", [1, 0, 0, 0], 1]})"))->color,
              (Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}));
    EXPECT_EQ(
        base
            .with_overrides(attrs(
                R"({"color": {"mode": "Lab", "c": [1, 0.5, 0.5, 0], "alpha": 1, "note": 2}})"))
            ->color.mode,
        ColorMode::Lab);
    auto a = base.with_overrides(attrs(R"({"features": [["liga", 0]]})")).value();
    auto b = base.with_overrides(attrs(R"({"features": [{"tag": "liga", "value": 0}]})")).value();
    EXPECT_EQ(a.features, b.features);
    ASSERT_EQ(a.features.size(), 1u);
    EXPECT_EQ(a.features[0].tag, "liga");
    auto huge = base.with_overrides(attrs(R"({"size_pt": 1e40})")).value();
    EXPECT_TRUE(std::isinf(huge.size_pt));
    EXPECT_TRUE(huge.to_json()["size_pt"].is_null());
    EXPECT_EQ(huge.with_overrides(attrs("{}")).error(), "invalid type: null, expected f32");
}

TEST(CharStyleJson, MergeMessages) {
    struct Case {
        const char* attrs;
        const char* message;
    };
    const Case cases[] = {
        {R"({"size": 36})", "unknown style attribute size"},
        {R"({"size_pt": "x", "zzz": 1})", "unknown style attribute zzz"},
        {R"({"weight": 700.0})", "invalid type: floating point `700.0`, expected u16"},
        {R"({"weight": -1})", "invalid value: integer `-1`, expected u16"},
        {R"({"weight": 70000})", "invalid value: integer `70000`, expected u16"},
        {R"({"kerning": "optical"})",
         "unknown variant `optical`, expected one of `Metrics`, `Optical`, `Off`"},
        {R"({"kerning": {"Optical": 1}})", "invalid type: integer `1`, expected unit"},
        {R"({"kerning": {}})", "invalid value: map, expected map with a single key"},
        {R"({"kerning": 2})", "invalid type: integer `2`, expected string or map"},
        {R"({"color": {"mode": "Rgb"}})", "missing field `c`"},
        {R"({"color": {"mode": "Rgb", "c": [1, 0, 0], "alpha": 1}})",
         "invalid length 3, expected an array of length 4"},
        {R"({"color": {"mode": "Rgb", "c": [1, 0, 0, 0, 0], "alpha": 1}})",
         "invalid length 5, expected fewer elements in array"},
        {R"({"color": ["Rgb", [1, 0, 0, 0]]})",
         "invalid length 2, expected struct Color with 3 elements"},
        {R"({"color": "red"})", "invalid type: string \"red\", expected struct Color"},
        {R"({"color": {"mode": "RGB", "c": [0, 0, 0, 0], "alpha": 1}})",
         "unknown variant `RGB`, expected one of `Bitmap`, `Grayscale`, `Indexed`, `Rgb`, "
         "`Cmyk`, `Lab`, `Multichannel`, `Duotone`"},
        {R"({"features": [{"tag": "liga"}]})", "missing field `value`"},
        {R"({"features": {"ss01": 1}})", "invalid type: map, expected a sequence"},
        {R"({"variations": [["wght", 700, 1]]})",
         "invalid length 3, expected fewer elements in array"},
        {R"({"weight": -1, "italic": 3})", "invalid type: integer `3`, expected a boolean"},
        {R"({"font_family": null})", "invalid type: null, expected a string"},
        {R"({"size_pt": true})", "invalid type: boolean `true`, expected f32"},
        {R"({"language": 5})", "invalid type: integer `5`, expected a string"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(merge_error(c.attrs), c.message) << c.attrs;
}

TEST(CharStyleJson, DeeplyNestedAttributesFailWithoutDeepCopies) {
    json deep = json::array();
    for (int i = 0; i < 100000; ++i)
        deep = json::array({std::move(deep)});
    json a = json::object();
    a["features"] = std::move(deep);
    EXPECT_EQ(CharStyle{}.with_overrides(StyleAttrs(std::move(a))).error(),
              "invalid type: sequence, expected a string");
}

TEST(CharStyleJson, ReadRecordShapes) {
    EXPECT_EQ(CharStyle::from_json(json::array({"Inter"}))->font_family, "Inter");
    EXPECT_EQ(CharStyle::from_json(json::array({"Inter"}))->size_pt, 12.0f);
    EXPECT_EQ(CharStyle::from_json(json(3)).error(),
              "invalid type: integer `3`, expected struct CharStyle");
    json long_array = json::array();
    for (int i = 0; i < 27; ++i)
        long_array.push_back(nullptr);
    long_array[0] = "a";
    EXPECT_EQ(CharStyle::from_json(long_array).error(),
              "invalid type: null, expected a string");  // font_style is not optional
    EXPECT_EQ(ParagraphStyle::from_json(json(1.5)).error(),
              "invalid type: floating point `1.5`, expected struct ParagraphStyle");
    EXPECT_EQ(CharStyle::from_json(json{{"style_sheet", 4294967296ull}}).error(),
              "invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(CharStyle::from_json(json{{"unknown", 1}, {"italic", true}})->italic, true);
}

TEST(ParagraphStyle, OverridesAndMessages) {
    ParagraphStyle base;
    base.style_sheet = 2;
    EXPECT_EQ(base.with_overrides(attrs(R"({"align": "Center", "size": 36})")).error(),
              "unknown style attribute size");
    EXPECT_EQ(base.with_overrides(attrs(R"({"style_sheet": 9})"))->style_sheet, 2u);
    EXPECT_EQ(base.with_overrides(attrs(R"({"first_line_indent_pt": 12})"))->first_line_indent_pt,
              12.0f);
    EXPECT_EQ(base.with_overrides(attrs(R"({"align": {"Center": null}})"))->align,
              ParagraphAlign::Center);
    EXPECT_EQ(base.with_overrides(attrs("{}")).value(), base);
    EXPECT_EQ(base.with_overrides(attrs(R"({"hyphenate": 1})")).error(),
              "invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(base.to_json().size(), 10u);
    EXPECT_EQ(ParagraphStyle{}.to_json().size(), 9u);
}

TEST(TextStyles, DefaultSheet) {
    TextStyles s;
    EXPECT_EQ(s.basic.id, 0u);
    EXPECT_EQ(s.basic.name, "Basic Paragraph");
    EXPECT_TRUE(s.character.empty());
    EXPECT_TRUE(s.paragraph.empty());
    EXPECT_FALSE(s.psd_raw.has_value());
}

TEST(TextStyles, ParagraphResolution) {
    TextStyles sheet;
    sheet.basic.para_attrs = attrs(R"({"auto_leading": 1.5})");
    sheet.paragraph.push_back({3, "Heading", attrs(R"({"align": "Center"})"), {}});
    sheet.paragraph.push_back(
        {4, "Bad", attrs(R"({"align": "Middle", "space_before_pt": 6})"), {}});

    auto three = sheet.paragraph_style(3);
    EXPECT_EQ(three.align, ParagraphAlign::Center);
    EXPECT_EQ(three.auto_leading, 1.5f);
    EXPECT_EQ(three.style_sheet, 3u);
    for (auto id : {std::optional<std::uint32_t>(7), std::optional<std::uint32_t>(0),
                    std::optional<std::uint32_t>()}) {
        auto p = sheet.paragraph_style(id);
        EXPECT_EQ(p.align, ParagraphAlign::Left);
        EXPECT_EQ(p.auto_leading, 1.5f);
        EXPECT_FALSE(p.style_sheet.has_value());
    }
    auto bad = sheet.paragraph_style(4);
    EXPECT_EQ(bad.space_before_pt, 0.0f);
    EXPECT_EQ(bad.auto_leading, 1.5f);
    EXPECT_EQ(bad.style_sheet, 4u);
    EXPECT_EQ(ParagraphStyle{}.with_overrides(sheet.paragraph[1].para_attrs).error(),
              "unknown variant `Middle`, expected one of `Left`, `Center`, `Right`, "
              "`JustifyLeft`, `JustifyCenter`, `JustifyRight`, `JustifyAll`");
}

namespace {

TextStyles char_sheet() {
    TextStyles sheet;
    sheet.basic.char_attrs = attrs(R"({"size_pt": 10})");
    sheet.paragraph.push_back({2, "Body", {}, attrs(R"({"size_pt": 14, "italic": true})")});
    sheet.character.push_back({5, "Big", attrs(R"({"size_pt": 20})")});
    return sheet;
}

}  // namespace

TEST(TextStyles, CharacterResolutionPrecedence) {
    const TextStyles sheet = char_sheet();
    CharStyle with_char = sheet.char_style(2, 5, "Inter");
    EXPECT_EQ(with_char.size_pt, 20.0f);
    EXPECT_TRUE(with_char.italic);
    EXPECT_EQ(with_char.font_family, "Inter");
    EXPECT_EQ(with_char.style_sheet, 5u);
    CharStyle para_only = sheet.char_style(2, std::nullopt, "Inter");
    EXPECT_EQ(para_only.size_pt, 14.0f);
    EXPECT_TRUE(para_only.italic);
    EXPECT_FALSE(para_only.style_sheet.has_value());
    EXPECT_EQ(sheet.char_style(0, 99, "Inter").size_pt, 10.0f);
    EXPECT_FALSE(sheet.char_style(0, 99, "Inter").style_sheet.has_value());
}

TEST(TextStyles, OverridesAndRestyle) {
    const TextStyles old_sheet = char_sheet();
    CharStyle run = old_sheet.char_style(2, std::nullopt, "Inter");
    EXPECT_TRUE(old_sheet.char_overrides(run, 2, "Inter").empty());
    run.size_pt = 20;
    EXPECT_EQ(old_sheet.char_overrides(run, 2, "Inter").get(), json::parse(R"({"size_pt": 20.0})"));

    TextStyles new_sheet = old_sheet;
    new_sheet.paragraph.push_back({6, "Small", {}, attrs(R"({"size_pt": 9, "underline": true})")});
    CharStyle moved = new_sheet.restyle_char(old_sheet, run, 2, 6, std::nullopt, "Inter");
    EXPECT_EQ(moved.size_pt, 20.0f);
    EXPECT_TRUE(moved.underline);
    EXPECT_FALSE(moved.italic);
    CharStyle plain = old_sheet.char_style(2, std::nullopt, "Inter");
    EXPECT_EQ(new_sheet.restyle_char(old_sheet, plain, 2, 6, std::nullopt, "Inter").size_pt, 9.0f);

    // A float that differs in its last bit is an override.
    CharStyle nudged = plain;
    nudged.size_pt = std::nextafter(14.0f, 15.0f);
    EXPECT_FALSE(old_sheet.char_overrides(nudged, 2, "Inter").empty());

    // A non-finite member writes null: the restyle falls back to the plain resolution.
    CharStyle broken = run;
    broken.tracking = NAN;
    CharStyle fallback = new_sheet.restyle_char(old_sheet, broken, 2, 6, std::nullopt, "Inter");
    EXPECT_EQ(fallback.size_pt, 9.0f);

    ParagraphStyle para = old_sheet.paragraph_style(std::nullopt);
    para.space_after_pt = 8;
    TextStyles p_sheet;
    p_sheet.paragraph.push_back({1, "Centered", attrs(R"({"align": "Center"})"), {}});
    ParagraphStyle re = p_sheet.restyle_paragraph(old_sheet, para, 1);
    EXPECT_EQ(re.align, ParagraphAlign::Center);
    EXPECT_EQ(re.space_after_pt, 8.0f);
    EXPECT_EQ(re.style_sheet, 1u);
    EXPECT_FALSE(p_sheet.restyle_paragraph(old_sheet, para, 9).style_sheet.has_value());
}

TEST(TextStyles, UniqueStyleName) {
    TextStyles s;
    s.paragraph.push_back({1, "Paragraph Style 1", {}, {}});
    s.paragraph.push_back({2, "Paragraph Style 3", {}, {}});
    EXPECT_EQ(s.unique_style_name(true, "Paragraph Style"), "Paragraph Style 2");
    EXPECT_EQ(s.unique_style_name(false, "Paragraph Style"), "Paragraph Style 1");
    s.basic.name = "Basic 1";
    EXPECT_EQ(s.unique_style_name(true, "Basic"), "Basic 1");
}
