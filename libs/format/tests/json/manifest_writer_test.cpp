// Number text, string escapes and the pretty layout of the manifest writer.
#include "json/manifest_writer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace velmora::format {
namespace {

TEST(ManifestNumberText, F32TableOfCases) {
    struct Case {
        float v;
        const char* text;
    };
    const Case cases[] = {
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {1.0f, "1.0"},
        {0.5f, "0.5"},
        {2500.0f, "2500.0"},
        {0.1f, "0.1"},
        {0.000125f, "0.000125"},
        {0.000001f, "0.000001"},
        {0.0000001f, "1e-7"},
        {1e12f, "1000000000000.0"},
        {1e13f, "1e+13"},
        {1.5e20f, "1.5e+20"},
        {3.4028235e38f, "3.4028235e+38"},
        {-72.25f, "-72.25"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(manifest_f32_text(c.v), c.text) << c.text;
}

TEST(ManifestNumberText, F64TableOfCases) {
    struct Case {
        double v;
        const char* text;
    };
    const Case cases[] = {
        {1e13, "10000000000000.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {0.1, "0.1"},
        {-1.0 / 3.0, "-0.3333333333333333"},
        {1e20, "1e+20"},
        {-0.0, "-0.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(manifest_f64_text(c.v), c.text) << c.text;
}

TEST(ManifestNumberText, ShortestDigitsReadBack) {
    for (float v : {0.3f, 1.0f / 3.0f, 123456.789f, 7.006e-30f, 2.5e-38f}) {
        const std::string t = manifest_f32_text(v);
        EXPECT_EQ(std::strtof(t.c_str(), nullptr), v) << t;
    }
}

TEST(ManifestStrings, EscapeRules) {
    std::string out;
    append_json_string(out, std::string("q\"b\\/\x08\t\n\x0c\r\x01\x1f\x7f\xc3\xa9", 15));
    EXPECT_EQ(out, "\"q\\\"b\\\\/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\xc3\xa9\"");
}

TEST(ManifestStrings, InvalidUtf8BecomesReplacementCharacters) {
    std::string out;
    // A lone continuation byte, a truncated sequence, an overlong form and a surrogate.
    append_json_string(out,
                       "a\x80"
                       "b\xe2\x82"
                       "c\xc0\xaf"
                       "d\xed\xa0\x80"
                       "e\xf0\x9f\x98\x80");
    const std::string fffd = "\xef\xbf\xbd";
    EXPECT_EQ(out, "\"a" + fffd + "b" + fffd + "c" + fffd + fffd + "d" + fffd + fffd + fffd +
                       "e\xf0\x9f\x98\x80\"");
    EXPECT_FALSE(nlohmann::json::parse(out, nullptr, false).is_discarded());
}

TEST(ManifestWriterLayout, NestedObjectsAndEmptyContainers) {
    ManifestWriter w;
    w.open_object();
    w.key("format_version").u64(1);
    w.key("list").open_array();
    w.close_array();
    w.key("map").open_object();
    w.close_object();
    w.key("items").open_array();
    w.element().i64(-5);
    w.element().open_object();
    w.key("x").f32(1.0f);
    w.close_object();
    w.close_array();
    w.close_object();
    EXPECT_EQ(w.text(),
              "{\n  \"format_version\": 1,\n  \"list\": [],\n  \"map\": {},\n  \"items\": [\n"
              "    -5,\n    {\n      \"x\": 1.0\n    }\n  ]\n}");
}

TEST(ManifestWriterLayout, RawJsonObjectsInKeyOrder) {
    ManifestWriter w;
    w.raw(nlohmann::json::parse(R"({"size": 2, "font": "a", "color": [1.5, true, null]})"));
    EXPECT_EQ(w.text(),
              "{\n  \"color\": [\n    1.5,\n    true,\n    null\n  ],\n  \"font\": \"a\",\n"
              "  \"size\": 2\n}");
}

}  // namespace
}  // namespace velmora::format
