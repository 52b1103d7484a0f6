// Patterns and gradients of effect paint: pattern placement, the per-render pattern source over
// the shared pattern conversions, gradient ramps and gradient geometry.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "velmora/color/color.hpp"
#include "velmora/compose/effects_paint.hpp"
#include "velmora/doc/effects.hpp"

namespace velmora::compose {

double pattern_inverse_scale(float scale) {
    return std::isfinite(scale) && scale > 0.001f ? 1.0 / static_cast<double>(scale) : 1.0;
}

PatternTransform pattern_transform(const Rect& box, bool link, std::array<float, 2> phase,
                                   float scale, float angle) {
    PatternTransform t;
    t.origin_x = phase[0];
    t.origin_y = phase[1];
    if (link && box.x0 < box.x1 && box.y0 < box.y1) {
        t.origin_x += box.x0;
        t.origin_y += box.y0;
    }
    const double a = static_cast<double>(angle) * 0.017453292519943295;
    t.cos = std::cos(a);
    t.sin = std::sin(a);
    t.e = pattern_inverse_scale(scale);
    return t;
}

EffectPatterns::EffectPatterns(std::span<const doc::Pattern> patterns, ColorMode render_mode)
    : owned_(std::make_unique<const patterns::PatternConversions>(patterns, render_mode)),
      store_(owned_.get()) {}

EffectPatterns::EffectPatterns(const patterns::PatternConversions& store) : store_(&store) {}

GradientRamp GradientRamp::from_gradient(const doc::Gradient& g) {
    GradientRamp r;
    for (const auto& s : g.stops) {
        const auto rgb = color::to_rgb(s.color);
        r.colors.push_back({s.position, rgb[0], rgb[1], rgb[2]});
    }
    for (const auto& s : g.opacity_stops)
        r.opacities.push_back({s.position, s.opacity});
    return r;
}

namespace {

/// Index of the segment holding t and its mixing weight; t beyond the ends gives weight 0 on
/// the first or last stop.
template <std::size_t N>
std::pair<std::size_t, float> segment(const std::vector<std::array<float, N>>& stops, float t) {
    if (stops.size() == 1 || t <= stops.front()[0])
        return {0, 0.0f};
    for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
        const float p0 = stops[i][0], p1 = stops[i + 1][0];
        if (t <= p1)
            return {i, p1 > p0 ? (t - p0) / (p1 - p0) : 0.0f};
    }
    return {stops.size() - 1, 0.0f};
}

}  // namespace

Rgba GradientRamp::eval(float t) const {
    Rgba out{t, t, t, 1.0f};
    if (!colors.empty()) {
        const auto [i, f] = segment(colors, t);
        const auto& a = colors[i];
        const auto& b = colors[std::min(i + 1, colors.size() - 1)];
        for (int c = 0; c < 3; ++c)
            out[c] = a[c + 1] + (b[c + 1] - a[c + 1]) * f;
    }
    if (!opacities.empty()) {
        const auto [i, f] = segment(opacities, t);
        const auto& a = opacities[i];
        const auto& b = opacities[std::min(i + 1, opacities.size() - 1)];
        out[3] = a[1] + (b[1] - a[1]) * f;
    }
    return out;
}

GradientGeometry snap_gradient_geometry(doc::GradientStyle style, float angle, float scale,
                                        float ox, float oy, const Rect& box) {
    const GradientGeometry in{angle, scale, ox, oy};
    const bool linear = style == doc::GradientStyle::Linear;
    if ((!linear && style != doc::GradientStyle::Reflected) || !std::isfinite(angle) ||
        !std::isfinite(scale) || !std::isfinite(ox) || !std::isfinite(oy))
        return in;
    const double th = angle * std::numbers::pi / 180.0, c = std::cos(th), s = std::sin(th);
    const double k = std::max<double>(scale, 0.001);
    double sx = double(box.x1) - box.x0, sy = double(box.y1) - box.y0;
    sx = sx > 0 ? sx : 1.0;
    sy = sy > 0 ? sy : 1.0;
    double L = std::min(sx / std::max(std::fabs(c), 1e-6), sy / std::max(std::fabs(s), 1e-6));
    L = std::max(L, 1.0) * k * 0.5;
    const double Fx = c * L, Fy = -s * L;
    const double Gx = box.x0 + sx * (0.5 + ox), Gy = box.y0 + sy * (0.5 + oy);
    const double Nx = std::floor(Gx + Fx + 0.0001), Ny = std::floor(Gy + Fy + 0.0001);
    double Sx = Gx, Sy = Gy, Hx = Gx, Hy = Gy;
    if (linear) {
        Sx = std::floor(Gx - Fx + 0.0001);
        Sy = std::floor(Gy - Fy + 0.0001);
        Hx = (Sx + Nx) / 2;
        Hy = (Sy + Ny) / 2;
    }
    const double dx = Nx - Sx, dy = Ny - Sy, len = std::hypot(dx, dy);
    if (len < 0.5)
        return in;
    const double t2 = std::atan2(-dy, dx);
    const double V = linear ? len : 2 * len;
    const double L2 = std::min(sx / std::max(std::fabs(std::cos(t2)), 1e-6),
                               sy / std::max(std::fabs(std::sin(t2)), 1e-6));
    return {float(t2 * 57.29577951308232), float(V / std::max(L2, 1.0)), float(ox + (Hx - Gx) / sx),
            float(oy + (Hy - Gy) / sy)};
}

float gradient_position(doc::GradientStyle style, float angle, float scale, bool reverse, float ox,
                        float oy, float cx, float cy, const Rect& box) {
    float W = float(box.x1 - box.x0), H = float(box.y1 - box.y0);
    W = W > 0 ? W : 1.0f;
    H = H > 0 ? H : 1.0f;
    const float Dx = cx - (float(box.x0) + 0.5f * W + ox * W);
    const float Dy = cy - (float(box.y0) + 0.5f * H + oy * H);
    const float rad = angle * 0.017453292f, cs = std::cos(rad), sn = std::sin(rad);
    const float G = cs * Dx - sn * Dy, half = (cs - sn) * 0.5f;
    const float s = std::max(scale, 0.001f);
    const float K = std::max(std::min(W / std::max(std::fabs(cs), 0.000001f),
                                      H / std::max(std::fabs(sn), 0.000001f)),
                             1.0f) *
                    s;
    const float R = s * std::max(std::sqrt((W * cs) * (W * cs) + (H * sn) * (H * sn)), 1.0f) * 0.5f;
    float v = 0.0f;
    switch (style) {
        case doc::GradientStyle::Linear:
            v = (G - half) / K + 0.5f;
            break;
        case doc::GradientStyle::Radial:
            v = std::sqrt(Dx * Dx + Dy * Dy) / R;
            break;
        case doc::GradientStyle::Angle:
            v = std::fmod((rad - std::atan2(-Dy, Dx)) / 6.2831855f, 1.0f);
            if (v < 0.0f)
                v += 1.0f;
            break;
        case doc::GradientStyle::Reflected:
            v = std::fabs((G - half) / (K * 0.5f));
            break;
        case doc::GradientStyle::Diamond:
            v = (std::fabs(sn * Dx + cs * Dy) + std::fabs(G)) / R;
            break;
    }
    const float t = std::clamp(v, 0.0f, 1.0f);
    return reverse ? 1.0f - t : t;
}

}  // namespace velmora::compose
