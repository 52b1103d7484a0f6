// Bezier mesh evaluation, exact column splitting and merging, transposition, fitting and point
// inversion.
#include "velmora/geom/bezier_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::geom {
namespace {

struct Lookup {
    std::size_t k;
    double t;
    double p;
};

double clamp_param(double p) {
    return std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
}

// Patch index and local parameter of `p` in a slice list of at least two entries; a parameter
// equal to an interior slice lies at the end of the patch below it.
Lookup lookup(const std::vector<double>& s, double p) {
    p = clamp_param(p);
    const auto first = s.begin() + 1;
    const auto last = s.end() - 1;
    const std::size_t k = static_cast<std::size_t>(std::lower_bound(first, last, p) - first);
    const double width = s[k + 1] - s[k];
    return {k, width > 0.0 ? (p - s[k]) / width : 0.0, p};
}

bool valid_slices(const std::vector<double>& s) {
    if (s.size() < 2 || s.size() > 65 || s.front() != 0.0 || s.back() != 1.0) {
        return false;
    }
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (!(s[i] > s[i - 1])) {
            return false;
        }
    }
    return true;
}

Point lerp(Point a, Point b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

bool well_formed(const BezierMesh& m) {
    return m.us.size() >= 2 && m.vs.size() >= 2 && m.points.size() == m.columns() * m.rows();
}

}  // namespace

bool BezierMesh::is_valid() const {
    if (!valid_slices(us) || !valid_slices(vs)) {
        return false;
    }
    if (points.size() != (3 * us.size() - 2) * (3 * vs.size() - 2)) {
        return false;
    }
    return std::all_of(points.begin(), points.end(),
                       [](Point p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

Point BezierMesh::eval(double u, double v) const {
    if (us.size() < 2 || vs.size() < 2) {
        return {};
    }
    const Lookup lu = lookup(us, u);
    const Lookup lv = lookup(vs, v);
    const std::size_t c = columns();
    const std::size_t last = (3 * lv.k + 3) * c + 3 * lu.k + 3;
    if (last >= points.size()) {
        return {};
    }
    double wu[4], wv[4];
    bernstein(lu.t, wu);
    bernstein(lv.t, wv);
    double x = 0.0, y = 0.0;
    for (int j = 0; j < 4; ++j) {
        const Point* row = &points[(3 * lv.k + j) * c + 3 * lu.k];
        for (int i = 0; i < 4; ++i) {
            const double w = wv[j] * wu[i];
            x += w * row[i].x;
            y += w * row[i].y;
        }
    }
    return {x, y};
}

bool BezierMesh::split_u(double u) {
    if (us.size() < 2 || !well_formed(*this)) {
        return false;
    }
    const Lookup l = lookup(us, u);
    if (!(l.t >= 0.01 && l.t <= 0.99)) {
        return false;
    }
    const std::size_t c = columns(), r = rows(), nc = c + 3, k0 = 3 * l.k;
    std::vector<Point> out;
    out.reserve(nc * r);
    const double t = l.t;
    for (std::size_t row = 0; row < r; ++row) {
        const Point* p = &points[row * c];
        out.insert(out.end(), p, p + k0);
        const Point p0 = p[k0], p1 = p[k0 + 1], p2 = p[k0 + 2], p3 = p[k0 + 3];
        const Point q01 = lerp(p0, p1, t), q12 = lerp(p1, p2, t), q23 = lerp(p2, p3, t);
        const Point r0 = lerp(q01, q12, t), r1 = lerp(q12, q23, t), s = lerp(r0, r1, t);
        for (Point q : {p0, q01, r0, s, r1, q23, p3}) {
            out.push_back(q);
        }
        out.insert(out.end(), p + k0 + 4, p + c);
    }
    points = std::move(out);
    us.insert(us.begin() + static_cast<std::ptrdiff_t>(l.k) + 1, l.p);
    return true;
}

bool BezierMesh::remove_u_slice(std::size_t a) {
    if (us.size() < 3 || a == 0 || a >= us.size() - 1 || !well_formed(*this)) {
        return false;
    }
    const double e = (us[a] - us[a - 1]) / (us[a + 1] - us[a - 1]);
    const double f = 1.0 - e;
    const std::size_t c = columns(), r = rows();
    std::vector<Point> out;
    out.reserve((c - 3) * r);
    for (std::size_t row = 0; row < r; ++row) {
        const Point* p = &points[row * c];
        const Point w = p[3 * (a - 1)], pa = p[3 * a - 2], pb = p[3 * a + 2], d = p[3 * a + 3];
        out.insert(out.end(), p, p + 3 * (a - 1));
        out.push_back(w);
        out.push_back({(pa.x - f * w.x) / e, (pa.y - f * w.y) / e});
        out.push_back({(pb.x - e * d.x) / f, (pb.y - e * d.y) / f});
        out.push_back(d);
        out.insert(out.end(), p + 3 * a + 4, p + c);
    }
    points = std::move(out);
    us.erase(us.begin() + static_cast<std::ptrdiff_t>(a));
    return true;
}

void BezierMesh::transpose() {
    const std::size_t c = columns(), r = rows();
    if (points.size() == c * r) {
        std::vector<Point> out(points.size());
        for (std::size_t row = 0; row < r; ++row) {
            for (std::size_t col = 0; col < c; ++col) {
                out[col * r + row] = points[row * c + col];
            }
        }
        points = std::move(out);
    }
    std::swap(us, vs);
}

BezierMesh BezierMesh::fit(const Mapping& f, const std::vector<double>& us,
                           const std::vector<double>& vs) {
    // Inverse of the Bernstein matrix sampled at t = 0, 1/3, 2/3, 1.
    static constexpr double kM[4][4] = {{1.0, 0.0, 0.0, 0.0},
                                        {-5.0 / 6.0, 3.0, -1.5, 1.0 / 3.0},
                                        {1.0 / 3.0, -1.5, 3.0, -5.0 / 6.0},
                                        {0.0, 0.0, 0.0, 1.0}};
    BezierMesh m{us, vs, {}};
    if (us.size() < 2 || vs.size() < 2) {
        return m;
    }
    const std::size_t c = m.columns();
    m.points.assign(c * m.rows(), Point{});
    for (std::size_t cv = 0; cv + 1 < vs.size(); ++cv) {
        for (std::size_t cu = 0; cu + 1 < us.size(); ++cu) {
            Point s[4][4];
            for (int i = 0; i < 4; ++i) {
                const double v = vs[cv] + (vs[cv + 1] - vs[cv]) * i / 3.0;
                for (int j = 0; j < 4; ++j) {
                    s[i][j] = f(us[cu] + j * (us[cu + 1] - us[cu]) / 3.0, v);
                }
            }
            Point t[4][4];  // M·S
            for (int i = 0; i < 4; ++i) {
                for (int j = 0; j < 4; ++j) {
                    double x = 0.0, y = 0.0;
                    for (int k = 0; k < 4; ++k) {
                        x += kM[i][k] * s[k][j].x;
                        y += kM[i][k] * s[k][j].y;
                    }
                    t[i][j] = {x, y};
                }
            }
            for (int i = 0; i < 4; ++i) {  // (M·S)·Mᵀ
                for (int j = 0; j < 4; ++j) {
                    double x = 0.0, y = 0.0;
                    for (int k = 0; k < 4; ++k) {
                        x += t[i][k].x * kM[j][k];
                        y += t[i][k].y * kM[j][k];
                    }
                    m.points[(3 * cv + i) * c + 3 * cu + j] = {x, y};
                }
            }
        }
    }
    return m;
}

BezierMesh BezierMesh::identity(Point p0, Point p1, std::uint32_t cols, std::uint32_t rows) {
    auto slices = [](std::uint32_t n) {
        n = std::clamp<std::uint32_t>(n, 1, 64);
        std::vector<double> s;
        for (std::uint32_t i = 0; i < n; ++i) {
            s.push_back(static_cast<double>(i) / n);
        }
        s.push_back(1.0);
        return s;
    };
    const Mapping rect = [p0, p1](double u, double v) {
        return Point{p0.x + (p1.x - p0.x) * u, p0.y + (p1.y - p0.y) * v};
    };
    return fit(rect, slices(cols), slices(rows));
}

Point BezierMesh::invert_point(Point target) const {
    double bu = 0.5, bv = 0.5, best = std::numeric_limits<double>::max();
    for (int r = 0; r <= 48; ++r) {
        for (int c = 0; c <= 48; ++c) {
            const Point p = eval(c / 48.0, r / 48.0);
            const double d =
                (p.x - target.x) * (p.x - target.x) + (p.y - target.y) * (p.y - target.y);
            if (d < best) {
                best = d;
                bu = c / 48.0;
                bv = r / 48.0;
            }
        }
    }
    constexpr double kH = 1e-5;
    for (int round = 0; round < 12; ++round) {
        const Point p0 = eval(bu, bv), pu = eval(bu + kH, bv), pv = eval(bu, bv + kH);
        const double xu = (pu.x - p0.x) / kH, yu = (pu.y - p0.y) / kH;
        const double xv = (pv.x - p0.x) / kH, yv = (pv.y - p0.y) / kH;
        const double det = xu * yv - xv * yu;
        if (!(std::abs(det) >= 1e-12)) {
            break;
        }
        const double ex = target.x - p0.x, ey = target.y - p0.y;
        bu = clamp_param(bu + (yv * ex - xv * ey) / det);
        bv = clamp_param(bv + (xu * ey - yu * ex) / det);
    }
    return {bu, bv};
}

}  // namespace velmora::geom
