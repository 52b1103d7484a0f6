#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "velmora/geom/warp_json.hpp"

using namespace velmora::geom;
using nlohmann::json;

TEST(WarpJson, RoundTripsInMemberOrder) {
    Warp w = *Warp::cylinder({0, 10, 20, 0, 0.1, 0.2, 0.5}, {0, 0, 20, 10});
    const auto j = warp_to_json(w);
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) {
        keys.push_back(k);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"style", "bend", "hDistort", "vDistort", "vertical",
                                              "bounds", "mesh", "values"}));
    EXPECT_EQ(warp_from_json(json::parse(j.dump())), w);
    Warp arc;
    arc.style = WarpStyle::ArcLower;
    arc.bend = -35.5;
    arc.vertical = true;
    arc.bounds = {1, 2, 3, 4};
    EXPECT_EQ(warp_from_json(json::parse(warp_to_json(arc).dump())), arc);
    EXPECT_FALSE(warp_to_json(arc).contains("mesh"));
}

TEST(WarpJson, DefaultsAndHostileInput) {
    const auto minimal = warp_from_json(json::parse(R"({"style":"wave","bounds":[0,0,5,5]})"));
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->bend, 0.0);
    EXPECT_TRUE(minimal->values.empty());
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {R"([])", "invalid warp: a warp must be an object"},
        {R"({"bounds":[0,0,1,1]})", "invalid warp: `style` must be a style name"},
        {R"({"style":"Wave","bounds":[0,0,1,1]})", "invalid warp: unknown style \"Wave\""},
        {R"({"style":"wave"})", "invalid warp: `bounds` is required"},
        {R"({"style":"wave","bounds":[0,0,1]})", "invalid warp: `bounds` must be four numbers"},
        {R"({"style":"wave","bounds":[0,0,1,1],"bend":"9"})",
         "invalid warp: `bend` must be a number"},
        {R"({"style":"wave","bounds":[0,0,1,1],"vertical":1})",
         "invalid warp: `vertical` must be true or false"},
        {R"({"style":"custom","bounds":[0,0,1,1],"mesh":{"us":[0,1],"vs":[0,1],"points":[[1]]}})",
         "invalid warp: `points` must be a list of [x, y] pairs"},
        {R"({"style":"custom","bounds":[0,0,1,1],"mesh":{"vs":[0,1],"points":[]}})",
         "invalid warp: `mesh` needs `us`"},
        {R"({"style":"custom","bounds":[0,0,1,1],"mesh":[[[[[]]]]]})",
         "invalid warp: `mesh` must be an object"},
        {R"({"style":"cylinder","bounds":[0,0,1,1],"values":[1,null]})",
         "invalid warp: `values` must be a list of numbers"},
    };
    for (const Case& c : cases) {
        const auto r = warp_from_json(json::parse(c.text));
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.message);
    }
    // A malformed mesh still reads; validity is the caller's question.
    const auto odd = warp_from_json(json::parse(
        R"({"style":"custom","bounds":[0,0,1,1],"mesh":{"us":[0],"vs":[0,1],"points":[]}})"));
    ASSERT_TRUE(odd);
    EXPECT_FALSE(odd->mesh->is_valid());
}
