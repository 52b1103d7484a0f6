// Path editing steps.
#include "velmora/vector/edit.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace velmora::vector {
namespace {

using doc::Knot;

double dist(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}
Point lerp(Point a, Point b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}
Point add(Point a, Point b) {
    return {a.x + b.x, a.y + b.y};
}

tl::unexpected<std::string> no_knot(KnotRef r) {
    return tl::unexpected(fmt::format("no knot {} in subpath {}", r.knot, r.subpath));
}

tl::expected<Knot*, std::string> find_knot(doc::Path& path, KnotRef r) {
    if (r.subpath >= path.subpaths.size() || r.knot >= path.subpaths[r.subpath].knots.size()) {
        return no_knot(r);
    }
    return &path.subpaths[r.subpath].knots[r.knot];
}

// The end knot index of the segment leaving `r`.
tl::expected<std::size_t, std::string> find_segment(const doc::Path& path, KnotRef r) {
    if (r.subpath >= path.subpaths.size()) {
        return tl::unexpected(fmt::format("no subpath {}", r.subpath));
    }
    const doc::Subpath& s = path.subpaths[r.subpath];
    const std::size_t n = s.knots.size();
    if (r.knot + 1 < n) {
        return r.knot + 1;
    }
    if (r.knot + 1 == n && s.closed && n >= 2) {
        return 0;
    }
    return tl::unexpected(
        fmt::format("no segment leaves knot {} of subpath {}", r.knot, r.subpath));
}

bool straight(const Knot& s, const Knot& e) {
    return dist(s.anchor, s.out_ctrl) < 1e-9 && dist(e.anchor, e.in_ctrl) < 1e-9;
}

// Turns `other` to stay collinear with `moved` through the anchor, keeping its length.
void keep_collinear(const Point anchor, const Point moved, Point& other) {
    const double h = dist(other, anchor);
    const Point v{moved.x - anchor.x, moved.y - anchor.y};
    const double lv = std::hypot(v.x, v.y);
    if (h > 1e-9 && lv > 1e-9) {
        other = {anchor.x - v.x * (h / lv), anchor.y - v.y * (h / lv)};
    }
}

Point unit(Point v) {
    const double l = std::hypot(v.x, v.y);
    return l > 0 ? Point{v.x / l, v.y / l} : Point{};
}

}  // namespace

Point cubic_point(Point p0, Point p1, Point p2, Point p3, double t) {
    const double u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

tl::expected<KnotRef, std::string> add_anchor(doc::Path& path, KnotRef at, double t) {
    if (!std::isfinite(t) || !(t > 0 && t < 1)) {
        return tl::unexpected(std::string("`t` must be strictly between 0 and 1"));
    }
    const auto end = find_segment(path, at);
    if (!end) {
        return tl::unexpected(end.error());
    }
    auto& knots = path.subpaths[at.subpath].knots;
    Knot& s = knots[at.knot];
    Knot& e = knots[*end];
    Knot added;
    if (straight(s, e)) {
        const Point m = cubic_point(s.anchor, s.out_ctrl, e.in_ctrl, e.anchor, t);
        added = Knot::corner(m);
    } else {
        const Point q0 = lerp(s.anchor, s.out_ctrl, t), q1 = lerp(s.out_ctrl, e.in_ctrl, t);
        const Point r1 = lerp(e.in_ctrl, e.anchor, t);
        const Point q2 = lerp(q0, q1, t), r0 = lerp(q1, r1, t), m = lerp(q2, r0, t);
        s.out_ctrl = q0;
        e.in_ctrl = r1;
        added = Knot{m, q2, r0, true};
    }
    knots.insert(knots.begin() + static_cast<std::ptrdiff_t>(at.knot) + 1, added);
    return KnotRef{at.subpath, at.knot + 1};
}

EditResult move_handle(doc::Path& path, KnotRef at, HandleSide side, Point target,
                       bool independent) {
    auto k = find_knot(path, at);
    if (!k) {
        return tl::unexpected(k.error());
    }
    Knot& knot = **k;
    Point& moved = side == HandleSide::In ? knot.in_ctrl : knot.out_ctrl;
    Point& other = side == HandleSide::In ? knot.out_ctrl : knot.in_ctrl;
    moved = target;
    if (independent) {
        knot.smooth = false;
    } else if (knot.smooth) {
        keep_collinear(knot.anchor, moved, other);
    }
    return {};
}

EditResult bend_segment(doc::Path& path, KnotRef at, double t, Point move) {
    const auto end = find_segment(path, at);
    if (!end) {
        return tl::unexpected(end.error());
    }
    auto& knots = path.subpaths[at.subpath].knots;
    Knot& s = knots[at.knot];
    Knot& e = knots[*end];
    if (straight(s, e)) {
        return move_anchors(path, {at, KnotRef{at.subpath, *end}}, move);
    }
    const double w = std::isfinite(t) ? std::clamp(t, 0.05, 0.95) : 0.5, u = 1 - w;
    const double f = 1 / ((w * w + u * u) * 3 * w * u);
    s.out_ctrl = add(s.out_ctrl, {move.x * u * f, move.y * u * f});
    e.in_ctrl = add(e.in_ctrl, {move.x * w * f, move.y * w * f});
    if (s.smooth) {
        keep_collinear(s.anchor, s.out_ctrl, s.in_ctrl);
    }
    if (e.smooth) {
        keep_collinear(e.anchor, e.in_ctrl, e.out_ctrl);
    }
    return {};
}

EditResult move_anchors(doc::Path& path, const std::vector<KnotRef>& refs, Point move) {
    std::vector<KnotRef> sorted = refs;
    std::sort(sorted.begin(), sorted.end(), [](KnotRef a, KnotRef b) {
        return a.subpath != b.subpath ? a.subpath < b.subpath : a.knot < b.knot;
    });
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (KnotRef r : sorted) {
        if (!find_knot(path, r)) {
            return no_knot(r);
        }
    }
    for (KnotRef r : sorted) {
        Knot& k = path.subpaths[r.subpath].knots[r.knot];
        k.anchor = add(k.anchor, move);
        k.in_ctrl = add(k.in_ctrl, move);
        k.out_ctrl = add(k.out_ctrl, move);
    }
    return {};
}

std::vector<CurvatureHandles> curvature_handles(const std::vector<Point>& p,
                                                const std::vector<bool>& corner, bool closed) {
    const std::size_t n = p.size();
    std::vector<CurvatureHandles> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = {p[i], p[i], p[i]};
    }
    if (n <= 2) {
        return out;
    }
    auto smooth = [&](std::size_t i) { return i >= corner.size() || !corner[i]; };
    for (std::size_t i = 0; i < n; ++i) {
        const bool has_both = i == 0 ? closed : (closed || i + 1 < n);
        if (!smooth(i) || !has_both) {
            continue;
        }
        const Point e = p[i], a = p[(i + n - 1) % n], b = p[(i + 1) % n];
        Point d;
        if (dist(b, a) > 1e-9) {
            d = unit({b.x - a.x, b.y - a.y});
        } else if (dist(b, e) > 1e-9) {
            d = unit({b.x - e.x, b.y - e.y});
        } else {
            continue;
        }
        const double li = dist(e, a) / 3, lo = dist(b, e) / 3;
        out[i].in_ctrl = {e.x - d.x * li, e.y - d.y * li};
        out[i].out_ctrl = {e.x + d.x * lo, e.y + d.y * lo};
    }
    if (!closed) {
        const Point v0{out[1].in_ctrl.x - p[0].x, out[1].in_ctrl.y - p[0].y};
        if (smooth(0) && std::hypot(v0.x, v0.y) > 1e-9) {
            const Point d = unit(v0);
            const double l = dist(p[1], p[0]) / 3;
            out[0].out_ctrl = {p[0].x + d.x * l, p[0].y + d.y * l};
        }
        const Point vn{out[n - 2].out_ctrl.x - p[n - 1].x, out[n - 2].out_ctrl.y - p[n - 1].y};
        if (smooth(n - 1) && std::hypot(vn.x, vn.y) > 1e-9) {
            const Point d = unit(vn);
            const double l = dist(p[n - 2], p[n - 1]) / 3;
            out[n - 1].in_ctrl = {p[n - 1].x + d.x * l, p[n - 1].y + d.y * l};
        }
    }
    return out;
}

EditResult move_anchors_curvature(doc::Path& path, const std::vector<KnotRef>& refs, Point move) {
    if (auto r = move_anchors(path, refs, move); !r) {
        return r;
    }
    std::vector<std::size_t> touched;
    for (KnotRef r : refs) {
        touched.push_back(r.subpath);
    }
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (std::size_t si : touched) {
        doc::Subpath& s = path.subpaths[si];
        std::vector<Point> anchors;
        std::vector<bool> corner;
        for (const Knot& k : s.knots) {
            anchors.push_back(k.anchor);
            corner.push_back(!k.smooth);
        }
        const auto handles = curvature_handles(anchors, corner, s.closed);
        for (std::size_t i = 0; i < s.knots.size(); ++i) {
            if (s.knots[i].smooth) {
                s.knots[i].in_ctrl = handles[i].in_ctrl;
                s.knots[i].out_ctrl = handles[i].out_ctrl;
            }
        }
    }
    return {};
}

EditResult convert_point(doc::Path& path, KnotRef at, std::optional<Point> out) {
    auto k = find_knot(path, at);
    if (!k) {
        return tl::unexpected(k.error());
    }
    Knot& knot = **k;
    if (out) {
        knot.out_ctrl = *out;
        knot.in_ctrl = {2 * knot.anchor.x - out->x, 2 * knot.anchor.y - out->y};
        knot.smooth = true;
    } else {
        knot.in_ctrl = knot.out_ctrl = knot.anchor;
        knot.smooth = false;
    }
    return {};
}

EditResult toggle_point_curvature(doc::Path& path, KnotRef at) {
    auto k = find_knot(path, at);
    if (!k) {
        return tl::unexpected(k.error());
    }
    Knot& knot = **k;
    if (knot.smooth) {
        knot = Knot::corner(knot.anchor);
    } else {
        knot.smooth = true;
    }
    return move_anchors_curvature(path, {at}, {0, 0});
}

tl::expected<bool, std::string> delete_anchor(doc::Path& path, KnotRef at) {
    if (auto k = find_knot(path, at); !k) {
        return tl::unexpected(k.error());
    }
    std::size_t total = 0;
    for (const doc::Subpath& s : path.subpaths) {
        total += s.knots.size();
    }
    if (total < 2) {
        return tl::unexpected(
            std::string("can't delete the path's only anchor point; delete the path instead"));
    }
    auto& knots = path.subpaths[at.subpath].knots;
    if (knots.size() >= 2) {
        knots.erase(knots.begin() + static_cast<std::ptrdiff_t>(at.knot));
        return false;
    }
    path.subpaths.erase(path.subpaths.begin() + static_cast<std::ptrdiff_t>(at.subpath));
    return true;
}

}  // namespace velmora::vector
