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

// The walk of one subpath through the dash pattern: entry e of the pattern with h of it left,
// and the dash being drawn, if any.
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

    // Enters the pattern at the Euclidean remainder of the offset by the total.
    void start(double offset, double total) {
        double phi = std::fmod(offset, total);
        if (phi < 0) {
            phi += total;
        }
        if (phi >= total) {
            phi = 0.0;
        }
        h = pattern[0];
        while (phi > 0) {
            if (phi < h) {
                h -= phi;
                break;
            }
            e = (e + 1) % pattern.size();
            phi -= h;
            h = pattern[e];
        }
    }

    // Draws the rest of the points from `from` solid, starting at `start`.
    void flush(Point start, const std::vector<Point>& pts, const std::vector<std::uint8_t>& flags,
               std::size_t from) {
        if (!dash) {
            open(start);
        }
        for (std::size_t i = from; i < pts.size(); ++i) {
            dash->points.push_back(pts[i]);
            dash->flags.push_back(flags[i]);
        }
    }

    // Walks segment k; false once the walk has ended (the rest flushed solid).
    bool segment(const std::vector<Point>& pts, const std::vector<std::uint8_t>& flags,
                 std::size_t k) {
        const Point a = pts[k], b = pts[k + 1];
        const double len = norm(sub(b, a));
        double s = 0.0;
        while (len - s > 1e-12) {
            const double step = std::min(h, len - s), s2 = s + step;
            if (budget == 0 || (step > 0 && s2 == s)) {
                flush(s > 0 ? add(a, mul(sub(b, a), s / len)) : a, pts, flags, k + 1);
                return false;
            }
            const bool at_end = len - s2 <= 1e-12;
            const Point q = at_end ? b : add(a, mul(sub(b, a), s2 / len));
            if (dash) {
                dash->points.push_back(q);
                dash->flags.push_back(at_end ? flags[k + 1] : 1);
            }
            --budget;
            h -= step;
            if (h <= 1e-12) {
                e = (e + 1) % pattern.size();
                h = pattern[e];
                if (e % 2 == 1) {
                    close();
                } else {
                    open(q);
                }
            }
            s = s2;
        }
        return true;
    }
};

// A closed subpath whose pattern is inside a dash at both its start and its end gets one dash
// across its start point: the last dash followed by the first.
void merge_wrapped_dash(std::vector<Piece>& pieces, Point p0) {
    if (pieces.empty() || !(pieces.front().points.front() == p0) ||
        !(pieces.back().points.back() == p0)) {
        return;
    }
    if (pieces.size() == 1) {
        pieces[0].closed = true;
        return;
    }
    Piece merged = std::move(pieces.back());
    pieces.pop_back();
    Piece& first = pieces.front();
    merged.points.insert(merged.points.end(), first.points.begin() + 1, first.points.end());
    merged.flags.insert(merged.flags.end(), first.flags.begin() + 1, first.flags.end());
    first = std::move(merged);
}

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
    std::vector<Piece> pieces;
    DashWalk w{pattern, budget, pieces, 0, 0.0, std::nullopt};
    w.start(offset, total);
    if (w.e % 2 == 0) {
        w.open(pts[0]);
    }
    for (std::size_t k = 0; k + 1 < pts.size() && w.segment(pts, flags, k); ++k) {
    }
    if (w.dash && w.dash->points.size() >= 2) {
        w.close();
    }
    if (sp.closed) {
        merge_wrapped_dash(pieces, pts[0]);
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

// The piece without points closer than 1e-9 to their predecessor, nor a closing duplicate.
Piece clean_piece(const Piece& piece) {
    Piece out;
    out.closed = piece.closed;
    for (std::size_t i = 0; i < piece.points.size(); ++i) {
        if (!out.points.empty() && norm(sub(piece.points[i], out.points.back())) < 1e-9) {
            continue;
        }
        out.points.push_back(piece.points[i]);
        out.flags.push_back(i < piece.flags.size() ? piece.flags[i] : 1);
    }
    if (piece.closed && out.points.size() > 1 &&
        norm(sub(out.points.back(), out.points.front())) < 1e-9) {
        out.points.pop_back();
        out.flags.pop_back();
    }
    out.closed = piece.closed && out.points.size() >= 3;
    return out;
}

void add_dot(const OffsetContext& cx, Point q) {
    const double hw = cx.hw;
    if (cx.cap == LineCap::Round) {
        push_polygon(cx.outline, circle_polygon(q, hw, cx.tolerance, cx.segment_cap));
    } else if (cx.cap == LineCap::Square) {
        push_polygon(cx.outline, {{q.x - hw, q.y - hw},
                                  {q.x + hw, q.y - hw},
                                  {q.x + hw, q.y + hw},
                                  {q.x - hw, q.y + hw}});
    }
}

// The offset at vertex j when the run continues smoothly through it; none at a corner.
std::optional<Point> smooth_offset(const OffsetContext& cx, const Piece& pc, std::size_t j,
                                   Point n) {
    const auto& p = pc.points;
    const std::size_t c = p.size();
    const Point nx = p[(j + 1) % c];
    const Point a = unit(sub(p[j], p[j - 1])), b = unit(sub(nx, p[j]));
    const double k = dot(a, b), hw = cx.hw;
    const bool smooth =
        pc.flags[j] == 1
            ? k > 0.999999999999
            : k >= kCos25 && hw * std::sqrt(std::max((1 - k) / (1 + k), 0.0)) <
                                 0.5 * std::min(norm(sub(p[j], p[j - 1])), norm(sub(nx, p[j])));
    if (!smooth) {
        return std::nullopt;
    }
    return mul(unit(add(n, mul(perp(b), hw))), hw / std::sqrt(std::max((1 + k) / 2, 1e-9)));
}

// Offsets a piece by half the width on both sides: one polygon per run of smooth segments, a
// join at every corner, caps at open ends.
void offset_piece(const OffsetContext& cx, const Piece& piece) {
    const Piece pc = clean_piece(piece);
    const auto& p = pc.points;
    const std::size_t c = p.size();
    const bool closed = pc.closed;
    const double hw = cx.hw;
    if (c <= 1) {
        if (c == 1) {
            add_dot(cx, p[0]);
        }
        return;
    }
    std::vector<Point> left, right;
    for (std::size_t i = 0; i < (closed ? c : c - 1); ++i) {
        const std::size_t j = (i + 1) % c;
        const Point n = mul(perp(unit(sub(p[j], p[i]))), hw);
        if (left.empty()) {
            left.push_back(add(p[i], n));
            right.push_back(sub(p[i], n));
        }
        if (i + 1 < c && j != 0 && (closed || j != c - 1)) {
            if (const auto m = smooth_offset(cx, pc, j, n)) {
                left.push_back(add(p[j], *m));
                right.push_back(sub(p[j], *m));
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
            add_join(cx, p[(j + c - 1) % c], p[j], p[(j + 1) % c], pc.flags[j]);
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
