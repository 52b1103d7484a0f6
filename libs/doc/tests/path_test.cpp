#include "velmora/doc/path.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora;
using namespace velmora::doc;

namespace {

Subpath open_line(std::initializer_list<Point> pts, bool closed = false) {
    Subpath s;
    s.closed = closed;
    for (Point p : pts)
        s.knots.push_back(Knot::corner(p));
    return s;
}

}  // namespace

TEST(PathBounds, EmptyPathsHaveNone) {
    Path p;
    EXPECT_FALSE(p.bounds().has_value());
    p.subpaths.push_back(Subpath{});
    p.subpaths.push_back(Subpath{});
    EXPECT_FALSE(p.bounds().has_value());
}

TEST(PathBounds, SingleKnotAndHandlesWidenTheBox) {
    Path p;
    p.subpaths.push_back(Subpath{});  // an empty first subpath is skipped
    p.subpaths.push_back(open_line({{5, 7}}));
    EXPECT_EQ(p.bounds(), (PathBounds{5, 7, 5, 7}));

    Knot k{{10, 10}, {-3, 12}, {20, 4}, true};
    p.subpaths[1].knots.push_back(k);
    EXPECT_EQ(p.bounds(), (PathBounds{-3, 4, 20, 12}));
}

TEST(PathBounds, NaNCoordinateIsIgnoredUnlessTheWholeAxisIsNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Path p;
    p.subpaths.push_back(open_line({{nan, 1}, {4, 2}}));
    auto b = p.bounds();
    ASSERT_TRUE(b);
    EXPECT_EQ((*b)[0], 4);
    EXPECT_EQ((*b)[2], 4);
    EXPECT_EQ((*b)[1], 1);

    Path all_nan;
    all_nan.subpaths.push_back(open_line({{nan, 1}, {nan, 2}}));
    auto c = all_nan.bounds();
    ASSERT_TRUE(c);
    EXPECT_TRUE(std::isnan((*c)[0]));
    EXPECT_EQ((*c)[3], 2);
}

TEST(PathTransform, IdentityAndTranslationKeepEverythingElse) {
    Path p;
    p.fill_rule = FillRule::EvenOdd;
    p.inverted = true;
    Subpath s = open_line({{1, 2}, {3, 4}}, true);
    s.op = PathOp::Exclude;
    s.knots[0].out_ctrl = {2, 0};
    s.knots[0].smooth = true;
    p.subpaths.push_back(s);

    EXPECT_EQ(p.transform(Affine::identity()), p);

    Path moved = p.transform(Affine::translate(10, -5));
    EXPECT_EQ(moved.fill_rule, FillRule::EvenOdd);
    EXPECT_TRUE(moved.inverted);
    EXPECT_EQ(moved.subpaths[0].op, PathOp::Exclude);
    EXPECT_TRUE(moved.subpaths[0].closed);
    EXPECT_TRUE(moved.subpaths[0].knots[0].smooth);
    EXPECT_EQ(moved.subpaths[0].knots[0].anchor, (Point{11, -3}));
    EXPECT_EQ(moved.subpaths[0].knots[0].out_ctrl, (Point{12, -5}));
    EXPECT_EQ(moved.subpaths[0].knots[1].in_ctrl, (Point{13, -1}));
    EXPECT_EQ(p.subpaths[0].knots[0].anchor, (Point{1, 2}));  // source untouched
}

TEST(PathTransform, UsesAllSixCoefficients) {
    Path p;
    p.subpaths.push_back(open_line({{1, 2}}));
    // (a·x + c·y + e, b·x + d·y + f) with a..f = 2, 3, 5, 7, 11, 13
    Path q = p.transform(Affine{{2, 3, 5, 7, 11, 13}});
    EXPECT_EQ(q.subpaths[0].knots[0].anchor, (Point{2 + 10 + 11, 3 + 14 + 13}));
}

TEST(CubicSegments, CountsAndClosingSegment) {
    EXPECT_TRUE(open_line({{0, 0}}).cubic_segments().empty());
    EXPECT_TRUE(open_line({{0, 0}}, true).cubic_segments().empty());
    EXPECT_EQ(open_line({{0, 0}, {1, 0}, {2, 0}}).cubic_segments().size(), 2u);

    Subpath s = open_line({{0, 0}, {10, 0}}, true);
    s.knots[0].out_ctrl = {3, 1};
    s.knots[0].in_ctrl = {-1, -1};
    s.knots[1].in_ctrl = {7, 1};
    s.knots[1].out_ctrl = {11, 5};
    auto segs = s.cubic_segments();
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[0], (CubicSegment{Point{0, 0}, Point{3, 1}, Point{7, 1}, Point{10, 0}}));
    EXPECT_EQ(segs[1], (CubicSegment{Point{10, 0}, Point{11, 5}, Point{-1, -1}, Point{0, 0}}));
}

TEST(ShapeStroke, NewStrokeDefaults) {
    ShapeStroke s;
    EXPECT_EQ(s.width, 3.0f);
    ASSERT_NE(s.paint.solid(), nullptr);
    EXPECT_EQ(*s.paint.solid(), (Color{ColorMode::Rgb, {0, 0, 0, 0}, 1.0f}));
    EXPECT_EQ(s.align, StrokeAlign::Center);
    EXPECT_EQ(s.cap, LineCap::Butt);
    EXPECT_EQ(s.join, LineJoin::Miter);
    EXPECT_EQ(s.miter_limit, 100.0f);
    EXPECT_FALSE(s.validate().has_value());
}

TEST(ShapeStroke, ValidateReportsTheFirstFailingCheck) {
    const std::string kWidth = "stroke width must be finite and between 0 and 1000000 px";
    const std::string kOpacity = "stroke opacity must be between 0 and 100%";
    const std::string kMiter = "miter limit must be between 1 and 500";
    const std::string kOffset = "dash offset must be finite and within ±1000000 widths";
    const std::string kDashes =
        "dash pattern must contain at most 32 finite lengths between 0 and 10000 widths";
    const std::string kTotal = "dash pattern total must be at least 0.01 widths";
    struct Case {
        const char* what;
        void (*edit)(ShapeStroke&);
        std::string message;  // empty: valid
    };
    const Case cases[] = {
        {"width at max", [](ShapeStroke& s) { s.width = 1000000.0f; }, ""},
        {"width over max", [](ShapeStroke& s) { s.width = 1000000.5f; }, kWidth},
        {"width inf", [](ShapeStroke& s) { s.width = std::numeric_limits<float>::infinity(); },
         kWidth},
        {"width nan", [](ShapeStroke& s) { s.width = std::numeric_limits<float>::quiet_NaN(); },
         kWidth},
        {"width negative", [](ShapeStroke& s) { s.width = -1; }, kWidth},
        {"opacity 1", [](ShapeStroke& s) { s.opacity = 1.0f; }, ""},
        {"opacity 1.01", [](ShapeStroke& s) { s.opacity = 1.01f; }, kOpacity},
        {"miter 0.5", [](ShapeStroke& s) { s.miter_limit = 0.5f; }, kMiter},
        {"miter 1", [](ShapeStroke& s) { s.miter_limit = 1.0f; }, ""},
        {"miter 500", [](ShapeStroke& s) { s.miter_limit = 500.0f; }, ""},
        {"offset nan",
         [](ShapeStroke& s) { s.dash_offset = std::numeric_limits<float>::quiet_NaN(); }, kOffset},
        {"offset -1e6", [](ShapeStroke& s) { s.dash_offset = -1000000.0f; }, ""},
        {"32 dashes", [](ShapeStroke& s) { s.dashes.assign(32, 1.0f); }, ""},
        {"33 dashes", [](ShapeStroke& s) { s.dashes.assign(33, 1.0f); }, kDashes},
        {"negative dash",
         [](ShapeStroke& s) {
             s.dashes = {2.0f, -1.0f};
         },
         kDashes},
        {"negative zero",
         [](ShapeStroke& s) {
             s.dashes = {-0.0f, 1.0f};
         },
         ""},
        {"dash over max", [](ShapeStroke& s) { s.dashes = {10000.5f}; }, kDashes},
        {"zero total",
         [](ShapeStroke& s) {
             s.dashes = {0.0f, 0.0f};
         },
         kTotal},
        {"total 0.01",
         [](ShapeStroke& s) {
             s.dashes = {0.005f, 0.005f};
         },
         ""},
        {"width before opacity",
         [](ShapeStroke& s) {
             s.width = -1;
             s.opacity = 2;
         },
         kWidth},
        {"miter before dashes",
         [](ShapeStroke& s) {
             s.miter_limit = 0;
             s.dashes = {-1};
         },
         kMiter},
        {"offset before dashes",
         [](ShapeStroke& s) {
             s.dash_offset = 2e6f;
             s.dashes = {0, 0};
         },
         kOffset},
    };
    for (const auto& c : cases) {
        ShapeStroke s;
        c.edit(s);
        auto r = s.validate();
        if (c.message.empty()) {
            EXPECT_FALSE(r.has_value()) << c.what << ": " << r.value_or("");
        } else {
            EXPECT_EQ(r.value_or("valid"), c.message) << c.what;
        }
    }
}

TEST(PathNames, JsonNamesRoundTrip) {
    for (int i = 0; i < 5; ++i) {
        auto op = static_cast<PathOp>(i);
        EXPECT_EQ(parse_path_op(json_name(op)), op);
    }
    EXPECT_EQ(parse_fill_rule("evenodd"), FillRule::EvenOdd);
    EXPECT_FALSE(parse_fill_rule("EvenOdd").has_value());
    EXPECT_EQ(name(FillRule::NonZero), "NonZero");
}

TEST(VectorMask, ConstructorsAndDebugForm) {
    EXPECT_FALSE(VectorMask::reveal_all().path.inverted);
    EXPECT_TRUE(VectorMask::hide_all().path.inverted);
    EXPECT_TRUE(VectorMask::hide_all().path.subpaths.empty());
    EXPECT_EQ(to_debug_string(VectorMask::hide_all()),
              "VectorMask { path: Path { subpaths: [], fill_rule: NonZero, inverted: true }, "
              "enabled: true, linked: true, density: 1.0, feather: 0.0 }");
    Knot k = Knot::corner({1, 2});
    EXPECT_EQ(to_debug_string(k),
              "Knot { anchor: Point { x: 1.0, y: 2.0 }, in_ctrl: Point { x: 1.0, y: 2.0 }, "
              "out_ctrl: Point { x: 1.0, y: 2.0 }, smooth: false }");
    LiveShape star{LiveShape::Polygon{{0, 0, 10, 10}, 5, 0.5, 0}};
    EXPECT_EQ(to_debug_string(star),
              "Polygon { rect: [0.0, 0.0, 10.0, 10.0], sides: 5, star_ratio: 0.5, "
              "corner_radius: 0.0 }");
}

TEST(Affine, ThenAndInverse) {
    Affine t = Affine::translate(10, 0).then(Affine::scale(2, 2));
    EXPECT_EQ(t.apply({0, 0}), (Point{20, 0}));
    EXPECT_FALSE(Affine::scale(1e-7, 1e-7).inverse().has_value());
    auto inv = Affine{{2, 0, 0, 4, 10, 20}}.inverse();
    ASSERT_TRUE(inv);
    EXPECT_EQ(*inv, (Affine{{0.5, 0, 0, 0.25, -5, -5}}));
}

TEST(LiveShape, DefaultIsAnEmptyRectangle) {
    LiveShape s;
    ASSERT_TRUE(std::holds_alternative<LiveShape::Rect>(s.value));
    EXPECT_EQ(to_debug_string(s),
              "Rect { rect: [0.0, 0.0, 0.0, 0.0], radii: [0.0, 0.0, 0.0, 0.0] }");
    EXPECT_EQ(to_debug_string(LiveShape{LiveShape::Line{{0, 0}, {3, 4}, 2}}),
              "Line { from: (0.0, 0.0), to: (3.0, 4.0), weight: 2.0 }");
}
