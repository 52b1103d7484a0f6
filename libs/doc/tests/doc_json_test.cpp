#include "velmora/doc/doc_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace velmora;
using namespace velmora::doc;
using nlohmann::json;

TEST(ArtboardBackgroundJson, RoundTripAndMessages) {
    const Color red{ColorMode::Rgb, {1, 0, 0, 0}, 1};
    for (const auto& b :
         {ArtboardBackground::white(), ArtboardBackground::black(),
          ArtboardBackground::transparent(), ArtboardBackground::custom_color(red)}) {
        EXPECT_EQ(artboard_background_from_json(artboard_background_to_json(b)).value(), b);
    }
    EXPECT_EQ(artboard_background_to_json(ArtboardBackground::white()), json("white"));
    EXPECT_EQ(artboard_background_to_json(ArtboardBackground::custom_color(red)).dump(),
              R"({"custom":{"alpha":1.0,"c":[1.0,0.0,0.0,0.0],"mode":"Rgb"}})");
    struct Case {
        const char* in;
        const char* message;
    };
    const Case cases[] = {
        {R"("grey")",
         "unknown variant `grey`, expected one of `white`, `black`, `transparent`, "
         "`custom`"},
        {R"("custom")", "invalid type: unit variant, expected newtype variant"},
        {R"({"custom": {"mode": "Rgb"}})", "missing field `c`"},
        {R"({})", "invalid value: map, expected map with a single key"},
        {R"(3)", "invalid type: integer `3`, expected string or map"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(artboard_background_from_json(json::parse(c.in)).error(), c.message) << c.in;
    }
}

TEST(ColorJson, HostileShapesGiveMessages) {
    EXPECT_EQ(color_from_json(json::parse(R"(["Lab", [0.5, 0.5, 0.5, 0], 1])"))->mode,
              ColorMode::Lab);
    EXPECT_EQ(color_from_json(json::parse(R"({"mode": "Rgb", "c": "x", "alpha": 1})")).error(),
              "invalid type: string \"x\", expected an array of length 4");
    EXPECT_EQ(
        color_from_json(json::parse(R"({"mode": "Rgb", "c": [1, 2, {}, 0], "alpha": 1})")).error(),
        "invalid type: map, expected f32");
    // Deep nesting inside an ignored member is skipped without being read.
    json deep = json::array();
    for (int i = 0; i < 1000; ++i)
        deep = json::array({deep});
    json obj = json::parse(R"({"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1})");
    obj["extra"] = deep;
    EXPECT_TRUE(color_from_json(obj).has_value());
}
