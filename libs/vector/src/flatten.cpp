// Flattening of cubic subpaths and construction of the scan-conversion edge table.
#include "velmora/vector/flatten.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "total_order.hpp"

namespace velmora::vector {
namespace {

double length(Point a, Point b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

bool same_point(Point a, Point b) {
    return std::abs(a.x - b.x) < 1e-12 && std::abs(a.y - b.y) < 1e-12;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

void push_point(FlatSubpath& out, Point p, std::uint8_t flag) {
    out.points.push_back(p);
    out.vertex_flags.push_back(flag);
}

void flatten_cubic(FlatSubpath& out, const doc::CubicSegment& c, double tolerance, double scale) {
    const Point p0 = c[0], p1 = c[1], p2 = c[2], p3 = c[3];
    if (is_straight_cubic(c)) {
        if (!out.points.empty() && same_point(out.points.back(), p3)) {
            out.vertex_flags.back() = 1;
        } else {
            push_point(out, p3, 1);
        }
        return;
    }
    std::uint64_t n = cubic_step_count(c, tolerance);
    if (scale < 1.0) {
        n = std::max<std::uint64_t>(static_cast<std::uint64_t>(static_cast<double>(n) * scale), 1);
    }
    for (std::uint64_t i = 1; i <= n; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(n), u = 1.0 - t;
        const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
        const Point b{w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x,
                      w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y};
        if (!out.points.empty() && same_point(out.points.back(), b)) {
            if (i == n) {
                out.vertex_flags.back() = 1;
            }
            continue;
        }
        push_point(out, b, i == n ? 1 : 0);
    }
}

}  // namespace

bool is_straight_cubic(const doc::CubicSegment& c) {
    const double dx = c[3].x - c[0].x, dy = c[3].y - c[0].y, l2 = dx * dx + dy * dy;
    if (l2 < 1e-24) {
        auto near = [&](Point p) {
            return std::abs(p.x - c[0].x) < 1e-9 && std::abs(p.y - c[0].y) < 1e-9;
        };
        return near(c[1]) && near(c[2]);
    }
    if (!(l2 >= 1e-24)) {
        return false;  // NaN chord
    }
    const double len = std::sqrt(l2);
    for (Point p : {c[1], c[2]}) {
        const double vx = p.x - c[0].x, vy = p.y - c[0].y;
        const double dist = std::abs(vx * dy - vy * dx) / len;
        const double t = (vx * dx + vy * dy) / l2;
        if (!(dist < 1e-9) || !(t >= -1e-9 && t <= 1.000000001)) {
            return false;
        }
    }
    return true;
}

std::uint64_t cubic_step_count(const doc::CubicSegment& c, double tolerance) {
    const Point p0 = c[0], p1 = c[1], p2 = c[2], p3 = c[3];
    const double m1 = std::hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y);
    const double m2 = std::hypot(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y);
    const double m = std::isnan(m2) ? m1 : std::max(m1, m2);
    const double l = length(p0, p1) + length(p1, p2) + length(p2, p3);
    const double rel = 0.001 * l;
    double t = std::isnan(rel) ? tolerance : std::min(tolerance, rel);
    t = std::max(t, 0.0001);
    if (std::isnan(t)) {
        t = 0.0001;
    }
    const double n = std::ceil(std::sqrt(0.75 * m / t));
    if (!std::isfinite(n)) {
        return 1;
    }
    if (n <= 0.0) {
        return 1;
    }
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(std::min(n, 1e19)), kMaxCubicSteps);
}

std::vector<FlatSubpath> flatten_subpaths(const doc::Path& path, double tolerance) {
    std::vector<std::vector<doc::CubicSegment>> cubics;
    cubics.reserve(path.subpaths.size());
    std::uint64_t total = 0;
    for (const doc::Subpath& s : path.subpaths) {
        cubics.push_back(s.cubic_segments());
        total = saturating_add(total, 1);
        for (const auto& c : cubics.back()) {
            total =
                saturating_add(total, is_straight_cubic(c) ? 1 : cubic_step_count(c, tolerance));
        }
    }
    const double scale = total > kPathPointBudget
                             ? static_cast<double>(kPathPointBudget) / static_cast<double>(total)
                             : 1.0;
    std::vector<FlatSubpath> out(path.subpaths.size());
    for (std::size_t i = 0; i < path.subpaths.size(); ++i) {
        const doc::Subpath& s = path.subpaths[i];
        FlatSubpath& f = out[i];
        f.closed = s.closed;
        if (!s.knots.empty()) {
            push_point(f, s.knots.front().anchor, 1);
        }
        for (const auto& c : cubics[i]) {
            flatten_cubic(f, c, tolerance, scale);
        }
        if (s.closed && f.points.size() >= 2 && same_point(f.points.back(), f.points.front())) {
            f.points.pop_back();
            f.vertex_flags.pop_back();
            f.vertex_flags.front() = 1;
        }
    }
    return out;
}

void add_edge_group(EdgeTable& table, const std::vector<std::vector<Point>>& polylines,
                    doc::PathOp op, doc::FillRule rule) {
    const auto g = static_cast<std::uint32_t>(table.groups.size());
    table.groups.push_back({rule, op});
    if (op != doc::PathOp::Combine && g != 0) {
        table.all_combine = false;
    }
    auto clamp = [](double v) { return std::clamp(v, -1e15, 1e15); };
    auto grow = [&](Point p) {
        if (!table.bounds) {
            table.bounds = std::array<double, 4>{p.x, p.y, p.x, p.y};
            return;
        }
        auto& b = *table.bounds;
        b = {std::min(b[0], p.x), std::min(b[1], p.y), std::max(b[2], p.x), std::max(b[3], p.y)};
    };
    for (const auto& poly : polylines) {
        const std::size_t m = poly.size();
        if (m < 2) {
            continue;
        }
        for (std::size_t i = 0; i < m; ++i) {
            Point a = poly[i], b = poly[(i + 1) % m];
            if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) ||
                !std::isfinite(b.y)) {
                continue;
            }
            a = {clamp(a.x), clamp(a.y)};
            b = {clamp(b.x), clamp(b.y)};
            grow(a);
            grow(b);
            if (a.y == b.y) {
                continue;
            }
            const Point top = a.y < b.y ? a : b, bottom = a.y < b.y ? b : a;
            const double dx_dy = (bottom.x - top.x) / (bottom.y - top.y);
            if (!std::isfinite(dx_dy)) {
                continue;
            }
            table.edges.push_back({top.x, top.y, bottom.y, dx_dy, b.y > a.y ? 1 : -1, g});
        }
    }
}

void sort_edges(EdgeTable& table) {
    std::stable_sort(table.edges.begin(), table.edges.end(), [](const Edge& a, const Edge& b) {
        return detail::total_order_key(a.y_top) < detail::total_order_key(b.y_top);
    });
}

EdgeTable flatten_path(const doc::Path& path, double tolerance) {
    std::vector<FlatSubpath> flat = flatten_subpaths(path, tolerance);
    EdgeTable table;
    table.inverted = path.inverted;
    std::vector<std::vector<Point>> group;
    doc::PathOp op = doc::PathOp::Combine;
    bool first = true;
    for (std::size_t i = 0; i < flat.size(); ++i) {
        const doc::PathOp sub_op = path.subpaths[i].op;
        if (!first && sub_op != doc::PathOp::Join) {
            add_edge_group(table, group, op, path.fill_rule);
            group.clear();
            op = sub_op;
        }
        first = false;
        group.push_back(std::move(flat[i].points));
    }
    if (!first) {
        add_edge_group(table, group, op, path.fill_rule);
    }
    sort_edges(table);
    return table;
}

}  // namespace velmora::vector
