#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "velmora/engine/executor.hpp"
#include "velmora/engine/params.hpp"

using namespace velmora::engine;
using nlohmann::json;

TEST(Params, NumberReaderRangeDefaultAndType) {
    json p = {{"radius", 4}, {"bad", "x"}, {"big", 2000}};
    EXPECT_EQ(*read_number("f.g", p, "radius", 0.1, 1000, 1), 4.0);
    EXPECT_EQ(*read_number("f.g", p, "missing", 0.1, 1000, 1), 1.0);
    EXPECT_EQ(*read_number("f.g", nullptr, "radius", 0.1, 1000, 1), 1.0);
    EXPECT_EQ(read_number("f.g", p, "bad", 0.1, 1000, 1).error().text(),
              "invalid parameters for `f.g`: `bad` must be a number in 0.1..1000, got \"x\"");
    EXPECT_FALSE(read_number("f.g", p, "big", 0.1, 1000, 1));
    EXPECT_FALSE(read_int("f.g", json{{"n", 2.5}}, "n", 0, 9, 0));
    EXPECT_FALSE(read_bool("f.g", json{{"b", 1}}, "b", false));
    EXPECT_FALSE(read_index("f.g", json{{"i", 3.0}}, "i"));
    EXPECT_EQ(**read_index("f.g", json{{"i", 3}}, "i"), 3u);
}

TEST(Params, RequireStringTrimsAndRefuses) {
    EXPECT_EQ(*require_string_param(json{{"name", "  a b \t"}}, "name", "x.y"), "a b");
    EXPECT_EQ(*require_string_param(json{{"name", "\xC2\xA0z\xE3\x80\x80"}}, "name", "x.y"), "z");
    for (const json& p : {json{{"name", "   "}}, json{{"name", 3}}, json::array(), json()}) {
        EXPECT_EQ(require_string_param(p, "name", "x.y").error().text(),
                  "invalid parameters for `x.y`: missing `name`");
    }
}

TEST(Params, HostileTextIsRefusedWithoutThrowing) {
    EXPECT_TRUE(parse_params_text("{\"a\":[1,2]}"));
    EXPECT_EQ(parse_params_text("{\"a\":").error(), "params are not valid JSON");
    EXPECT_EQ(parse_params_text(std::string(100000, '[')).error(), "params nest deeper than 64");
    EXPECT_EQ(parse_params_text("").error(), "params are not valid JSON");
}

TEST(Params, SchemaElements) {
    auto num = ParamSchemaElement::number(-1000, 1000);
    EXPECT_FALSE(param_value_matches(num, 1000.5));
    EXPECT_FALSE(param_value_matches(num, "1"));
    EXPECT_TRUE(param_value_matches(num, -1000));
    auto idx = ParamSchemaElement::index(3);
    EXPECT_TRUE(param_value_matches(idx, 0));
    EXPECT_TRUE(param_value_matches(idx, 3));
    EXPECT_FALSE(param_value_matches(idx, -1));
    EXPECT_FALSE(param_value_matches(idx, 4));
    EXPECT_FALSE(param_value_matches(idx, 3.0));
    auto ch = ParamSchemaElement::choice("nearest|bilinear");
    EXPECT_TRUE(param_value_matches(ch, "bilinear"));
    EXPECT_FALSE(param_value_matches(ch, "nearest|bilinear"));
    EXPECT_EQ(describe_param_mismatch(ParamSchemaElement::number(0.1, 1000)),
              "a number in 0.1..1000");
    EXPECT_EQ(describe_param_mismatch(ParamSchemaElement::number(
                  std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max())),
              "a finite number");
    EXPECT_EQ(describe_param_mismatch(idx), "an integer in 0..3");
    EXPECT_EQ(describe_param_mismatch(ch), "one of nearest|bilinear");
    EXPECT_EQ(describe_param_mismatch(ParamSchemaElement::boolean()), "a boolean");
}

TEST(Params, KeysOfParameterTexts) {
    using Keys = std::vector<std::string>;
    EXPECT_EQ(*param_text_keys("{\"layer\":id?}"), Keys{"layer"});
    EXPECT_EQ(*param_text_keys("{}"), Keys{});
    EXPECT_EQ(*param_text_keys("{\"locks\":{\"transparency\",\"pixels\",\"all\":bool}?}"),
              (Keys{"locks", "transparency", "pixels", "all"}));
    EXPECT_EQ(*param_text_keys("{\"mode\":\"a|b\"=\"a\"}"), Keys{"mode"});
    EXPECT_FALSE(param_text_keys("{\"layer\":id?, \xE2\x80\xA6params of that kind}"));
}
