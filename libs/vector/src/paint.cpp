// Shape paints: preparation of solid and gradient fills, and their colour at a pixel.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "velmora/color/color.hpp"
#include "velmora/vector/shape_render.hpp"

namespace velmora::vector {
namespace {

using Gradient = PaintRender::Gradient;
constexpr double kPi = std::numbers::pi;

std::int32_t saturate_i32(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// Snaps a linear or reflected gradient so that it starts and ends on whole pixels.
void snap(Gradient& g) {
    if (!std::isfinite(g.offset_x) || !std::isfinite(g.offset_y) || !std::isfinite(g.angle) ||
        !std::isfinite(g.scale)) {
        return;
    }
    const Frame& f = g.frame;
    const double sx = std::max(f[2] - f[0], 1.0), sy = std::max(f[3] - f[1], 1.0);
    const double cx = f[0] + sx / 2, cy = f[1] + sy / 2;
    auto extent = [&](double a) {
        const double qx = sx / std::max(std::abs(std::cos(a)), 0.000001);
        const double qy = sy / std::max(std::abs(std::sin(a)), 0.000001);
        return std::max(std::isnan(qy) ? qx : std::min(qx, qy), 1.0);
    };
    const double th = g.angle * kPi / 180;
    const double h = extent(th) * std::max(static_cast<double>(g.scale), 0.001) / 2;
    const double px = cx + g.offset_x * sx, py = cy + g.offset_y * sy;
    const double dx = h * std::cos(th), dy = -h * std::sin(th);
    const double ex = std::floor(px + dx + 0.0001), ey = std::floor(py + dy + 0.0001);
    double ax = px, ay = py, mx = px, my = py;
    if (g.style == doc::GradientStyle::Linear) {
        ax = std::floor(px - dx + 0.0001);
        ay = std::floor(py - dy + 0.0001);
        mx = (ax + ex) / 2;
        my = (ay + ey) / 2;
    }
    const double vx = ex - ax, vy = ey - ay;
    double r = std::hypot(vx, vy);
    if (r < 0.5) {
        return;
    }
    const double phi = std::atan2(-vy, vx);
    if (g.style == doc::GradientStyle::Reflected) {
        r = 2 * r;
    }
    g.offset_x += static_cast<float>((mx - px) / sx);
    g.offset_y += static_cast<float>((my - py) / sy);
    g.angle = static_cast<float>(phi * 180 / kPi);
    g.scale = static_cast<float>(r / extent(phi));
}

double position(const Gradient& g, double x, double y) {
    const double th = g.angle * kPi / 180, s = std::sin(th), c = std::cos(th);
    const double sx = std::max(g.frame[2] - g.frame[0], 1.0);
    const double sy = std::max(g.frame[3] - g.frame[1], 1.0);
    const double dx = x - (g.frame[0] + 0.5 * sx + g.offset_x * sx);
    const double dy = y - (g.frame[1] + 0.5 * sy + g.offset_y * sy);
    const double sc = std::max(static_cast<double>(g.scale), 0.001);
    const double proj = c * dx - s * dy, half = (c - s) * 0.5;
    const double e = std::max(std::min(sx / std::max(std::abs(c), 0.000001),
                                       sy / std::max(std::abs(s), 0.000001)),
                              1.0) *
                     sc;
    const double gl = std::max(std::sqrt((c * sx) * (c * sx) + (s * sy) * (s * sy)), 1.0) * sc;
    double t = 0;
    switch (g.style) {
        case doc::GradientStyle::Linear:
            t = (proj - half) / e + 0.5;
            break;
        case doc::GradientStyle::Radial:
            t = std::hypot(dx, dy) / (0.5 * gl);
            break;
        case doc::GradientStyle::Angle:
            t = std::fmod((th - std::atan2(-dy, dx)) / (2 * kPi), 1.0);
            if (t < 0) {
                t += 1;
            }
            break;
        case doc::GradientStyle::Reflected:
            t = std::abs((proj - half) / (0.5 * e));
            break;
        case doc::GradientStyle::Diamond:
            t = (std::abs(proj) + std::abs(s * dx + c * dy)) / (0.5 * gl);
            break;
    }
    t = std::clamp(t, 0.0, 1.0);  // NaN stays NaN and reads as the first stop below
    return g.reverse ? 1 - t : t;
}

Rgba stop_color(const Gradient& g, float t) {
    const auto& st = g.stops;
    if (st.empty()) {
        return {0, 0, 0, 0};
    }
    auto pack = [](const PaintRender::Stop& s) {
        return Rgba{s.rgb[0], s.rgb[1], s.rgb[2], s.alpha};
    };
    if (!(t > st.front().location)) {
        return pack(st.front());
    }
    const auto it =
        std::lower_bound(st.begin(), st.end(), t,
                         [](const PaintRender::Stop& s, float v) { return s.location < v; });
    if (it == st.end()) {
        return pack(st.back());
    }
    const std::size_t e = static_cast<std::size_t>(it - st.begin());
    const auto& a = st[e - 1];
    const auto& b = st[e];
    float f = b.location > a.location ? (t - a.location) / (b.location - a.location) : 0.0f;
    float m = e - 1 < g.midpoints.size() ? g.midpoints[e - 1] : 0.5f;
    m = std::clamp(m, 0.05f, 0.95f);
    if (!(std::abs(m - 0.5f) < 0.000001f)) {
        f = f <= m ? f * 0.5f / m : (f - m) * 0.5f / (1 - m) + 0.5f;
    }
    const Rgba pa = pack(a), pb = pack(b);
    return {pa[0] + (pb[0] - pa[0]) * f, pa[1] + (pb[1] - pa[1]) * f, pa[2] + (pb[2] - pa[2]) * f,
            pa[3] + (pb[3] - pa[3]) * f};
}

float opacity_at(const Gradient& g, float t) {
    const auto& st = g.opacity_stops;
    if (!(t > st.front().position)) {
        return st.front().opacity;
    }
    const auto it = std::lower_bound(
        st.begin(), st.end(), t, [](const doc::OpacityStop& s, float v) { return s.position < v; });
    if (it == st.end()) {
        return st.back().opacity;
    }
    const auto& a = *(it - 1);
    const auto& b = *it;
    const float f = b.position > a.position ? (t - a.position) / (b.position - a.position) : 0.0f;
    return a.opacity + (b.opacity - a.opacity) * f;
}

void dither(Rgba& c, double x, double y) {
    const auto ix = static_cast<std::uint32_t>(saturate_i32(std::floor(x)));
    const auto iy = static_cast<std::uint32_t>(saturate_i32(std::floor(y)));
    std::uint32_t h = (ix * 2654435761u) ^ (iy * 2246822519u);
    h ^= h >> 15;
    h *= 739982445u;
    h ^= h >> 12;
    const float noise = (static_cast<float>(h & 0xFFFF) / 65535.0f - 0.5f) / 255.0f;
    for (int i = 0; i < 3; ++i) {
        c[i] = std::clamp(c[i] + noise, 0.0f, 1.0f);
    }
}

template <typename T, typename Key>
void sort_by(std::vector<T>& v, Key key) {
    std::stable_sort(v.begin(), v.end(), [&](const T& a, const T& b) {
        const auto ka = std::bit_cast<std::int32_t>(key(a)),
                   kb = std::bit_cast<std::int32_t>(key(b));
        // IEEE total order on floats.
        const auto ta = ka ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(ka >> 31) >> 1);
        const auto tb = kb ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(kb >> 31) >> 1);
        return ta < tb;
    });
}

}  // namespace

Rgba PaintRender::color_at(double x, double y) const {
    if (const auto* s = std::get_if<Solid>(&value)) {
        return {s->rgb[0], s->rgb[1], s->rgb[2], s->alpha};
    }
    const auto* g = std::get_if<Gradient>(&value);
    if (g == nullptr) {
        return {0, 0, 0, 0};
    }
    const auto t = static_cast<float>(position(*g, x, y));
    Rgba c = stop_color(*g, t);
    if (!g->opacity_stops.empty()) {
        c[3] *= opacity_at(*g, t);
    }
    if (g->dither) {
        dither(c, x, y);
    }
    return c;
}

PaintRender prepare_paint(const doc::Fill& fill, const Frame& layer_frame,
                          const Frame& canvas_frame) {
    if (const Color* c = fill.solid()) {
        return {PaintRender::Solid{color::to_rgb(*c), c->alpha}};
    }
    const doc::GradientFill* src = fill.gradient();
    if (src == nullptr) {
        return {PaintRender::Pattern{}};
    }
    Gradient g;
    g.frame = src->align ? layer_frame : canvas_frame;
    for (const doc::ColorStop& s : src->stops) {
        g.stops.push_back({s.position, color::to_rgb(s.color), s.color.alpha});
    }
    sort_by(g.stops, [](const PaintRender::Stop& s) { return s.location; });
    g.opacity_stops = src->opacity_stops;
    sort_by(g.opacity_stops, [](const doc::OpacityStop& s) { return s.position; });
    g.midpoints = src->midpoints;
    g.angle = src->angle;
    g.scale = src->scale;
    g.offset_x = src->offset[0];
    g.offset_y = src->offset[1];
    g.reverse = src->reverse;
    g.dither = src->dither;
    g.style = src->style;
    if (g.style == doc::GradientStyle::Linear || g.style == doc::GradientStyle::Reflected) {
        snap(g);
    }
    return {std::move(g)};
}

}  // namespace velmora::vector
