// The stroker: dashing, offsetting of runs of smooth segments, joins, caps and the arc budget.
#include "velmora/vector/stroke.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace velmora::vector {
namespace {

using doc::LineCap;
using doc::LineJoin;

constexpr double kPi = std::numbers::pi;
constexpr double kCos25 = 0.9063077870366499;
constexpr std::uint64_t kSatMax = std::numeric_limits<std::uint64_t>::max();

Point add(Point a, Point b) {
    return {a.x + b.x, a.y + b.y};
}
Point sub(Point a, Point b) {
    return {a.x - b.x, a.y - b.y};
}
Point mul(Point a, double s) {
    return {a.x * s, a.y * s};
}
double dot(Point a, Point b) {
    return a.x * b.x + a.y * b.y;
}
double norm(Point a) {
    return std::hypot(a.x, a.y);
}
Point perp(Point v) {
    return {v.y, -v.x};
}
Point unit(Point v) {
    const double l = norm(v);
    return l == 0.0 ? Point{} : Point{v.x / l, v.y / l};
}

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    return a > kSatMax - b ? kSatMax : a + b;
}
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
    return (a != 0 && b > kSatMax / a) ? kSatMax : a * b;
}
std::uint64_t sat_ceil(double v) {
    if (!(v > 0.0)) {
        return 0;
    }
    return v >= 1.8e19 ? kSatMax : static_cast<std::uint64_t>(std::ceil(v));
}

// A piece to offset: points with their vertex flags.
struct Piece {
    std::vector<Point> points;
    std::vector<std::uint8_t> flags;
    bool closed = false;
};

// ---------------------------------------------------------------------------------------------
// Dashing
// ---------------------------------------------------------------------------------------------

struct DashWalk {
    const std::vector<double>& pattern;
    std::size_t& budget;
    std::vector<Piece>& pieces;
    std::size_t e = 0;
    double h = 0.0;
    std::optional<Piece> dash;

    void open(Point p) { dash = Piece{{p}, {1}, false}; }
    void close() {
        if (dash) {
            pieces.push_back(std::move(*dash));
            dash.reset();
        }
    }
};

void dash_subpath(const FlatSubpath& sp, const std::vector<double>& pattern, double total,
                  double offset, std::size_t& budget, std::vector<Piece>& out) {
    std::vector<Point> pts = sp.points;
    std::vector<std::uint8_t> flags = sp.vertex_flags;
    flags.resize(pts.size(), 1);
    if (sp.closed && !pts.empty()) {
        pts.push_back(pts.front());
        flags.push_back(1);
    }
    if (!(total > 1e-9) || !std::isfinite(total) || pts.size() < 2) {
        return;
    }
    const std::size_t n = pattern.size();
    std::vector<Piece> pieces;
    DashWalk w{pattern, budget, pieces, 0, 0.0, std::nullopt};
    double phi = std::fmod(offset, total);
    if (phi < 0) {
        phi += total;
    }
    if (phi >= total) {
        phi = 0.0;
    }
    w.h = pattern[0];
    while (phi > 0) {
        if (phi < w.h) {
            w.h -= phi;
            break;
        }
        w.e = (w.e + 1) % n;
        phi -= w.h;
        w.h = pattern[w.e];
    }
    if (w.e % 2 == 0) {
        w.open(pts[0]);
    }
    bool ended = false;
    for (std::size_t k = 0; k + 1 < pts.size() && !ended; ++k) {
        const Point a = pts[k], b = pts[k + 1];
        const double len = norm(sub(b, a));
        const std::uint8_t f = flags[k + 1];
        double s = 0.0;
        auto flush = [&] {
            const Point start = s > 0 ? add(a, mul(sub(b, a), s / len)) : a;
            if (!w.dash) {
                w.open(start);
            }
            for (std::size_t i = k + 1; i < pts.size(); ++i) {
                w.dash->points.push_back(pts[i]);
                w.dash->flags.push_back(flags[i]);
            }
            ended = true;
        };
        while (len - s > 1e-12) {
            if (budget == 0) {
                flush();
                break;
            }
            const double step = std::min(w.h, len - s), s2 = s + step;
            if (step > 0 && s2 == s) {
                flush();
                break;
            }
            const bool at_end = len - s2 <= 1e-12;
            const Point q = at_end ? b : add(a, mul(sub(b, a), s2 / len));
            if (w.dash) {
                w.dash->points.push_back(q);
                w.dash->flags.push_back(at_end ? f : 1);
            }
            --budget;
            w.h -= step;
            if (w.h <= 1e-12) {
                w.e = (w.e + 1) % n;
                w.h = pattern[w.e];
                if (w.e % 2 == 1) {
                    w.close();
                } else {
                    w.open(q);
                }
            }
            s = s2;
        }
    }
    if (w.dash && w.dash->points.size() >= 2) {
        w.close();
    }
    const Point p0 = pts[0];
    if (sp.closed && !pieces.empty() && pieces.front().points.front() == p0 &&
        pieces.back().points.back() == p0) {
        if (pieces.size() == 1) {
            pieces[0].closed = true;
        } else {
            Piece merged = std::move(pieces.back());
            pieces.pop_back();
            Piece& first = pieces.front();
            merged.points.insert(merged.points.end(), first.points.begin() + 1, first.points.end());
            merged.flags.insert(merged.flags.end(), first.flags.begin() + 1, first.flags.end());
            first = std::move(merged);
        }
    }
    for (Piece& p : pieces) {
        out.push_back(std::move(p));
    }
}

// ---------------------------------------------------------------------------------------------
// Offsetting
// ---------------------------------------------------------------------------------------------

struct OffsetContext {
    double hw;
    LineCap cap;
    LineJoin join;
    double miter_limit;
    double tolerance;
    std::optional<std::size_t> segment_cap;
    std::vector<Polygon>& outline;
};

void add_join(const OffsetContext& cx, Point prev, Point p, Point next, std::uint8_t flag) {
    const Point a = unit(sub(p, prev)), b = unit(sub(next, p));
    const double k = dot(a, b), x = a.x * b.y - a.y * b.x;
    if (k > 0 && std::abs(x) < 1e-12) {
        return;
    }
    const double hw = cx.hw, sigma = x > 0 ? hw : -hw;
    const Point pa = add(p, mul(perp(a), sigma)), pb = add(p, mul(perp(b), sigma));
    const LineJoin kind = cx.join == LineJoin::Round ? LineJoin::Round
                          : flag == 1                ? cx.join
                                                     : LineJoin::Miter;
    const double limit = flag == 1 ? cx.miter_limit : std::numeric_limits<double>::infinity();
    if (kind == LineJoin::Round) {
        const double a0 = std::atan2(pa.y - p.y, pa.x - p.x);
        const double a1 = std::atan2(pb.y - p.y, pb.x - p.x);
        double sweep = a1 - a0;
        while (sweep > kPi) {
            sweep -= 2 * kPi;
        }
        while (sweep < -kPi) {
            sweep += 2 * kPi;
        }
        if (std::abs(x) < 1e-12) {
            sweep = sigma > 0 ? kPi : -kPi;
        }
        std::uint64_t m = sat_ceil(std::abs(sweep) / arc_step_angle(hw, cx.tolerance));
        if (cx.segment_cap) {
            m = std::min(
                m, sat_ceil(std::abs(sweep) * static_cast<double>(*cx.segment_cap) / (2 * kPi)));
        }
        const double mm = static_cast<double>(std::max<std::uint64_t>(m, 1));
        const double delta = std::abs(sweep) / mm;
        const double r = delta >= 1e-9 ? hw * std::sqrt(delta / std::sin(delta)) : hw;
        Polygon poly{p, pa};
        for (std::uint64_t t = 1; t < m; ++t) {
            const double th = a0 + static_cast<double>(t) * sweep / mm;
            poly.push_back({p.x + r * std::cos(th), p.y + r * std::sin(th)});
        }
        poly.push_back(pb);
        push_polygon(cx.outline, std::move(poly));
        return;
    }
    if (kind == LineJoin::Miter) {
        const double h = std::sqrt(std::max((k + 1) / 2, 0.0));
        if (!(h < 1e-9) && !(1 / h > limit)) {
            const Point tip = add(p, mul(unit(add(sub(pa, p), sub(pb, p))), hw / h));
            push_polygon(cx.outline, {p, pa, tip, pb});
            return;
        }
    }
    push_polygon(cx.outline, {p, pa, pb});
}

void offset_piece(const OffsetContext& cx, const Piece& piece) {
    std::vector<Point> p;
    std::vector<std::uint8_t> fl;
    for (std::size_t i = 0; i < piece.points.size(); ++i) {
        if (!p.empty() && norm(sub(piece.points[i], p.back())) < 1e-9) {
            continue;
        }
        p.push_back(piece.points[i]);
        fl.push_back(i < piece.flags.size() ? piece.flags[i] : 1);
    }
    if (piece.closed && p.size() > 1 && norm(sub(p.back(), p.front())) < 1e-9) {
        p.pop_back();
        fl.pop_back();
    }
    const std::size_t c = p.size();
    const bool closed = piece.closed && c >= 3;
    const double hw = cx.hw;
    if (c == 0) {
        return;
    }
    if (c == 1) {
        const Point q = p[0];
        if (cx.cap == LineCap::Round) {
            push_polygon(cx.outline, circle_polygon(q, hw, cx.tolerance, cx.segment_cap));
        } else if (cx.cap == LineCap::Square) {
            push_polygon(cx.outline, {{q.x - hw, q.y - hw},
                                      {q.x + hw, q.y - hw},
                                      {q.x + hw, q.y + hw},
                                      {q.x - hw, q.y + hw}});
        }
        return;
    }
    const std::size_t segments = closed ? c : c - 1;
    std::vector<Point> left, right;
    for (std::size_t i = 0; i < segments; ++i) {
        const std::size_t j = (i + 1) % c;
        const Point n = mul(perp(unit(sub(p[j], p[i]))), hw);
        if (left.empty()) {
            left.push_back(add(p[i], n));
            right.push_back(sub(p[i], n));
        }
        if (i + 1 < c && j != 0 && (closed || j != c - 1)) {
            const Point nx = p[(j + 1) % c];
            const Point a = unit(sub(p[j], p[j - 1])), b = unit(sub(nx, p[j]));
            const double k = dot(a, b);
            const bool smooth =
                fl[j] == 1 ? k > 0.999999999999
                           : k >= kCos25 &&
                                 hw * std::sqrt(std::max((1 - k) / (1 + k), 0.0)) <
                                     0.5 * std::min(norm(sub(p[j], p[j - 1])), norm(sub(nx, p[j])));
            if (smooth) {
                const Point m = mul(unit(add(n, mul(perp(b), hw))),
                                    hw / std::sqrt(std::max((1 + k) / 2, 1e-9)));
                left.push_back(add(p[j], m));
                right.push_back(sub(p[j], m));
                continue;
            }
        }
        left.push_back(add(p[j], n));
        right.push_back(sub(p[j], n));
        Polygon poly = std::move(left);
        poly.insert(poly.end(), right.rbegin(), right.rend());
        push_polygon(cx.outline, std::move(poly));
        left.clear();
        right.clear();
        if (closed || j != c - 1) {
            add_join(cx, p[(j + c - 1) % c], p[j], p[(j + 1) % c], fl[j]);
        }
    }
    if (!closed) {
        stroke_cap(p[0], mul(unit(sub(p[1], p[0])), -1.0), hw, cx.cap, cx.tolerance, cx.segment_cap,
                   cx.outline);
        stroke_cap(p[c - 1], unit(sub(p[c - 1], p[c - 2])), hw, cx.cap, cx.tolerance,
                   cx.segment_cap, cx.outline);
    }
}

std::optional<std::size_t> arc_segment_cap(const std::vector<Piece>& pieces,
                                           const StrokeStyle& style, double tolerance) {
    std::uint64_t q = 0, g = 0, jn = 0;
    for (const Piece& p : pieces) {
        const std::uint64_t v = p.points.size();
        if (v == 0) {
            continue;
        }
        q = sat_add(q, sat_add(sat_mul(6, v), 8));
        if (style.cap == LineCap::Round && (v < 3 || !p.closed)) {
            g = sat_add(g, v >= 2 ? 2 : 1);
        }
        if (style.join == LineJoin::Round) {
            jn = sat_add(jn, v);
        }
    }
    const double hw = style.width / 2;
    const std::uint64_t w =
        std::max<std::uint64_t>(sat_ceil(2 * kPi / arc_step_angle(hw, tolerance)), 8);
    const std::uint64_t need = sat_add(sat_add(q, sat_mul(g, w)), sat_mul(jn, w / 2 + 3));
    if (need <= kArcPointBudget) {
        return std::nullopt;
    }
    const double d = std::max(static_cast<double>(kArcPointBudget) - static_cast<double>(q), 0.0) -
                     3.0 * static_cast<double>(jn);
    const double x = std::floor(
        std::max(d, 0.0) / std::max(0.5 * static_cast<double>(jn) + static_cast<double>(g), 1.0));
    if (x < 4) {
        return 4;
    }
    return static_cast<std::size_t>(std::min(x, static_cast<double>(w)));
}

bool finite_points(const FlatSubpath& s) {
    return std::all_of(s.points.begin(), s.points.end(),
                       [](Point p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

}  // namespace

double arc_step_angle(double r, double tolerance) {
    if (tolerance >= r) {
        return kPi / 2;
    }
    const double c = std::clamp(1.0 - tolerance / r, -1.0, 1.0);
    const double a = std::clamp(2.0 * std::acos(c), 0.01, kPi / 2);
    return std::isnan(a) ? kPi / 2 : a;
}

void push_polygon(std::vector<Polygon>& outline, Polygon poly) {
    double area = 0.0;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const Point a = poly[i], b = poly[(i + 1) % poly.size()];
        area += a.x * b.y - b.x * a.y;
    }
    area *= 0.5;
    if (!(std::abs(area) >= 1e-12)) {
        return;
    }
    if (area < 0) {
        std::reverse(poly.begin(), poly.end());
    }
    outline.push_back(std::move(poly));
}

Polygon circle_polygon(Point c, double r, double tolerance, std::optional<std::size_t> cap) {
    std::uint64_t k = std::max<std::uint64_t>(sat_ceil(2 * kPi / arc_step_angle(r, tolerance)), 8);
    if (cap) {
        k = std::min<std::uint64_t>(k, *cap);
    }
    k = std::max<std::uint64_t>(k, 4);
    const double th = 2 * kPi / static_cast<double>(k);
    const double big_r = th >= 1e-9 ? r * std::sqrt(th / std::sin(th)) : r;
    Polygon poly;
    poly.reserve(k);
    for (std::uint64_t i = 0; i < k; ++i) {
        const double a = 2 * kPi * static_cast<double>(i) / static_cast<double>(k);
        poly.push_back({c.x + big_r * std::cos(a), c.y + big_r * std::sin(a)});
    }
    return poly;
}

void stroke_cap(Point e, Point u, double hw, LineCap cap, double tolerance,
                std::optional<std::size_t> segment_cap, std::vector<Polygon>& outline) {
    if (cap == LineCap::Round) {
        push_polygon(outline, circle_polygon(e, hw, tolerance, segment_cap));
    } else if (cap == LineCap::Square) {
        const Point n = mul(perp(u), hw), f = mul(u, hw);
        push_polygon(outline, {add(e, n), add(add(e, n), f), add(sub(e, n), f), sub(e, n)});
    }
}

std::vector<Polygon> stroke_outline(const std::vector<FlatSubpath>& subpaths,
                                    const StrokeStyle& style, double tolerance) {
    std::vector<Polygon> outline;
    if (!std::isfinite(style.width) || !(style.width > 0) || !std::isfinite(style.miter_limit) ||
        style.miter_limit < 1) {
        return outline;
    }
    std::vector<double> pattern = style.dashes;
    const bool usable = pattern.size() <= kMaxDashEntries && std::isfinite(style.dash_offset) &&
                        std::all_of(pattern.begin(), pattern.end(),
                                    [](double d) { return std::isfinite(d) && d >= 0; });
    if (pattern.size() % 2 == 1) {
        pattern.insert(pattern.end(), style.dashes.begin(), style.dashes.end());
    }
    double total = 0.0;
    for (double d : pattern) {
        total += d;
    }
    std::size_t budget = kDashStepBudget;
    std::vector<Piece> pieces;
    for (const FlatSubpath& s : subpaths) {
        if (!finite_points(s)) {
            continue;
        }
        if (style.dashes.empty()) {
            pieces.push_back({s.points, s.vertex_flags, s.closed});
        } else if (usable) {
            dash_subpath(s, pattern, total, style.dash_offset, budget, pieces);
        }
    }
    std::optional<std::size_t> segment_cap;
    if (style.cap == LineCap::Round || style.join == LineJoin::Round) {
        segment_cap = arc_segment_cap(pieces, style, tolerance);
    }
    const OffsetContext cx{
        style.width / 2, style.cap,   style.join, std::min(style.miter_limit, kMaxMiterLimit),
        tolerance,       segment_cap, outline};
    for (const Piece& p : pieces) {
        offset_piece(cx, p);
    }
    return outline;
}

EdgeTable stroke_edge_table(const doc::Path& path, const StrokeStyle& style, double tolerance) {
    const double t = std::max(std::min(4 * tolerance, 0.1 * std::max(style.width, 0.01)), 0.001);
    const auto outline = stroke_outline(flatten_subpaths(path, t), style, tolerance);
    EdgeTable table;
    add_edge_group(table, outline, doc::PathOp::Combine, doc::FillRule::NonZero);
    sort_edges(table);
    return table;
}

}  // namespace velmora::vector
