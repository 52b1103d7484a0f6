// Paths of live shapes, and the shape limits.
#include "velmora/vector/live_shape.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <variant>

#include "velmora/vector/flatten.hpp"

namespace velmora::vector {
namespace {

using doc::Knot;

doc::Path single(std::vector<Knot> knots) {
    doc::Path p;
    doc::Subpath s;
    s.closed = true;
    s.knots = std::move(knots);
    p.subpaths.push_back(std::move(s));
    return p;
}

bool coincident(Point a, Point b) {
    return std::abs(a.x - b.x) <= 1e-12 && std::abs(a.y - b.y) <= 1e-12;
}

double dist(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Merges coincident neighbours: the kept knot takes the dropped one's out-handle; a last knot
// on the first gives its in-handle to the first.
std::vector<Knot> merge_coincident(const std::vector<Knot>& in) {
    std::vector<Knot> out;
    for (const Knot& k : in) {
        if (!out.empty() && coincident(out.back().anchor, k.anchor)) {
            out.back().out_ctrl = k.out_ctrl;
            continue;
        }
        out.push_back(k);
    }
    if (out.size() >= 2 && coincident(out.back().anchor, out.front().anchor)) {
        out.front().in_ctrl = out.back().in_ctrl;
        out.pop_back();
    }
    return out;
}

Knot knot(Point a, Point in, Point out) {
    return Knot{a, in, out, false};
}

std::vector<Knot> round_subpath(const std::vector<Knot>& ks, double radius) {
    std::vector<Knot> out;
    const std::size_t n = ks.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point c = ks[i].anchor, p = ks[(i + n - 1) % n].anchor, nx = ks[(i + 1) % n].anchor;
        const double lp = dist(p, c), ln = dist(nx, c);
        if (lp <= 1e-9 || ln <= 1e-9) {
            out.push_back(Knot::corner(c));
            continue;
        }
        const Point u{(p.x - c.x) / lp, (p.y - c.y) / lp}, v{(nx.x - c.x) / ln, (nx.y - c.y) / ln};
        const double half = std::acos(std::clamp(u.x * v.x + u.y * v.y, -1.0, 1.0)) / 2;
        if (half < 0.000001 || half > 1.5707953267948966 ||
            std::hypot(u.x + v.x, u.y + v.y) < 1e-9) {
            out.push_back(Knot::corner(c));
            continue;
        }
        const double fit = 0.5 * std::min(lp, ln) * std::tan(half);
        const double rho = std::isnan(fit) ? radius : std::min(radius, fit);
        const double l = rho / std::tan(half);
        const Point s{c.x + u.x * l, c.y + u.y * l}, e{c.x + v.x * l, c.y + v.y * l};
        const double hl = rho * (4.0 / 3.0) * std::tan((std::numbers::pi - 2 * half) / 4);
        auto toward = [&](Point from) {
            const double d = std::max(dist(c, from), 1e-12);
            return Point{from.x + hl * (c.x - from.x) / d, from.y + hl * (c.y - from.y) / d};
        };
        out.push_back(knot(s, s, toward(s)));
        out.push_back(knot(e, toward(e), e));
    }
    return out;
}

}  // namespace

doc::Path rect_path(double x, double y, double w, double h) {
    return single({Knot::corner({x, y}), Knot::corner({x + w, y}), Knot::corner({x + w, y + h}),
                   Knot::corner({x, y + h})});
}

doc::Path rounded_rect_path(double x, double y, double w, double h,
                            const std::array<double, 4>& radii) {
    if (w < 0) {
        x += w;
        w = -w;
    }
    if (h < 0) {
        y += h;
        h = -h;
    }
    std::array<double, 4> r{};
    for (int i = 0; i < 4; ++i) {
        r[i] = radii[i] > 0 ? radii[i] : 0.0;  // NaN and negatives become 0
    }
    double m = 1.0;
    const double sides[4] = {w, h, w, h};
    for (int i = 0; i < 4; ++i) {
        const double s = r[i] + r[(i + 1) % 4];
        if (s > 0 && sides[i] < s) {
            m = std::min(m, sides[i] / s);
        }
    }
    for (double& v : r) {
        v *= m;
    }
    if (!(r[0] > 0 || r[1] > 0 || r[2] > 0 || r[3] > 0)) {
        return rect_path(x, y, w, h);
    }
    const double R = x + w, B = y + h, k = kKappa;
    std::vector<Knot> ks;
    if (r[0] > 0) {
        ks.push_back(knot({x + r[0], y}, {x + r[0] - k * r[0], y}, {x + r[0], y}));
    } else {
        ks.push_back(Knot::corner({x, y}));
    }
    if (r[1] > 0) {
        ks.push_back(knot({R - r[1], y}, {R - r[1], y}, {R - r[1] + k * r[1], y}));
        ks.push_back(knot({R, y + r[1]}, {R, y + r[1] - k * r[1]}, {R, y + r[1]}));
    } else {
        ks.push_back(Knot::corner({R, y}));
    }
    if (r[2] > 0) {
        ks.push_back(knot({R, B - r[2]}, {R, B - r[2]}, {R, B - r[2] + k * r[2]}));
        ks.push_back(knot({R - r[2], B}, {R - r[2] + k * r[2], B}, {R - r[2], B}));
    } else {
        ks.push_back(Knot::corner({R, B}));
    }
    if (r[3] > 0) {
        ks.push_back(knot({x + r[3], B}, {x + r[3], B}, {x + r[3] - k * r[3], B}));
        ks.push_back(knot({x, B - r[3]}, {x, B - r[3] + k * r[3]}, {x, B - r[3]}));
    } else {
        ks.push_back(Knot::corner({x, B}));
    }
    if (r[0] > 0) {
        ks.push_back(knot({x, y + r[0]}, {x, y + r[0]}, {x, y + r[0] - k * r[0]}));
    }
    return single(merge_coincident(ks));
}

doc::Path ellipse_path(double x, double y, double w, double h) {
    const double cx = x + w / 2, cy = y + h / 2, a = w / 2, b = h / 2, k = kKappa;
    return single({Knot{{cx, cy - b}, {cx - k * a, cy - b}, {cx + k * a, cy - b}, true},
                   Knot{{cx + a, cy}, {cx + a, cy - k * b}, {cx + a, cy + k * b}, true},
                   Knot{{cx, cy + b}, {cx + k * a, cy + b}, {cx - k * a, cy + b}, true},
                   Knot{{cx - a, cy}, {cx - a, cy + k * b}, {cx - a, cy - k * b}, true}});
}

doc::Path polygon_path(double x, double y, double w, double h, std::uint32_t sides,
                       double star_ratio) {
    const std::uint32_t s = std::min<std::uint32_t>(sides >= 4 ? sides : 3, 100);
    const bool star = star_ratio > 0 && star_ratio < 1;
    const std::uint32_t n = star ? 2 * s : s;
    const double cx = x + w / 2, cy = y + h / 2, a = w / 2, b = h / 2;
    std::vector<Knot> ks;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double th = i * 2 * std::numbers::pi / n - std::numbers::pi / 2;
        const double g = (star && (i & 1)) ? star_ratio : 1.0;
        ks.push_back(Knot::corner({cx + a * g * std::cos(th), cy + b * g * std::sin(th)}));
    }
    return single(std::move(ks));
}

doc::Path round_corners(const doc::Path& path, double radius) {
    if (!(radius > 0)) {
        return path;
    }
    doc::Path out = path;
    for (doc::Subpath& s : out.subpaths) {
        if (s.closed && s.knots.size() >= 3) {
            s.knots = round_subpath(s.knots, radius);
        }
    }
    return out;
}

doc::Path line_path(Point f, Point t, double weight) {
    const double q = weight > 0 ? weight / 2 : 0.0;
    const double l = std::hypot(t.x - f.x, t.y - f.y);
    const Point o = l > 0 ? Point{q * -(t.y - f.y) / l, q * (t.x - f.x) / l} : Point{0, q};
    return single({Knot::corner({f.x + o.x, f.y + o.y}), Knot::corner({t.x + o.x, t.y + o.y}),
                   Knot::corner({t.x - o.x, t.y - o.y}), Knot::corner({f.x - o.x, f.y - o.y})});
}

doc::Path to_path(const doc::LiveShape& shape) {
    return std::visit(
        [](const auto& s) -> doc::Path {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, doc::LiveShape::Rect>) {
                return rounded_rect_path(s.rect[0], s.rect[1], s.rect[2], s.rect[3], s.radii);
            } else if constexpr (std::is_same_v<T, doc::LiveShape::Ellipse>) {
                return ellipse_path(s.rect[0], s.rect[1], s.rect[2], s.rect[3]);
            } else if constexpr (std::is_same_v<T, doc::LiveShape::Polygon>) {
                return round_corners(
                    polygon_path(s.rect[0], s.rect[1], s.rect[2], s.rect[3], s.sides, s.star_ratio),
                    s.corner_radius);
            } else {
                return line_path({s.from[0], s.from[1]}, {s.to[0], s.to[1]}, s.weight);
            }
        },
        shape.value);
}

std::optional<std::string> validate_shape_geometry(const doc::Path& path,
                                                   const doc::ShapeStroke* stroke) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t knots = 0;
    bool overflow = false;
    for (const doc::Subpath& s : path.subpaths) {
        overflow = overflow || s.knots.size() > kMax - knots;
        knots = overflow ? kMax : knots + s.knots.size();
    }
    if (overflow) {
        return "too many path knots";
    }
    if (knots > kMaxShapeKnots || path.subpaths.size() > kMaxShapeKnots) {
        return "shape path exceeds 4096 knots/subpaths";
    }
    auto ok = [](Point p) {
        return std::isfinite(p.x) && std::isfinite(p.y) && std::abs(p.x) <= kMaxShapeCoordinate &&
               std::abs(p.y) <= kMaxShapeCoordinate;
    };
    std::uint64_t points = 0;
    double length = 0.0;
    auto add = [&](std::uint64_t n) { points = points > kMax - n ? kMax : points + n; };
    for (const doc::Subpath& s : path.subpaths) {
        for (const doc::Knot& k : s.knots) {
            if (!ok(k.anchor) || !ok(k.in_ctrl) || !ok(k.out_ctrl)) {
                return "shape coordinates must be finite and within ±1000000 px";
            }
        }
        add(1);
        for (const doc::CubicSegment& c : s.cubic_segments()) {
            add(is_straight_cubic(c) ? 1 : cubic_step_count(c, kFillTolerance));
            length += dist(c[0], c[1]) + dist(c[1], c[2]) + dist(c[2], c[3]);
        }
    }
    if (points > kMaxShapePoints) {
        return "shape tessellation exceeds 100000 points";
    }
    if (stroke == nullptr) {
        return std::nullopt;
    }
    if (auto message = stroke->validate()) {
        return message;
    }
    if (stroke->dashes.empty() || !(stroke->width > 0)) {
        return std::nullopt;
    }
    double sigma = 0.0;
    for (float d : stroke->dashes) {
        sigma += d;
    }
    const double steps = static_cast<double>(points) +
                         static_cast<double>(stroke->dashes.size()) *
                             (length / (static_cast<double>(stroke->width) * sigma) + 2);
    if (!(steps <= static_cast<double>(kMaxShapePoints))) {
        return "dash pattern is too dense for this path (100000 step budget)";
    }
    return std::nullopt;
}

}  // namespace velmora::vector
