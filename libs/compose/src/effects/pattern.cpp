// Patterns and gradients of effect paint: conversion of a document pattern into premultiplied
// floats in the render's colour mode, wrapped bilinear sampling with supersampling when shrunk,
// the per-render pattern source, gradient ramps and gradient geometry.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "velmora/color/cmyk.hpp"
#include "velmora/color/color.hpp"
#include "velmora/color/pixel.hpp"
#include "velmora/compose/effects_paint.hpp"
#include "velmora/doc/effects.hpp"
#include "velmora/doc/pattern.hpp"

namespace velmora::compose {

namespace {

std::int64_t floor_sat(double v) {
    if (std::isnan(v))
        return 0;
    const double f = std::floor(v);
    if (f >= 9.2233720368547758e18)
        return std::numeric_limits<std::int64_t>::max();
    if (f <= -9.2233720368547758e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(f);
}

std::uint64_t wrap(std::int64_t c, std::uint64_t size) {
    const auto s = static_cast<std::int64_t>(size);
    std::int64_t m = c % s;
    return static_cast<std::uint64_t>(m < 0 ? m + s : m);
}

/// The pixel as it would look in the render mode (gray and CMYK renders only).
Rgba proof_pixel(const Rgba& p, ColorMode mode) {
    if (mode == ColorMode::Cmyk) {
        const auto k = color::rgb_to_cmyk({p[0], p[1], p[2]});
        const float s[5] = {k[0], k[1], k[2], k[3], p[3]};
        return color::pixel_to_rgba(PixelFormat{ColorMode::Cmyk, SampleFormat::F32, true}, s);
    }
    const float s[2] = {color::gray_from_rgb(p[0], p[1], p[2]), p[3]};
    return color::pixel_to_rgba(PixelFormat{mode, SampleFormat::F32, true}, s);
}

bool proofs_into(ColorMode render, ColorMode own) {
    const bool gray_or_cmyk = render == ColorMode::Bitmap || render == ColorMode::Grayscale ||
                              render == ColorMode::Duotone || render == ColorMode::Cmyk;
    return gray_or_cmyk && render != own;
}

}  // namespace

Rgba ConvertedPattern::sample_bilinear(double x, double y) const {
    Rgba out{0, 0, 0, 0};
    if (width == 0 || height == 0)
        return out;
    const std::int64_t cx = floor_sat(x - 0.5), cy = floor_sat(y - 0.5);
    const auto fx = static_cast<float>((x - 0.5) - static_cast<double>(cx));
    const auto fy = static_cast<float>((y - 0.5) - static_cast<double>(cy));
    const float wx[2] = {1.0f - fx, fx}, wy[2] = {1.0f - fy, fy};
    for (int j = 0; j < 2; ++j) {
        if (wy[j] == 0.0f)
            continue;
        const std::uint64_t row = wrap(cy + j, height);
        for (int i = 0; i < 2; ++i) {
            if (wx[i] == 0.0f)
                continue;
            const Rgba& p = pixels[row * width + wrap(cx + i, width)];
            const float w = wx[i] * wy[j];
            for (int c = 0; c < 4; ++c)
                out[c] += p[c] * w;
        }
    }
    return out;
}

std::shared_ptr<const ConvertedPattern> convert_pattern(const doc::Pattern& pattern,
                                                        ColorMode render_mode) {
    const std::uint64_t n = std::uint64_t{pattern.width} * pattern.height;
    if (n == 0 || n > kMaxEffectPatternPixels)
        return nullptr;
    auto out = std::make_shared<ConvertedPattern>();
    out->width = pattern.width;
    out->height = pattern.height;
    out->pixels.resize(n);
    pattern.surface.read_region_rgba(
        Rect{0, 0, std::int32_t(pattern.width), std::int32_t(pattern.height)}, out->pixels);
    const bool proof = proofs_into(render_mode, pattern.surface.format().mode);
    for (Rgba& p : out->pixels) {
        if (proof)
            p = proof_pixel(p, render_mode);
        for (int c = 0; c < 3; ++c)
            p[c] *= p[3];
    }
    return out;
}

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
    t.inv_scale = pattern_inverse_scale(scale);
    return t;
}

Rgba sample_pattern_at(const ConvertedPattern& p, const PatternTransform& t, double x, double y) {
    auto at = [&](double px, double py) {
        const double dx = px - t.origin_x, dy = py - t.origin_y;
        return p.sample_bilinear((dx * t.cos - dy * t.sin) * t.inv_scale,
                                 (dy * t.cos + dx * t.sin) * t.inv_scale);
    };
    const auto e = static_cast<float>(t.inv_scale);
    int n = 1;
    if (std::isfinite(e) && t.inv_scale > 1.0000000596046448)
        n = static_cast<int>(std::min(std::ceil(t.inv_scale), 8.0));
    Rgba sum{0, 0, 0, 0};
    if (n == 1) {
        sum = at(x, y);
    } else {
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const Rgba s = at(x + (i + 0.5) / n - 0.5, y + (j + 0.5) / n - 0.5);
                for (int c = 0; c < 4; ++c)
                    sum[c] += s[c];
            }
        for (float& c : sum)
            c /= static_cast<float>(n * n);
    }
    if (!(sum[3] > 0.0f))
        return {0, 0, 0, 0};
    return {sum[0] / sum[3], sum[1] / sum[3], sum[2] / sum[3], std::min(sum[3], 1.0f)};
}

EffectPatterns::EffectPatterns(std::span<const doc::Pattern> patterns, ColorMode render_mode)
    : patterns_(patterns), render_mode_(render_mode) {}

std::shared_ptr<const ConvertedPattern> EffectPatterns::get(std::string_view id,
                                                            std::string_view name) const {
    const doc::Pattern* p = doc::find_pattern(patterns_, id, name);
    if (!p)
        return nullptr;
    std::lock_guard guard(lock_);
    for (const auto& [key, value] : converted_)
        if (key == p)
            return value;
    auto c = convert_pattern(*p, render_mode_);
    converted_.emplace_back(p, c);
    return c;
}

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
