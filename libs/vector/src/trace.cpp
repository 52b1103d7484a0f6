// Coverage tracing: marching squares, corner detection and least-squares cubic fitting.
#include "velmora/vector/trace.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

namespace velmora::vector {
namespace {

using Cubic = std::array<Point, 4>;

// ---------------------------------------------------------------------------------------------
// Contours
// ---------------------------------------------------------------------------------------------

struct EdgeKey {
    std::int64_t x;
    std::int64_t y;
    std::uint8_t vertical;
    friend bool operator==(const EdgeKey&, const EdgeKey&) = default;
    friend bool operator<(const EdgeKey& a, const EdgeKey& b) {
        if (a.y != b.y) {
            return a.y < b.y;
        }
        if (a.x != b.x) {
            return a.x < b.x;
        }
        return a.vertical < b.vertical;
    }
};

struct EdgeKeyHash {
    std::size_t operator()(const EdgeKey& k) const {
        std::uint64_t h = static_cast<std::uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint64_t>(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
        return static_cast<std::size_t>(h ^ k.vertical);
    }
};

struct Plane {
    const float* values;
    std::int64_t width;
    std::int64_t height;
    float outside;
    Rect rect;

    float at(std::int64_t c, std::int64_t r) const {
        if (c < 0 || r < 0 || c >= width || r >= height) {
            return outside;
        }
        const float v = values[r * width + c];
        return std::isfinite(v) ? v : 0.0f;
    }
};

Point crossing_point(const Plane& p, const EdgeKey& e) {
    const std::int64_t bx = e.vertical ? e.x : e.x + 1, by = e.vertical ? e.y + 1 : e.y;
    const float a = p.at(e.x, e.y), b = p.at(bx, by);
    float tf = std::abs(b - a) > 1e-9f ? (0.5f - a) / (b - a) : 0.5f;
    if (!std::isfinite(tf)) {
        tf = 0.5f;
    }
    const double t = std::clamp(static_cast<double>(tf), 0.0, 1.0);
    return {static_cast<double>(p.rect.x0) + static_cast<double>(e.x) + 0.5 +
                static_cast<double>(bx - e.x) * t,
            static_cast<double>(p.rect.y0) + static_cast<double>(e.y) + 0.5 +
                static_cast<double>(by - e.y) * t};
}

using EdgeMap = std::unordered_map<EdgeKey, EdgeKey, EdgeKeyHash>;

void enter_cell(const Plane& p, std::int64_t c, std::int64_t r, EdgeMap& map) {
    const float tl = p.at(c, r), tr = p.at(c + 1, r), br = p.at(c + 1, r + 1), bl = p.at(c, r + 1);
    const int code =
        (tl >= 0.5f ? 1 : 0) | (tr >= 0.5f ? 2 : 0) | (br >= 0.5f ? 4 : 0) | (bl >= 0.5f ? 8 : 0);
    if (code == 0 || code == 15) {
        return;
    }
    const EdgeKey top{c, r, 0}, bottom{c, r + 1, 0}, left{c, r, 1}, right{c + 1, r, 1};
    const bool centre = (tl + tr + br + bl) * 0.25f >= 0.5f;
    auto seg = [&](const EdgeKey& from, const EdgeKey& to) { map[from] = to; };
    switch (code) {
        case 1:
            seg(left, top);
            break;
        case 2:
            seg(top, right);
            break;
        case 3:
            seg(left, right);
            break;
        case 4:
            seg(right, bottom);
            break;
        case 5:
            if (centre) {
                seg(left, bottom);
                seg(right, top);
            } else {
                seg(left, top);
                seg(right, bottom);
            }
            break;
        case 6:
            seg(top, bottom);
            break;
        case 7:
            seg(left, bottom);
            break;
        case 8:
            seg(bottom, left);
            break;
        case 9:
            seg(bottom, top);
            break;
        case 10:
            if (centre) {
                seg(top, left);
                seg(bottom, right);
            } else {
                seg(top, right);
                seg(bottom, left);
            }
            break;
        case 11:
            seg(bottom, right);
            break;
        case 12:
            seg(right, left);
            break;
        case 13:
            seg(right, top);
            break;
        default:
            seg(top, left);
            break;  // 14
    }
}

// ---------------------------------------------------------------------------------------------
// Curve fitting
// ---------------------------------------------------------------------------------------------

Point sub(Point a, Point b) {
    return {a.x - b.x, a.y - b.y};
}
Point add(Point a, Point b) {
    return {a.x + b.x, a.y + b.y};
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
Point unit(Point v) {
    const double l = norm(v);
    return l > 1e-12 ? Point{v.x / l, v.y / l} : Point{};
}

Point bezier(const Cubic& q, double u) {
    const double s = 1 - u;
    const double b0 = s * s * s, b1 = 3 * u * s * s, b2 = 3 * u * u * s, b3 = u * u * u;
    return {b0 * q[0].x + b1 * q[1].x + b2 * q[2].x + b3 * q[3].x,
            b0 * q[0].y + b1 * q[1].y + b2 * q[2].y + b3 * q[3].y};
}

using Run = std::vector<Point>;

Cubic least_squares_cubic(const Run& d, const std::vector<double>& u, Point t1, Point t2) {
    const Point first = d.front(), last = d.back();
    double c11 = 0, c12 = 0, c22 = 0, x1 = 0, x2 = 0;
    for (std::size_t i = 0; i < d.size(); ++i) {
        const double t = u[i], s = 1 - t;
        const double b0 = s * s * s, b1 = 3 * t * s * s, b2 = 3 * t * t * s, b3 = t * t * t;
        const Point a1 = mul(t1, b1), a2 = mul(t2, b2);
        const Point r = sub(d[i], add(mul(first, b0 + b1), mul(last, b2 + b3)));
        c11 += dot(a1, a1);
        c12 += dot(a1, a2);
        c22 += dot(a2, a2);
        x1 += dot(a1, r);
        x2 += dot(a2, r);
    }
    const double det = c11 * c22 - c12 * c12;
    double al1 = 0, al2 = 0;
    if (std::abs(det) > 1e-12) {
        al1 = (x1 * c22 - x2 * c12) / det;
        al2 = (c11 * x2 - c12 * x1) / det;
    }
    const double l = norm(sub(last, first));
    if (al1 < 1e-6 * l || al2 < 1e-6 * l) {
        al1 = al2 = l / 3;
    }
    return {first, add(first, mul(t1, al1)), add(last, mul(t2, al2)), last};
}

struct FitError {
    std::size_t split;
    double largest;
};

FitError max_fit_error(const Run& d, const std::vector<double>& u, const Cubic& q) {
    const std::size_t m = d.size();
    if (m < 3) {
        return {m / 2, 0.0};
    }
    FitError e{m / 2, 0.0};
    for (std::size_t i = 1; i + 1 < m; ++i) {
        const Point diff = sub(bezier(q, u[i]), d[i]);
        const double d2 = dot(diff, diff);
        if (d2 >= e.largest) {
            e = {i, d2};
        }
    }
    return e;
}

void reparameterize(const Run& d, std::vector<double>& u, const Cubic& q) {
    for (std::size_t i = 0; i < d.size(); ++i) {
        const double t = u[i], s = 1 - t;
        const Point d1 = mul(add(add(mul(sub(q[1], q[0]), s * s), mul(sub(q[2], q[1]), 2 * t * s)),
                                 mul(sub(q[3], q[2]), t * t)),
                             3);
        const Point d2 = mul(add(mul(add(sub(q[2], mul(q[1], 2)), q[0]), s),
                                 mul(add(sub(q[3], mul(q[2], 2)), q[1]), t)),
                             6);
        const Point diff = sub(bezier(q, t), d[i]);
        const double den = dot(d1, d1) + dot(diff, d2);
        if (std::abs(den) < 1e-12) {
            continue;
        }
        u[i] = std::clamp(t - dot(diff, d1) / den, 0.0, 1.0);
    }
}

void fit_cubic(const Run& d, Point t1, Point t2, double e, int depth, std::vector<Cubic>& out) {
    const std::size_t m = d.size();
    if (m < 2) {
        return;
    }
    if (m == 2 || depth > 40) {
        const double s = norm(sub(d.back(), d.front())) / 3;
        out.push_back({d.front(), add(d.front(), mul(t1, s)), add(d.back(), mul(t2, s)), d.back()});
        return;
    }
    std::vector<double> u(m, 0.0);
    for (std::size_t i = 1; i < m; ++i) {
        u[i] = u[i - 1] + norm(sub(d[i], d[i - 1]));
    }
    if (u.back() > 0) {
        const double total = u.back();
        for (double& v : u) {
            v /= total;
        }
    }
    Cubic q = least_squares_cubic(d, u, t1, t2);
    FitError err = max_fit_error(d, u, q);
    if (err.largest < e) {
        out.push_back(q);
        return;
    }
    if (err.largest < 16 * e) {
        for (int it = 0; it < 6; ++it) {
            reparameterize(d, u, q);
            q = least_squares_cubic(d, u, t1, t2);
            err = max_fit_error(d, u, q);
            if (err.largest < e) {
                out.push_back(q);
                return;
            }
        }
    }
    const std::size_t k = std::clamp<std::size_t>(err.split, 1, m - 2);
    Point c = unit(sub(d[k - 1], d[k + 1]));
    if (norm(c) < 0.5) {
        c = unit(sub(d[k - 1], d[k]));
    }
    fit_cubic(Run(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(k) + 1), t1, c, e, depth + 1,
              out);
    fit_cubic(Run(d.begin() + static_cast<std::ptrdiff_t>(k), d.end()), mul(c, -1), t2, e,
              depth + 1, out);
}

std::vector<bool> find_corners(const std::vector<Point>& p, const std::vector<double>& cosv) {
    const std::size_t n = p.size(), reach = std::min<std::size_t>(n, 256);
    std::size_t budget = std::max<std::size_t>(64 * n, 1024);
    std::vector<bool> corner(n, false);
    auto walk = [&](std::size_t j, bool forward) {
        double walked = 0;
        std::size_t k = j;
        for (std::size_t steps = 0; walked < 1.5 && steps < reach && budget > 0; ++steps) {
            --budget;
            const std::size_t next = forward ? (k + 1) % n : (k + n - 1) % n;
            const double l = norm(sub(p[next], p[k]));
            if (!std::isfinite(l)) {
                break;
            }
            walked += l;
            k = next;
            if (k == j) {
                break;
            }
            if (forward ? cosv[k] < cosv[j] : cosv[k] <= cosv[j]) {
                return false;
            }
        }
        return true;
    };
    for (std::size_t j = 0; j < n; ++j) {
        if (cosv[j] > 0.5) {
            continue;
        }
        if (budget == 0) {
            break;
        }
        corner[j] = walk(j, true) && walk(j, false);
    }
    return corner;
}

}  // namespace

Point point_at_arc_length(const std::vector<Point>& c, std::size_t i, double d, bool forward) {
    const std::size_t n = c.size();
    if (n == 0) {
        return {};
    }
    double walked = 0;
    std::size_t cur = i % n;
    for (std::size_t step = 0; step < std::min<std::size_t>(n, 256); ++step) {
        const std::size_t next = forward ? (cur + 1) % n : (cur + n - 1) % n;
        const Point p = c[cur], q = c[next];
        const double l = norm(sub(q, p));
        if (!std::isfinite(l)) {
            return p;
        }
        if (d <= walked + l) {
            return add(p, mul(sub(q, p), (d - walked) / std::max(l, 1e-12)));
        }
        walked += l;
        cur = next;
    }
    return c[cur];
}

std::vector<std::vector<Point>> extract_contours(const float* plane, std::size_t len,
                                                 const Rect& rect, float outside) {
    std::vector<std::vector<Point>> contours;
    const std::int64_t w = rect.width(), h = rect.height();
    if (rect.is_empty() || plane == nullptr ||
        len / static_cast<std::size_t>(w) < static_cast<std::size_t>(h)) {
        return contours;
    }
    const Plane p{plane, w, h, std::isfinite(outside) ? outside : 0.0f, rect};
    EdgeMap map;
    for (std::int64_t r = -1; r < h; ++r) {
        for (std::int64_t c = -1; c < w; ++c) {
            enter_cell(p, c, r, map);
        }
    }
    std::vector<EdgeKey> keys;
    keys.reserve(map.size());
    for (const auto& [k, v] : map) {
        keys.push_back(k);
    }
    std::sort(keys.begin(), keys.end());
    for (const EdgeKey& start : keys) {
        if (!map.contains(start)) {
            continue;
        }
        std::vector<Point> pts;
        EdgeKey cur = start;
        for (;;) {
            const auto it = map.find(cur);
            const EdgeKey next = it->second;
            map.erase(it);
            pts.push_back(crossing_point(p, cur));
            if (next == start || !map.contains(next)) {
                break;
            }
            cur = next;
        }
        std::vector<Point> kept;
        for (Point q : pts) {
            if (!kept.empty() && std::abs(q.x - kept.back().x) < 1e-9 &&
                std::abs(q.y - kept.back().y) < 1e-9) {
                continue;
            }
            kept.push_back(q);
        }
        if (kept.size() > 2) {
            contours.push_back(std::move(kept));
        }
    }
    return contours;
}

doc::Subpath fit_closed_contour(const std::vector<Point>& p, double error, double reach) {
    doc::Subpath out;
    out.closed = true;
    const std::size_t n = p.size();
    if (n < 3 || !std::all_of(p.begin(), p.end(),
                              [](Point q) { return std::isfinite(q.x) && std::isfinite(q.y); })) {
        return out;
    }
    std::vector<double> cosv(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Point b = point_at_arc_length(p, i, reach, false);
        const Point a = point_at_arc_length(p, i, reach, true);
        cosv[i] = dot(unit(sub(p[i], b)), unit(sub(a, p[i])));
    }
    const std::vector<bool> is_corner = find_corners(p, cosv);
    std::vector<std::size_t> corners;
    for (std::size_t i = 0; i < n; ++i) {
        if (is_corner[i]) {
            corners.push_back(i);
        }
    }
    const double e = error * error;
    std::vector<Cubic> segs;
    std::vector<bool> starts_at_corner;
    if (corners.empty()) {
        Run run(p.begin(), p.end());
        run.push_back(p[0]);
        const Point t = unit(sub(p[1], p[n - 1]));
        fit_cubic(run, t, mul(t, -1), e, 0, segs);
        starts_at_corner.assign(segs.size(), false);
    } else {
        for (std::size_t ci = 0; ci < corners.size(); ++ci) {
            const std::size_t from = corners[ci], to = corners[(ci + 1) % corners.size()];
            Run run{p[from]};
            for (std::size_t k = (from + 1) % n;; k = (k + 1) % n) {
                run.push_back(p[k]);
                if (k == to) {
                    break;
                }
            }
            const std::size_t m = run.size();
            const std::size_t before = segs.size();
            fit_cubic(run, unit(sub(run[1], run[0])), unit(sub(run[m - 2], run[m - 1])), e, 0,
                      segs);
            for (std::size_t s = before; s < segs.size(); ++s) {
                starts_at_corner.push_back(s == before);
            }
        }
    }
    for (std::size_t s = 0; s < segs.size(); ++s) {
        const Cubic& prev = segs[(s + segs.size() - 1) % segs.size()];
        out.knots.push_back({segs[s][0], prev[2], segs[s][1], !starts_at_corner[s]});
    }
    return out;
}

doc::Path trace_coverage_to_path(const float* plane, std::size_t len, const Rect& rect,
                                 float outside, double tolerance) {
    doc::Path path;
    // A tolerance that is not a number fits at the finest error rather than never converging.
    const double e = std::isfinite(tolerance) ? std::max(tolerance * 0.5, 0.05) : 0.05;
    for (const auto& contour : extract_contours(plane, len, rect, outside)) {
        doc::Subpath s = fit_closed_contour(contour, e, 1.5);
        s.op = path.subpaths.empty() ? doc::PathOp::Combine : doc::PathOp::Exclude;
        path.subpaths.push_back(std::move(s));
    }
    return path;
}

}  // namespace velmora::vector
