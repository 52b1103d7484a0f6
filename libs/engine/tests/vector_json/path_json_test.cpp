#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "vector_json/path_json.hpp"

using namespace velmora;
using namespace velmora::engine;
using nlohmann::json;

namespace {

std::string read_error(const char* text) {
    auto r = parse_path_json(json::parse(text));
    return r ? "ok" : r.error();
}

doc::Path read(const char* text) {
    auto r = parse_path_json(json::parse(text));
    EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error());
    return r ? *r : doc::Path{};
}

}  // namespace

TEST(PathJson, ReaderMessages) {
    struct Case {
        const char* json;
        const char* message;
    } cases[] = {
        {R"(null)", "path needs `subpaths`"},
        {R"({"subpaths":{}})", "path needs `subpaths`"},
        {R"({"subpaths":[[[0,0]]]})", "subpath 0 needs `knots`"},
        {R"({"subpaths":[{"knots":[[1]]}]})", "knot 0.0: expected [x, y]"},
        {R"({"subpaths":[{"knots":[[0,0],[1,"2"]]}]})", "knot 0.1: expected [x, y]"},
        {R"({"subpaths":[{"knots":[{"anchor":{"x":1}}]}]})", "knot 0.0: missing anchor"},
        {R"({"subpaths":[{"knots":[7]}]})", "knot 0.0: missing anchor"},
        {R"({"subpaths":[{"knots":[],"op":""}]})", "subpath 0: unknown op ``"},
        {R"({"subpaths":[{"knots":[],"op":"Merge"}]})", "subpath 0: unknown op `Merge`"},
        // The first failure wins: knots before op, the first subpath before later ones.
        {R"({"subpaths":[{"knots":[[0,0],[1,1],{}],"op":"bad"},{"knots":3}]})",
         "knot 0.2: missing anchor"},
        {R"({"subpaths":[{"knots":[]},{"knots":[[0,0]],"op":"nope"}]})",
         "subpath 1: unknown op `nope`"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_error(c.json), c.message) << c.json;
    }
}

TEST(PathJson, ReaderDefaultsAndAliases) {
    doc::Path empty = read(R"({"subpaths":[]})");
    EXPECT_TRUE(empty.subpaths.empty());
    EXPECT_EQ(empty.fill_rule, doc::FillRule::NonZero);
    EXPECT_FALSE(empty.inverted);

    doc::Path p = read(R"({"subpaths":[
        {"knots":[[1,2,3],{"anchor":{"x":5,"y":6},"in":"x","inCtrl":[3,4],"out_ctrl":[7,8],
                    "smooth":true}],"closed":"no","op":"UNION"},
        {"knots":[],"closed":false,"op":5},
        {"knots":[],"op":"xor"}],
        "fillRule":"Even-Odd","inverted":1})");
    ASSERT_EQ(p.subpaths.size(), 3u);
    const auto& k = p.subpaths[0].knots;
    EXPECT_EQ(k[0], doc::Knot::corner(Point{1, 2}));
    EXPECT_EQ(k[1].anchor, (Point{5, 6}));
    EXPECT_EQ(k[1].in_ctrl, (Point{3, 4}));
    EXPECT_EQ(k[1].out_ctrl, (Point{7, 8}));
    EXPECT_TRUE(k[1].smooth);
    EXPECT_TRUE(p.subpaths[0].closed);
    EXPECT_EQ(p.subpaths[0].op, doc::PathOp::Combine);
    EXPECT_FALSE(p.subpaths[1].closed);
    EXPECT_EQ(p.subpaths[1].op, doc::PathOp::Combine);
    EXPECT_EQ(p.subpaths[2].op, doc::PathOp::Exclude);
    EXPECT_EQ(p.fill_rule, doc::FillRule::EvenOdd);
    EXPECT_FALSE(p.inverted);

    EXPECT_EQ(read(R"({"subpaths":[],"fillRule":1,"fill_rule":"evenodd"})").fill_rule,
              doc::FillRule::NonZero);
    EXPECT_EQ(read(R"({"subpaths":[],"fill_rule":"EVEN_ODD"})").fill_rule, doc::FillRule::EvenOdd);
}

TEST(PathJson, OpNamesAndPoints) {
    struct Case {
        const char* name;
        std::optional<doc::PathOp> op;
    } cases[] = {{"combine", doc::PathOp::Combine},
                 {"Add", doc::PathOp::Combine},
                 {"minus", doc::PathOp::Subtract},
                 {"INTERSECT", doc::PathOp::Intersect},
                 {"Xor", doc::PathOp::Exclude},
                 {"join", doc::PathOp::Join},
                 {"", std::nullopt},
                 {"unite", std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(parse_path_op(c.name), c.op) << c.name;
    }
    EXPECT_EQ(parse_json_point(json::parse("[1, 2.5, \"z\"]")), (Point{1, 2.5}));
    EXPECT_EQ(parse_json_point(json::parse(R"({"x":-3,"y":4e2})")), (Point{-3, 400}));
    for (const char* bad : {"[1]", "[\"1\",2]", "{\"x\":1}", "3", "null", "{\"x\":1,\"y\":null}"}) {
        EXPECT_FALSE(parse_json_point(json::parse(bad))) << bad;
    }
}

TEST(PathJson, WriterWritesEveryKeySortedAndRoundTrips) {
    doc::Path p;
    p.fill_rule = doc::FillRule::EvenOdd;
    p.inverted = true;
    doc::Subpath a;
    a.closed = true;
    a.knots = {doc::Knot::corner({1, 2}), doc::Knot{{3, 4}, {2.5, 4}, {3.5, 4.25}, true}};
    doc::Subpath b;
    b.closed = false;
    b.op = doc::PathOp::Subtract;
    b.knots = {doc::Knot::corner({-1e9, 1e-9})};
    p.subpaths = {a, b};
    json j = path_to_json(p);
    EXPECT_EQ(
        j.dump().rfind(
            R"({"fillRule":"evenodd","inverted":true,"subpaths":[{"closed":true,"knots":[{)", 0),
        0u);
    EXPECT_EQ(j["subpaths"][0]["knots"][0].dump(),
              R"({"anchor":[1.0,2.0],"in":[1.0,2.0],"out":[1.0,2.0],"smooth":false})");
    EXPECT_EQ(j["subpaths"][0]["op"], "combine");
    EXPECT_EQ(j["subpaths"][1]["op"], "subtract");
    auto back = parse_path_json(json::parse(j.dump()));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, p);

    // A non-finite coordinate is written as null: an anchor then fails to read back, a control
    // point comes back as its anchor.
    doc::Path q;
    q.subpaths.resize(1);
    q.subpaths[0].knots = {doc::Knot::corner({0, 0}), doc::Knot::corner({0, 0})};
    q.subpaths[0].knots[0].out_ctrl.x = std::numeric_limits<double>::infinity();
    q.subpaths[0].knots[1].anchor.x = std::nan("");
    json qj = path_to_json(q);
    EXPECT_TRUE(qj["subpaths"][0]["knots"][1]["anchor"][0].is_null());
    auto qb = parse_path_json(json::parse(qj.dump()));
    ASSERT_FALSE(qb);
    EXPECT_EQ(qb.error(), "knot 0.1: missing anchor");
    q.subpaths[0].knots.pop_back();
    auto qc = parse_path_json(path_to_json(q));
    ASSERT_TRUE(qc);
    EXPECT_EQ(qc->subpaths[0].knots[0].out_ctrl, (Point{0, 0}));
}

TEST(PathJson, DeeplyNestedAndLargeInputsAreHandled) {
    // Deep nesting inside an ignored key or a knot never recurses in the reader.
    std::string deep(5000, '[');
    deep += std::string(5000, ']');
    json nested = json::parse(deep);
    json v = {{"subpaths", json::array({json{{"knots", json::array({nested})}}})}};
    auto r = parse_path_json(v);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "knot 0.0: expected [x, y]");
    json many = {{"subpaths", json::array()}};
    json knots = json::array();
    for (int i = 0; i < 20000; ++i) {
        knots.push_back({i, -i});
    }
    many["subpaths"].push_back({{"knots", knots}});
    auto m = parse_path_json(many);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->subpaths[0].knots.back().anchor, (Point{19999, -19999}));
}
