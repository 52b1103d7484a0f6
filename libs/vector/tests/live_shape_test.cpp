#include <gtest/gtest.h>

#include <cmath>

#include "test_paths.hpp"
#include "velmora/vector/live_shape.hpp"
#include "velmora/vector/raster.hpp"

using namespace velmora;
using namespace velmora::vector;
using namespace velmora::vector::testing;

namespace {

std::vector<Point> anchors(const doc::Path& p) {
    std::vector<Point> out;
    for (const auto& k : p.subpaths.at(0).knots) {
        out.push_back(k.anchor);
    }
    return out;
}

void expect_near(Point a, Point b, double tol = 1e-9) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
}

}  // namespace

TEST(LiveShape, Rectangles) {
    const auto plain = rounded_rect_path(5, 6, 100, 50, {0, 0, 0, 0});
    EXPECT_EQ(anchors(plain), (std::vector<Point>{{5, 6}, {105, 6}, {105, 56}, {5, 56}}));
    EXPECT_TRUE(plain.subpaths[0].closed);
    const auto round = rounded_rect_path(0, 0, 100, 50, {10, 10, 10, 10});
    ASSERT_EQ(round.subpaths[0].knots.size(), 8u);
    expect_near(round.subpaths[0].knots[0].anchor, {10, 0});
    // (60, 60, 0, 0) on 100 × 100 scales to 50: the two top arcs meet in one knot.
    const auto top = rounded_rect_path(0, 0, 100, 100, {60, 60, 0, 0});
    EXPECT_EQ(anchors(top),
              (std::vector<Point>{{50, 0}, {100, 50}, {100, 100}, {0, 100}, {0, 50}}));
    // Four radii of half the side: a circle of four knots.
    const auto circle4 = rounded_rect_path(0, 0, 100, 100, {50, 50, 50, 50});
    ASSERT_EQ(circle4.subpaths[0].knots.size(), 4u);
    const double area = sum(path_coverage(circle4, {0, 0, 100, 100}));
    EXPECT_NEAR(area / (3.14159265358979 * 2500), 1.0, 1e-3);
    // Negative width is normalised; NaN radii count as 0.
    EXPECT_EQ(anchors(rounded_rect_path(100, 0, -100, 10, {NAN, -3, 0, 0})),
              (std::vector<Point>{{0, 0}, {100, 0}, {100, 10}, {0, 10}}));
}

TEST(LiveShape, EllipsesPolygonsLines) {
    const auto e = ellipse_path(0, 0, 20, 10);
    EXPECT_EQ(anchors(e), (std::vector<Point>{{10, 0}, {20, 5}, {10, 10}, {0, 5}}));
    EXPECT_TRUE(e.subpaths[0].knots[0].smooth);
    EXPECT_EQ(anchors(ellipse_path(20, 0, -20, 10))[1], (Point{0, 5}));  // mirrored
    for (std::uint32_t sides : {0u, 1u, 2u, 3u}) {
        EXPECT_EQ(polygon_path(0, 0, 10, 10, sides, 1).subpaths[0].knots.size(), 3u);
    }
    EXPECT_EQ(polygon_path(0, 0, 10, 10, 250, 1).subpaths[0].knots.size(), 100u);
    const auto star = polygon_path(0, 0, 100, 100, 5, 0.5);
    ASSERT_EQ(star.subpaths[0].knots.size(), 10u);
    expect_near(star.subpaths[0].knots[0].anchor, {50, 0});
    EXPECT_NEAR(std::hypot(star.subpaths[0].knots[1].anchor.x - 50,
                           star.subpaths[0].knots[1].anchor.y - 50),
                25.0, 1e-9);
    for (double ratio : {0.0, 1.0, 1.5}) {
        EXPECT_EQ(polygon_path(0, 0, 10, 10, 5, ratio).subpaths[0].knots.size(), 5u);
    }
    EXPECT_EQ(anchors(line_path({0, 0}, {10, 0}, 4)),
              (std::vector<Point>{{0, 2}, {10, 2}, {10, -2}, {0, -2}}));
    EXPECT_EQ(anchors(line_path({3, 3}, {3, 3}, 4)),
              (std::vector<Point>{{3, 5}, {3, 5}, {3, 1}, {3, 1}}));
}

TEST(LiveShape, RoundCorners) {
    // A square of side 10 with a huge radius: each fillet is held to half the edge.
    const auto sq = round_corners(rect_path(0, 0, 10, 10), 100);
    ASSERT_EQ(sq.subpaths[0].knots.size(), 8u);
    expect_near(sq.subpaths[0].knots[0].anchor, {0, 5});
    expect_near(sq.subpaths[0].knots[1].anchor, {5, 0});
    EXPECT_EQ(round_corners(rect_path(0, 0, 10, 10), 0), rect_path(0, 0, 10, 10));
    // A corner of nearly 180 degrees stays sharp.
    const auto flat = round_corners(path_of({polygon({{0, 0}, {10, 1e-9}, {20, 0}, {10, 10}})}), 2);
    EXPECT_EQ(flat.subpaths[0].knots.size(), 4u + 3u);
    // Through the live-shape entry: a rounded triangle.
    doc::LiveShape shape{doc::LiveShape::Polygon{{0, 0, 30, 30}, 3, 1.0, 2.0}};
    EXPECT_EQ(to_path(shape).subpaths[0].knots.size(), 6u);
}

TEST(ShapeLimits, Messages) {
    auto knots = [](std::size_t n) {
        doc::Subpath s;
        s.knots.assign(n, doc::Knot::corner({1, 1}));
        return path_of({s});
    };
    EXPECT_EQ(validate_shape_geometry(knots(4096), nullptr), std::nullopt);
    EXPECT_EQ(validate_shape_geometry(knots(4097), nullptr),
              "shape path exceeds 4096 knots/subpaths");
    EXPECT_EQ(validate_shape_geometry(rect_path(0, 0, 1000000, 5), nullptr), std::nullopt);
    EXPECT_EQ(validate_shape_geometry(rect_path(0, 0, 1000000.1, 5), nullptr),
              "shape coordinates must be finite and within ±1000000 px");
    EXPECT_EQ(validate_shape_geometry(rect_path(0, 0, NAN, 5), nullptr),
              "shape coordinates must be finite and within ±1000000 px");
    doc::Subpath big = circle(0, 0, 900000);
    EXPECT_EQ(validate_shape_geometry(path_of({big, big, big, big, big}), nullptr),
              "shape tessellation exceeds 100000 points");

    const doc::Path sq = rect_path(0, 0, 100, 100);
    struct Case {
        const char* name;
        void (*change)(doc::ShapeStroke&);
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"default", [](doc::ShapeStroke&) {}, std::nullopt},
        {"width 0 skips dashes",
         [](doc::ShapeStroke& s) {
             s.width = 0;
             s.dashes = {0.01f};
         },
         std::nullopt},
        {"opacity 1.01", [](doc::ShapeStroke& s) { s.opacity = 1.01f; },
         "stroke opacity must be between 0 and 100%"},
        {"miter 500", [](doc::ShapeStroke& s) { s.miter_limit = 500; }, std::nullopt},
        {"miter 0.5", [](doc::ShapeStroke& s) { s.miter_limit = 0.5f; },
         "miter limit must be between 1 and 500"},
        {"33 dashes", [](doc::ShapeStroke& s) { s.dashes.assign(33, 1.0f); },
         "dash pattern must contain at most 32 finite lengths between 0 and 10000 widths"},
        {"tiny total",
         [](doc::ShapeStroke& s) {
             s.dashes = {0, 0, 0.005f, 0.004f};
         },
         "dash pattern total must be at least 0.01 widths"},
        {"dense",
         [](doc::ShapeStroke& s) {
             s.width = 0.001f;
             s.dashes = {0.01f};
         },
         "dash pattern is too dense for this path (100000 step budget)"},
        {"sparse", [](doc::ShapeStroke& s) { s.dashes = {0.01f}; }, std::nullopt},
    };
    for (const Case& c : cases) {
        doc::ShapeStroke stroke;
        c.change(stroke);
        EXPECT_EQ(validate_shape_geometry(sq, &stroke), c.message) << c.name;
    }
}
