// Warp styles: names, envelopes of the parametric styles, the cylinder mesh, point mapping,
// identity test and conversion to a mesh.
#include "velmora/geom/warp.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "warp_data.hpp"

namespace velmora::geom {
namespace {

using Grid = std::array<std::array<Point, 4>, 4>;

constexpr std::string_view kNames[kWarpStyleCount] = {
    "none",  "custom",     "arc",        "arcLower", "arcUpper", "arch",
    "bulge", "shellLower", "shellUpper", "flag",     "wave",     "fish",
    "rise",  "fisheye",    "inflate",    "squeeze",  "twist",    "cylinder"};
constexpr std::string_view kPsdNames[kWarpStyleCount] = {
    "warpNone",    "warpCustom", "warpArc",        "warpArcLower",   "warpArcUpper",
    "warpArch",    "warpBulge",  "warpShellLower", "warpShellUpper", "warpFlag",
    "warpWave",    "warpFish",   "warpRise",       "warpFisheye",    "warpInflate",
    "warpSqueeze", "warpTwist",  "warpCylinder"};

Grid identity_grid() {
    Grid g{};
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            g[j][i] = {i / 3.0, j / 3.0};
        }
    }
    return g;
}

double amount(double percent) {
    return std::isfinite(percent) ? std::clamp(percent / 100.0, -1.0, 1.0) : 0.0;
}

// Handle quantities of the arc styles for bend k and aspect m.
struct ArcParams {
    double lc = 1.0 / 3.0;
    double ls = 0.0;
};

ArcParams arc_params(double k, double m) {
    if (std::abs(k) < 1e-9) {
        return {};
    }
    const double theta = std::abs(k) * std::numbers::pi, alpha = theta / 2.0;
    const double r = 0.5 / std::sin(alpha), l = (4.0 / 3.0) * std::tan(theta / 4.0) * r;
    const double s = k > 0 ? 1.0 : -1.0;
    return {l * std::cos(alpha), s * l * std::sin(alpha) / m};
}

// Rows of concentric circular arcs; the bottom row passes through the bottom corners for k > 0,
// the top row through the top corners for k < 0.
Grid arc_grid(double k, double m) {
    Grid g = identity_grid();
    if (std::abs(k) < 1e-9) {
        return g;
    }
    const double theta = std::abs(k) * std::numbers::pi, alpha = theta / 2.0;
    const double big_r = 0.5 / std::sin(alpha), c = (4.0 / 3.0) * std::tan(theta / 4.0);
    const double s = k > 0 ? 1.0 : -1.0, ca = std::cos(alpha), sa = std::sin(alpha);
    for (int j = 0; j < 4; ++j) {
        double r, cy;
        if (k > 0) {
            cy = m + big_r * ca;
            r = big_r + (3 - j) * m / 3.0;
        } else {
            cy = -big_r * ca;
            r = big_r + j * m / 3.0;
        }
        auto at = [&](double phi) {
            const double y = k > 0 ? cy - r * std::cos(phi) : cy + r * std::cos(phi);
            return Point{0.5 + r * std::sin(phi), y};
        };
        const Point p0 = at(-alpha), p3 = at(alpha);
        const Point p1{p0.x + c * r * ca, p0.y - c * r * s * sa};
        const Point p2{p3.x - c * r * ca, p3.y - c * r * s * sa};
        g[j] = {p0, p1, p2, p3};
    }
    for (auto& row : g) {
        for (Point& p : row) {
            p.y /= m;
        }
    }
    return g;
}

void interpolate_middle_rows(Grid& g) {
    for (int j = 1; j <= 2; ++j) {
        for (int i = 0; i < 4; ++i) {
            g[j][i] = {g[0][i].x + (j / 3.0) * (g[3][i].x - g[0][i].x),
                       g[0][i].y + (j / 3.0) * (g[3][i].y - g[0][i].y)};
        }
    }
}

std::array<Point, 4> lower_row(ArcParams a) {
    return {{{0, 1}, {a.lc, 1 + a.ls}, {1 - a.lc, 1 + a.ls}, {1, 1}}};
}
std::array<Point, 4> upper_row(ArcParams a) {
    return {{{0, 0}, {a.lc, -a.ls}, {1 - a.lc, -a.ls}, {1, 0}}};
}

void inflate_y(Grid& g, double k) {
    g[0][1].y = g[0][2].y = -k / 3.0;
    g[3][1].y = g[3][2].y = 1.0 + k / 3.0;
    g[1][1].y = g[1][2].y = 1.0 / 3.0 - k / 9.0;
    g[2][1].y = g[2][2].y = 2.0 / 3.0 + k / 9.0;
}

void twist(Grid& g, double k) {
    const double a = std::abs(k), t = 1.0 / 3.0, tt = 2.0 / 3.0;
    if (k >= 0) {
        g[1][1] = {t + a, t};
        g[1][2] = {tt, t + a};
        g[2][1] = {t, tt - a};
        g[2][2] = {tt - a, tt};
    } else {
        g[1][1] = {t, t + a};
        g[1][2] = {tt - a, t};
        g[2][1] = {t + a, tt};
        g[2][2] = {tt, tt - a};
    }
}

void fish(Grid& g, double k) {
    g[0][1].y = -2 * k;
    g[0][2].y = 2 * k;
    g[1][1].y = 1.0 / 3 - 2 * k / 3;
    g[1][2].y = 1.0 / 3 + 2 * k / 3;
    g[2][1].y = 2.0 / 3 + 2 * k / 3;
    g[2][2].y = 2.0 / 3 - 2 * k / 3;
    g[3][1].y = 1 + 2 * k;
    g[3][2].y = 1 - 2 * k;
}

// The style's grid before distortion, for bend k and aspect m.
Grid base_grid(WarpStyle style, double k, double m) {
    Grid g = identity_grid();
    const ArcParams a = arc_params(k, m);
    switch (style) {
        case WarpStyle::Arc:
            return arc_grid(k, m);
        case WarpStyle::ArcLower:
            g[3] = lower_row(a);
            interpolate_middle_rows(g);
            break;
        case WarpStyle::ArcUpper:
            g[0] = upper_row(a);
            interpolate_middle_rows(g);
            break;
        case WarpStyle::Arch:
            for (int j = 0; j < 4; ++j) {
                g[j] = {{{0, j / 3.0},
                         {a.lc, j / 3.0 - a.ls},
                         {1 - a.lc, j / 3.0 - a.ls},
                         {1, j / 3.0}}};
            }
            break;
        case WarpStyle::Bulge:
            g[0] = upper_row(a);
            g[3] = lower_row(a);
            interpolate_middle_rows(g);
            break;
        case WarpStyle::ShellLower: {
            const Grid arc = arc_grid(-k, m);
            g[3] = arc[3];
            g[2][0] = arc[2][0];
            g[2][3] = arc[2][3];
            break;
        }
        case WarpStyle::ShellUpper: {
            const Grid arc = arc_grid(k, m);
            g[0] = arc[0];
            g[1][0] = arc[1][0];
            g[1][3] = arc[1][3];
            break;
        }
        case WarpStyle::Flag:
            for (int j = 0; j < 4; ++j) {
                g[j][1].y = j / 3.0 - 2 * k;
                g[j][2].y = j / 3.0 + 2 * k;
            }
            break;
        case WarpStyle::Wave:
            g[1][1].y = 1.0 / 3 + 4 * k / 3;
            g[1][2].y = 1.0 / 3 - 4 * k / 3;
            g[2][1].y = 2.0 / 3 + 4 * k / 3;
            g[2][2].y = 2.0 / 3 - 4 * k / 3;
            break;
        case WarpStyle::Fish:
            fish(g, k);
            break;
        case WarpStyle::Rise:
            for (int j = 0; j < 4; ++j) {
                g[j][0].y = g[j][1].y = j / 3.0 + 2 * k;
            }
            break;
        case WarpStyle::Fisheye: {
            const double e = 2 * k / 3;
            g[1][1] = {1.0 / 3 - e, 1.0 / 3 - e};
            g[1][2] = {2.0 / 3 + e, 1.0 / 3 - e};
            g[2][1] = {1.0 / 3 - e, 2.0 / 3 + e};
            g[2][2] = {2.0 / 3 + e, 2.0 / 3 + e};
            break;
        }
        case WarpStyle::Inflate:
            inflate_y(g, k);
            g[1][0].x = g[2][0].x = -k / 3;
            g[1][3].x = g[2][3].x = 1 + k / 3;
            g[1][1].x = g[2][1].x = 1.0 / 3 - k / 9;
            g[1][2].x = g[2][2].x = 2.0 / 3 + k / 9;
            break;
        case WarpStyle::Squeeze:
            inflate_y(g, k);
            g[1][0].x = g[2][0].x = k / 3;
            g[1][3].x = g[2][3].x = 1 - k / 3;
            g[1][1].x = g[2][1].x = 1.0 / 3 + k / 9;
            g[1][2].x = g[2][2].x = 2.0 / 3 - k / 9;
            break;
        case WarpStyle::Twist:
            twist(g, k);
            break;
        case WarpStyle::None:
        case WarpStyle::Custom:
        case WarpStyle::Cylinder:
            break;
    }
    return g;
}

void distort_row_ends(Grid& g, double d) {
    const Point c0{(g[0][0].x + g[0][3].x) / 2, (g[0][0].y + g[0][3].y) / 2};
    const Point c3{(g[3][0].x + g[3][3].x) / 2, (g[3][0].y + g[3][3].y) / 2};
    for (int i = 0; i < 4; ++i) {
        const Point d0{c0.x + (1 - d) * (g[0][i].x - c0.x) - g[0][i].x,
                       c0.y + (1 - d) * (g[0][i].y - c0.y) - g[0][i].y};
        const Point d3{c3.x + (1 + d) * (g[3][i].x - c3.x) - g[3][i].x,
                       c3.y + (1 + d) * (g[3][i].y - c3.y) - g[3][i].y};
        for (int j = 0; j < 4; ++j) {
            g[j][i].x += d0.x + (j / 3.0) * (d3.x - d0.x);
            g[j][i].y += d0.y + (j / 3.0) * (d3.y - d0.y);
        }
    }
}

void distort_columns(Grid& g, double e) {
    for (int i = 0; i < 4; ++i) {
        const Point c{(g[0][i].x + g[3][i].x) / 2, (g[0][i].y + g[3][i].y) / 2};
        const double f = 1 + e * (2 * (i / 3.0) - 1);
        for (int j = 0; j < 4; ++j) {
            g[j][i] = {c.x + f * (g[j][i].x - c.x), c.y + f * (g[j][i].y - c.y)};
        }
    }
}

bool parametric(WarpStyle s) {
    const auto i = static_cast<int>(s);
    return i >= 2 && i <= 16;
}

bool has_mesh_style(WarpStyle s) {
    return s == WarpStyle::Custom || s == WarpStyle::Cylinder;
}

}  // namespace

std::string_view name(WarpStyle s) {
    return kNames[static_cast<std::size_t>(s)];
}
std::string_view psd_name(WarpStyle s) {
    return kPsdNames[static_cast<std::size_t>(s)];
}

std::optional<WarpStyle> parse_warp_style(std::string_view text) {
    std::string key;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto ch = static_cast<unsigned char>(text[i]);
        // ASCII white space plus the multi-byte Unicode spaces (U+0085, U+00A0, U+1680,
        // U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
        if (ch == ' ' || (ch >= 0x09 && ch <= 0x0d)) {
            continue;
        }
        const std::string_view rest = text.substr(i);
        std::size_t skip = 0;
        if (rest.starts_with("\xc2\x85") || rest.starts_with("\xc2\xa0")) {
            skip = 2;
        } else if (rest.starts_with("\xe1\x9a\x80") || rest.starts_with("\xe3\x80\x80") ||
                   rest.starts_with("\xe2\x80\xa8") || rest.starts_with("\xe2\x80\xa9") ||
                   rest.starts_with("\xe2\x80\xaf") || rest.starts_with("\xe2\x81\x9f") ||
                   (rest.size() >= 3 && rest.starts_with("\xe2\x80") &&
                    static_cast<unsigned char>(rest[2]) >= 0x80 &&
                    static_cast<unsigned char>(rest[2]) <= 0x8a)) {
            skip = 3;
        }
        if (skip != 0) {
            i += skip - 1;
            continue;
        }
        key.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : text[i]);
    }
    auto lower = [](std::string_view s) {
        std::string out(s);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return out;
    };
    for (std::size_t i = 0; i < kWarpStyleCount; ++i) {
        if (lower(kNames[i]) == key || lower(kPsdNames[i]) == key) {
            return static_cast<WarpStyle>(i);
        }
    }
    return std::nullopt;
}

Point WarpEnvelope::map_point(Point p) const {
    const double u = (p.x - origin.x) / size.x, v = (p.y - origin.y) / size.y;
    double wu[4], wv[4];
    bernstein(u, wu);
    bernstein(v, wv);
    double x = 0.0, y = 0.0;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            x += wv[j] * wu[i] * grid[j][i].x;
            y += wv[j] * wu[i] * grid[j][i].y;
        }
    }
    return {origin.x + size.x * x, origin.y + size.y * y};
}

BezierMesh WarpEnvelope::to_mesh() const {
    BezierMesh m{{0.0, 1.0}, {0.0, 1.0}, {}};
    for (const auto& row : grid) {
        for (Point p : row) {
            m.points.push_back({p.x * size.x + origin.x, p.y * size.y + origin.y});
        }
    }
    return m;
}

std::optional<WarpEnvelope> warp_envelope(WarpStyle style, double bend, double h_distort,
                                          double v_distort, bool vertical, const WarpBounds& b) {
    if (!parametric(style)) {
        return std::nullopt;
    }
    const double hw = (b[2] - b[0]) * 0.5, hh = (b[3] - b[1]) * 0.5;
    if (!(hw > 0.0) || !(hh > 0.0)) {
        return std::nullopt;
    }
    const double k = amount(bend), h = amount(h_distort), v = amount(v_distort);
    if (k == 0.0 && h == 0.0 && v == 0.0) {
        return std::nullopt;
    }
    double m = hh / hw;
    double row_ends = v, columns = h;
    if (vertical) {
        m = 1.0 / m;
        row_ends = h;
        columns = v;
    }
    Grid g = base_grid(style, k, m);
    if (row_ends != 0.0) {
        distort_row_ends(g, row_ends);
    }
    if (columns != 0.0) {
        distort_columns(g, columns);
    }
    if (vertical) {
        Grid t{};
        for (int j = 0; j < 4; ++j) {
            for (int i = 0; i < 4; ++i) {
                t[j][i] = {g[i][j].y, g[i][j].x};
            }
        }
        g = t;
    }
    return WarpEnvelope{g, {b[0], b[1]}, {2 * hw, 2 * hh}};
}

std::optional<BezierMesh> cylinder_mesh(const std::vector<double>& values) {
    if (values.size() != 7 ||
        !std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); })) {
        return std::nullopt;
    }
    const double left = values[0], bottom = values[1], right = values[2], top = values[3];
    const double top_depth = values[4], bottom_depth = values[5];
    if (!(right > left)) {
        return std::nullopt;
    }
    const double t = 40.0 * std::clamp(values[6], 0.0, 1.0);
    const int i = std::min(static_cast<int>(std::floor(t)), 39);
    const double f = t - i;
    double col[4];
    for (int c = 0; c < 4; ++c) {
        const double a = detail::kCylinderProfile[i][c], b = detail::kCylinderProfile[i + 1][c];
        col[c] = a + (b - a) * f;
    }
    const double k0 = col[0], cc = col[1], f0 = col[2], f1 = col[3];
    if (!(k0 > 0.0 && k0 < 0.5)) {
        return std::nullopt;
    }
    const double hw = (right - left) * 0.5, cx = (left + right) * 0.5;
    const double xs[13] = {-1, -1, -1, -1, -1, -cc, 0, cc, 1, 1, 1, 1, 1};
    const double hs[13] = {0, 0, 0, 0, f0, f1, 1, f1, f0, 0, 0, 0, 0};
    BezierMesh m{{0.0, k0, 0.5, 1.0 - k0, 1.0}, {0.0, 1.0}, {}};
    for (int j = 0; j < 4; ++j) {
        for (int n = 0; n < 13; ++n) {
            const double yt = top_depth * hw * hs[n] + top;
            const double yb = bottom_depth * hw * hs[n] + bottom;
            const Point p{xs[n] * hw + cx, yt + (j / 3.0) * (yb - yt)};
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
                return std::nullopt;
            }
            m.points.push_back(p);
        }
    }
    return m;
}

std::optional<Warp> Warp::cylinder(const std::vector<double>& values, const WarpBounds& b) {
    auto mesh = cylinder_mesh(values);
    if (!mesh) {
        return std::nullopt;
    }
    Warp w;
    w.style = WarpStyle::Cylinder;
    w.bounds = b;
    w.mesh = std::move(mesh);
    w.values = values;
    return w;
}

Point Warp::map_point(Point p) const {
    if (style == WarpStyle::None) {
        return p;
    }
    if (has_mesh_style(style)) {
        const double w = bounds[2] - bounds[0], h = bounds[3] - bounds[1];
        if (!mesh || !(w > 0.0) || !(h > 0.0)) {
            return p;
        }
        return mesh->eval((p.x - bounds[0]) / w, (p.y - bounds[1]) / h);
    }
    const auto env = warp_envelope(style, bend, h_distort, v_distort, vertical, bounds);
    return env ? env->map_point(p) : p;
}

bool Warp::is_identity() const {
    if (style == WarpStyle::None) {
        return true;
    }
    if (!has_mesh_style(style)) {
        return !warp_envelope(style, bend, h_distort, v_distort, vertical, bounds);
    }
    if (!mesh) {
        return true;
    }
    if (!mesh->is_valid()) {
        return false;
    }
    const std::size_t c = mesh->columns();
    auto expected = [](const std::vector<double>& s, std::size_t index, double lo, double hi) {
        const std::size_t patch = std::min(index / 3, s.size() - 2), q = index - 3 * patch;
        return lo + (hi - lo) * (s[patch] + q * (s[patch + 1] - s[patch]) / 3.0);
    };
    auto near = [](double got, double want) {
        const double tol = std::min(std::max(std::abs(want), 1.0) * 1e-9, 1e-6);
        return std::abs(got - want) <= tol;
    };
    for (std::size_t i = 0; i < mesh->points.size(); ++i) {
        const Point p = mesh->points[i];
        if (!near(p.x, expected(mesh->us, i % c, bounds[0], bounds[2])) ||
            !near(p.y, expected(mesh->vs, i / c, bounds[1], bounds[3]))) {
            return false;
        }
    }
    return true;
}

BezierMesh Warp::to_mesh(std::uint32_t cols, std::uint32_t rows) const {
    cols = std::clamp<std::uint32_t>(cols, 1, 64);
    rows = std::clamp<std::uint32_t>(rows, 1, 64);
    if (has_mesh_style(style) && mesh) {
        return *mesh;
    }
    if (const auto env = warp_envelope(style, bend, h_distort, v_distort, vertical, bounds)) {
        BezierMesh m = env->to_mesh();
        for (std::uint32_t i = 1; i < cols; ++i) {
            m.split_u(static_cast<double>(i) / cols);
        }
        for (std::uint32_t j = 1; j < rows; ++j) {
            m.transpose();
            m.split_u(static_cast<double>(j) / rows);
            m.transpose();
        }
        return m;
    }
    auto slices = [](std::uint32_t n) {
        std::vector<double> s;
        for (std::uint32_t i = 0; i < n; ++i) {
            s.push_back(static_cast<double>(i) / n);
        }
        s.push_back(1.0);
        return s;
    };
    const BezierMesh::Mapping f = [this](double u, double v) {
        return map_point(
            {bounds[0] + (bounds[2] - bounds[0]) * u, bounds[1] + (bounds[3] - bounds[1]) * v});
    };
    return BezierMesh::fit(f, slices(cols), slices(rows));
}

}  // namespace velmora::geom
