// Vector outlines of the document: paths of cubic Bezier knots (shape layers, vector masks,
// saved paths, text on a path), the parametric live shapes that shape layers are drawn from,
// and the stroke of a shape layer. Rasterising and stroking belong to the vector library.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/doc/affine.hpp"
#include "velmora/doc/fill.hpp"

namespace velmora::doc {

enum class FillRule : std::uint8_t { NonZero, EvenOdd };
/// How a subpath combines with the ones before it: union, difference, intersection,
/// exclusive or, or joined to the previous outline.
enum class PathOp : std::uint8_t { Combine, Subtract, Intersect, Exclude, Join };

std::string_view name(FillRule r);  // "NonZero", "EvenOdd"
std::string_view name(PathOp op);   // "Combine", ...
/// Path JSON names: "nonzero"/"evenodd" and "combine", "subtract", "intersect", "exclude",
/// "join". Parsing is exact.
std::string_view json_name(FillRule r);
std::string_view json_name(PathOp op);
std::optional<FillRule> parse_fill_rule(std::string_view json);
std::optional<PathOp> parse_path_op(std::string_view json);

/// An on-curve anchor with the control points of the arriving and leaving segments.
struct Knot {
    Point anchor;
    Point in_ctrl;
    Point out_ctrl;
    bool smooth = false;

    /// A corner knot without handles: both control points sit on the anchor.
    static constexpr Knot corner(Point p) { return Knot{p, p, p, false}; }
    friend bool operator==(const Knot&, const Knot&) = default;
};

/// One cubic segment: start, first control, second control, end.
using CubicSegment = std::array<Point, 4>;

struct Subpath {
    bool closed = false;
    std::vector<Knot> knots;
    PathOp op = PathOp::Combine;

    /// n - 1 segments for n knots (n when closed); none for fewer than two knots.
    std::vector<CubicSegment> cubic_segments() const;
    friend bool operator==(const Subpath&, const Subpath&) = default;
};

/// Control-polygon bounds: min x, min y, max x, max y.
using PathBounds = std::array<double, 4>;

struct Path {
    std::vector<Subpath> subpaths;
    FillRule fill_rule = FillRule::NonZero;
    bool inverted = false;

    /// Bounds of every anchor and control point; none when no subpath holds a knot. A NaN
    /// coordinate is ignored unless every coordinate on its axis is NaN.
    std::optional<PathBounds> bounds() const;
    /// A copy with every anchor and control point mapped by `a`.
    Path transform(const Affine& a) const;
    /// True when some subpath holds at least one knot.
    bool has_knots() const;
    friend bool operator==(const Path&, const Path&) = default;
};

/// The variants of a live shape (rectangles are x, y, width, height).
namespace live {

struct Rect {
    std::array<double, 4> rect{0.0, 0.0, 0.0, 0.0};
    /// Corner radii: top-left, top-right, bottom-right, bottom-left.
    std::array<double, 4> radii{0.0, 0.0, 0.0, 0.0};
    friend bool operator==(const Rect&, const Rect&) = default;
};
struct Ellipse {
    std::array<double, 4> rect{0.0, 0.0, 0.0, 0.0};
    friend bool operator==(const Ellipse&, const Ellipse&) = default;
};
struct Polygon {
    std::array<double, 4> rect{0.0, 0.0, 0.0, 0.0};
    std::uint32_t sides = 5;
    double star_ratio = 1.0;  // 1 for a plain polygon
    double corner_radius = 0.0;
    friend bool operator==(const Polygon&, const Polygon&) = default;
};
struct Line {
    std::array<double, 2> from{0.0, 0.0};
    std::array<double, 2> to{0.0, 0.0};
    double weight = 1.0;
    friend bool operator==(const Line&, const Line&) = default;
};

}  // namespace live

/// The parametric shape a shape layer was drawn from.
struct LiveShape {
    using Rect = live::Rect;
    using Ellipse = live::Ellipse;
    using Polygon = live::Polygon;
    using Line = live::Line;

    std::variant<Rect, Ellipse, Polygon, Line> value;

    LiveShape();                        // an empty rectangle
    LiveShape(Rect r) : value(r) {}     // NOLINT: each variant is a live shape
    LiveShape(Ellipse e) : value(e) {}  // NOLINT
    LiveShape(Polygon p) : value(p) {}  // NOLINT
    LiveShape(Line l) : value(l) {}     // NOLINT

    friend bool operator==(const LiveShape&, const LiveShape&) = default;
};

enum class StrokeAlign : std::uint8_t { Inside, Center, Outside };
enum class LineCap : std::uint8_t { Butt, Round, Square };
enum class LineJoin : std::uint8_t { Miter, Round, Bevel };

std::string_view name(StrokeAlign a);
std::string_view name(LineCap c);
std::string_view name(LineJoin j);

/// The stroke of a shape layer or frame group. Dash lengths and offset are in widths.
struct ShapeStroke {
    float width = 3.0f;
    Fill paint;  // solid black
    float opacity = 1.0f;
    StrokeAlign align = StrokeAlign::Center;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    float miter_limit = 100.0f;
    std::vector<float> dashes;
    float dash_offset = 0.0f;

    static constexpr float kMaxWidth = 1000000.0f;
    static constexpr std::size_t kMaxDashes = 32;

    /// None when every field is in range; otherwise the message of the first failing check
    /// (width, opacity, miter limit, dash offset, dash lengths, dash total).
    std::optional<std::string> validate() const;
    friend bool operator==(const ShapeStroke&, const ShapeStroke&) = default;
};

/// A layer's vector mask: the outline's fill rule and `inverted` flag decide what it reveals.
struct VectorMask {
    Path path;
    bool enabled = true;
    bool linked = true;
    float density = 1.0f;
    float feather = 0.0f;

    /// Made from a path, or without one: empty (reveals all) or inverted empty (hides all).
    static VectorMask from_path(Path p) { return VectorMask{std::move(p)}; }
    static VectorMask reveal_all() { return VectorMask{}; }
    static VectorMask hide_all() {
        VectorMask m;
        m.path.inverted = true;
        return m;
    }
    friend bool operator==(const VectorMask&, const VectorMask&) = default;
};

std::string to_debug_string(const Knot& k);
std::string to_debug_string(const Subpath& s);
std::string to_debug_string(const Path& p);
std::string to_debug_string(const LiveShape& s);
std::string to_debug_string(const ShapeStroke& s);
std::string to_debug_string(const VectorMask& m);
std::string to_debug_string(const Affine& a);

}  // namespace velmora::doc
