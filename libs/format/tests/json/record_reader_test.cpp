// The generic record reader: object and array forms, ignored keys, defaults and messages;
// and the pre-scan limits of manifest text.
#include "json/record_reader.hpp"
#include "json/manifest_limits.hpp"

#include <gtest/gtest.h>

namespace velmora::format {
namespace {

constexpr std::string_view kKeys[] = {"a", "b", "c"};
constexpr Need kNeeds[] = {Need::Required, Need::Optional, Need::Default};
const RecordSpec kSpec{"struct Abc", kKeys, kNeeds};

struct Abc {
    std::uint32_t a = 0;
    std::optional<std::string> b;
    bool c = true;
};

ReadResult<Abc> read_abc(const Json& v) {
    Abc out;
    auto s = read_record(v, kSpec, [&](std::size_t pos, const Json& m) -> ReadStatus {
        switch (pos) {
            case 0: {
                auto x = read_u32(m);
                if (!x)
                    return tl::unexpected(x.error());
                out.a = *x;
                return {};
            }
            case 1: {
                if (m.is_null())
                    return {};
                auto x = read_string(m);
                if (!x)
                    return tl::unexpected(x.error());
                out.b = *x;
                return {};
            }
            default: {
                auto x = read_bool(m);
                if (!x)
                    return tl::unexpected(x.error());
                out.c = *x;
                return {};
            }
        }
    });
    if (!s)
        return tl::unexpected(s.error());
    return out;
}

TEST(RecordReader, MessagesTable) {
    struct Case {
        const char* json;
        const char* error;  // empty: reads
    };
    const Case cases[] = {
        {R"({"a": 1})", ""},
        {R"({"a": 1, "zz": {"anything": [1, 2]}})", ""},
        {R"({})", "missing field `a`"},
        {R"({"a": 3.0})", "invalid type: floating point `3.0`, expected u32"},
        {R"({"a": -1})", "invalid value: integer `-1`, expected u32"},
        {R"({"a": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"a": 1, "b": 5})", "invalid type: integer `5`, expected a string"},
        {R"({"b": 5})",
         "invalid type: integer `5`, expected a string"},  // bad value before missing
        {R"({"a": 1, "c": null})", "invalid type: null, expected a boolean"},
        {R"([1, "x", false])", ""},
        {R"([1])", "invalid length 1, expected struct Abc with 3 elements"},
        {R"([1, null])", ""},
        {R"([1, null, true, 4])", "invalid length 4, expected fewer elements in array"},
        {R"("text")", "invalid type: string \"text\", expected struct Abc"},
    };
    for (const auto& c : cases) {
        auto r = read_abc(Json::parse(c.json));
        if (c.error[0] == 0) {
            EXPECT_TRUE(r.has_value()) << c.json << ": " << r.error();
        } else {
            ASSERT_FALSE(r.has_value()) << c.json;
            EXPECT_EQ(r.error(), c.error) << c.json;
        }
    }
}

TEST(RecordReader, UnitVariants) {
    constexpr std::string_view kTwo[] = {"maskedAreas", "selectedAreas"};
    constexpr std::string_view kThree[] = {"U8", "U16", "F32"};
    EXPECT_EQ(*read_unit_variant(Json("U16"), kThree), 1u);
    EXPECT_EQ(*read_unit_variant(Json::parse(R"({"F32": null})"), kThree), 2u);
    EXPECT_EQ(read_unit_variant(Json("u16"), kThree).error(),
              "unknown variant `u16`, expected one of `U8`, `U16`, `F32`");
    EXPECT_EQ(read_unit_variant(Json("x"), kTwo).error(),
              "unknown variant `x`, expected `maskedAreas` or `selectedAreas`");
    EXPECT_EQ(read_unit_variant(Json::parse(R"({"U8": null, "U16": null})"), kThree).error(),
              "invalid value: map, expected map with a single key");
    EXPECT_EQ(read_unit_variant(Json(3), kThree).error(),
              "invalid type: integer `3`, expected string or map");
}

TEST(RecordReader, FloatsTakeIntegersAndNarrow) {
    EXPECT_EQ(*read_f32(Json(3)), 3.0f);
    EXPECT_TRUE(std::isinf(*read_f32(Json::parse("1e39"))));
    EXPECT_EQ(read_f64_pair(Json::parse("[1]")).error(),
              "invalid length 1, expected an array of length 2");
    EXPECT_EQ(read_f64_pair(Json::parse("[1,2,3]")).error(),
              "invalid length 3, expected fewer elements in array");
}

std::vector<std::uint8_t> bytes_of(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST(ManifestLimits, DepthAndValueCount) {
    std::string deep(367, '[');
    EXPECT_TRUE(check_manifest_json_limits(bytes_of(deep)).has_value());
    deep += '[';
    auto r = check_manifest_json_limits(bytes_of(deep));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "limit exceeded: manifest JSON nested deeper than 367 levels");

    // Brackets inside strings, also after an escaped quote, count for nothing.
    std::string quoted = "\"\\\"" + std::string(400, '[') + "\"";
    EXPECT_TRUE(check_manifest_json_limits(bytes_of(quoted)).has_value());

    std::string many(4194304, ',');
    EXPECT_TRUE(check_manifest_json_limits(bytes_of(many)).has_value());
    many += ',';
    r = check_manifest_json_limits(bytes_of(many));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "limit exceeded: manifest JSON holds more than 4194304 values");
}

}  // namespace
}  // namespace velmora::format
