// Geometry of paths (control-polygon bounds, affine mapping, cubic segments) and the range
// checks of shape strokes.
#include "velmora/doc/path.hpp"

#include <cmath>

#include "debug_writer.hpp"

namespace velmora::doc {

namespace {

constexpr std::string_view kFillRuleNames[] = {"NonZero", "EvenOdd"};
constexpr std::string_view kFillRuleJson[] = {"nonzero", "evenodd"};
constexpr std::string_view kPathOpNames[] = {"Combine", "Subtract", "Intersect", "Exclude", "Join"};
constexpr std::string_view kPathOpJson[] = {"combine", "subtract", "intersect", "exclude", "join"};

template <std::size_t N>
std::optional<std::size_t> index_of(const std::string_view (&names)[N], std::string_view s) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == s)
            return i;
    }
    return std::nullopt;
}

// Minimum and maximum that ignore a NaN operand when the other one is a number.
double min_num(double a, double b) {
    return std::fmin(a, b);
}
double max_num(double a, double b) {
    return std::fmax(a, b);
}

}  // namespace

std::string_view name(FillRule r) {
    return kFillRuleNames[static_cast<int>(r)];
}
std::string_view name(PathOp op) {
    return kPathOpNames[static_cast<int>(op)];
}
std::string_view json_name(FillRule r) {
    return kFillRuleJson[static_cast<int>(r)];
}
std::string_view json_name(PathOp op) {
    return kPathOpJson[static_cast<int>(op)];
}

std::optional<FillRule> parse_fill_rule(std::string_view json) {
    auto i = index_of(kFillRuleJson, json);
    return i ? std::optional<FillRule>(static_cast<FillRule>(*i)) : std::nullopt;
}

std::optional<PathOp> parse_path_op(std::string_view json) {
    auto i = index_of(kPathOpJson, json);
    return i ? std::optional<PathOp>(static_cast<PathOp>(*i)) : std::nullopt;
}

std::string_view name(StrokeAlign a) {
    constexpr std::string_view k[] = {"Inside", "Center", "Outside"};
    return k[static_cast<int>(a)];
}
std::string_view name(LineCap c) {
    constexpr std::string_view k[] = {"Butt", "Round", "Square"};
    return k[static_cast<int>(c)];
}
std::string_view name(LineJoin j) {
    constexpr std::string_view k[] = {"Miter", "Round", "Bevel"};
    return k[static_cast<int>(j)];
}

LiveShape::LiveShape() : value(Rect{}) {}

std::vector<CubicSegment> Subpath::cubic_segments() const {
    std::vector<CubicSegment> out;
    if (knots.size() < 2)
        return out;
    out.reserve(knots.size());
    for (std::size_t k = 0; k + 1 < knots.size(); ++k) {
        const Knot& a = knots[k];
        const Knot& b = knots[k + 1];
        out.push_back({a.anchor, a.out_ctrl, b.in_ctrl, b.anchor});
    }
    if (closed) {
        const Knot& a = knots.back();
        const Knot& b = knots.front();
        out.push_back({a.anchor, a.out_ctrl, b.in_ctrl, b.anchor});
    }
    return out;
}

bool Path::has_knots() const {
    for (const auto& s : subpaths) {
        if (!s.knots.empty())
            return true;
    }
    return false;
}

std::optional<PathBounds> Path::bounds() const {
    std::optional<PathBounds> b;
    for (const auto& s : subpaths) {
        for (const auto& k : s.knots) {
            for (const Point& p : {k.anchor, k.in_ctrl, k.out_ctrl}) {
                if (!b) {
                    b = PathBounds{p.x, p.y, p.x, p.y};
                    continue;
                }
                (*b)[0] = min_num((*b)[0], p.x);
                (*b)[1] = min_num((*b)[1], p.y);
                (*b)[2] = max_num((*b)[2], p.x);
                (*b)[3] = max_num((*b)[3], p.y);
            }
        }
    }
    return b;
}

Path Path::transform(const Affine& a) const {
    Path out = *this;
    for (auto& s : out.subpaths) {
        for (auto& k : s.knots) {
            k.anchor = a.apply(k.anchor);
            k.in_ctrl = a.apply(k.in_ctrl);
            k.out_ctrl = a.apply(k.out_ctrl);
        }
    }
    return out;
}

std::optional<std::string> ShapeStroke::validate() const {
    if (!std::isfinite(width) || width < 0.0f || width > kMaxWidth) {
        return "stroke width must be finite and between 0 and 1000000 px";
    }
    if (!std::isfinite(opacity) || opacity < 0.0f || opacity > 1.0f) {
        return "stroke opacity must be between 0 and 100%";
    }
    if (!std::isfinite(miter_limit) || miter_limit < 1.0f || miter_limit > 500.0f) {
        return "miter limit must be between 1 and 500";
    }
    if (!std::isfinite(dash_offset) || std::fabs(dash_offset) > 1000000.0f) {
        return "dash offset must be finite and within ±1000000 widths";
    }
    bool dashes_ok = dashes.size() <= kMaxDashes;
    float total = 0.0f;
    for (float d : dashes) {
        // -0.0 < 0.0 is false, so negative zero passes.
        if (!std::isfinite(d) || d < 0.0f || d > 10000.0f)
            dashes_ok = false;
        total += d;
    }
    if (!dashes_ok) {
        return "dash pattern must contain at most 32 finite lengths between 0 and 10000 widths";
    }
    if (!dashes.empty() && !(total >= 0.01f))
        return "dash pattern total must be at least 0.01 widths";
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Derived formatting

using detail::DebugStruct;

std::string to_debug_string(const Affine& a) {
    return DebugStruct("Affine").field("m", a.m).finish();
}

std::string to_debug_string(const Knot& k) {
    return DebugStruct("Knot")
        .field("anchor", k.anchor)
        .field("in_ctrl", k.in_ctrl)
        .field("out_ctrl", k.out_ctrl)
        .field("smooth", k.smooth)
        .finish();
}

std::string to_debug_string(const Subpath& s) {
    return DebugStruct("Subpath")
        .field("closed", s.closed)
        .field("knots", s.knots)
        .field("op", s.op)
        .finish();
}

std::string to_debug_string(const Path& p) {
    return DebugStruct("Path")
        .field("subpaths", p.subpaths)
        .field("fill_rule", p.fill_rule)
        .field("inverted", p.inverted)
        .finish();
}

std::string to_debug_string(const LiveShape& s) {
    struct V {
        std::string operator()(const LiveShape::Rect& r) const {
            return DebugStruct("Rect").field("rect", r.rect).field("radii", r.radii).finish();
        }
        std::string operator()(const LiveShape::Ellipse& e) const {
            return DebugStruct("Ellipse").field("rect", e.rect).finish();
        }
        std::string operator()(const LiveShape::Polygon& p) const {
            return DebugStruct("Polygon")
                .field("rect", p.rect)
                .field("sides", p.sides)
                .field("star_ratio", p.star_ratio)
                .field("corner_radius", p.corner_radius)
                .finish();
        }
        std::string operator()(const LiveShape::Line& l) const {
            return DebugStruct("Line")
                .raw("from", "(" + detail::dbg(l.from[0]) + ", " + detail::dbg(l.from[1]) + ")")
                .raw("to", "(" + detail::dbg(l.to[0]) + ", " + detail::dbg(l.to[1]) + ")")
                .field("weight", l.weight)
                .finish();
        }
    };
    return std::visit(V{}, s.value);
}

std::string to_debug_string(const ShapeStroke& s) {
    return DebugStruct("ShapeStroke")
        .field("width", s.width)
        .field("paint", s.paint)
        .field("opacity", s.opacity)
        .field("align", s.align)
        .field("cap", s.cap)
        .field("join", s.join)
        .field("miter_limit", s.miter_limit)
        .field("dashes", s.dashes)
        .field("dash_offset", s.dash_offset)
        .finish();
}

std::string to_debug_string(const VectorMask& m) {
    return DebugStruct("VectorMask")
        .field("path", m.path)
        .field("enabled", m.enabled)
        .field("linked", m.linked)
        .field("density", m.density)
        .field("feather", m.feather)
        .finish();
}

}  // namespace velmora::doc
