// Per-pixel pieces of the tone adjustments: legacy brightness/contrast, thresholds, float
// Levels, the ink and Lab forms of Invert, Posterize and Threshold, and the Lab pixel kernels.
#include <algorithm>
#include <cmath>

#include "adjust_detail.hpp"
#include "velmora/color/tone_table.hpp"
#include "velmora/compose/adjust.hpp"
#include "velmora/compose/adjust_kernels.hpp"
#include "velmora/compose/adjust_luts.hpp"

namespace velmora::compose {

using detail::clamp01;

LegacyContrast legacy_contrast(float brightness, float contrast) {
    const float k = std::clamp(contrast, -100.0f, 99.0f);
    if (k >= 0.0f)
        return {brightness / 255.0f, 1.0f / (1.0f - k / 100.0f), 0.0f};
    return {0.0f, 1.0f + k / 100.0f, brightness / 255.0f};
}

bool threshold_value(float r, float g, float b, float level, std::uint8_t depth) {
    const float t = std::round(level * 255.0f);
    if (depth == kDepthU16) {
        const auto q = [](float v) { return std::round(clamp01(v) * 32768.0f); };
        const double lhs = 30.0 * q(r) + 59.0 * q(g) + 11.0 * q(b);
        return lhs >= 100.0 * std::round(double(t) * 32768.0 / 255.0);
    }
    if (depth == kDepthF32)
        return t <= (0.3f * r + 0.59f * g + 0.11f * b) * 255.0f;
    const auto q = [](float v) { return std::round(clamp01(v) * 255.0f); };
    return 30.0 * q(r) + 59.0 * q(g) + 11.0 * q(b) > 100.0 * t - 50.0;
}

std::vector<float> brightness_contrast_table(float brightness, float contrast, bool legacy) {
    if (!legacy)
        return color::brightness_contrast_table(brightness, contrast);
    const LegacyContrast lc = legacy_contrast(brightness, contrast);
    std::vector<float> t(color::kToneTableSize);
    for (std::size_t i = 0; i < t.size(); ++i) {
        const float v = static_cast<float>(i) / 4095.0f;
        t[i] = clamp01((v + lc.pre - kPivotTable) * lc.factor + kPivotTable + lc.post);
    }
    return t;
}

void legacy_contrast_rows(std::span<float> rgba, const LegacyContrast& lc, float pivot) {
    detail::map_rgb(
        rgba, [=](float c) { return clamp01((c + lc.pre - pivot) * lc.factor + pivot + lc.post); });
}

void legacy_contrast_rows_float(std::span<float> rgba, const LegacyContrast& lc) {
    detail::map_rgb(
        rgba, [=](float c) { return (c + lc.pre - kPivot127) * lc.factor + kPivot127 + lc.post; });
}

bool levels_is_identity(const doc::LevelsChannel& c) {
    return c.in_black == 0.0f && c.in_white == 1.0f && c.gamma == 1.0f && c.out_black == 0.0f &&
           c.out_white == 1.0f;
}

std::uint32_t levels_identity_flags(const doc::LevelsChannel& r, const doc::LevelsChannel& g,
                                    const doc::LevelsChannel& b) {
    return std::uint32_t(levels_is_identity(r)) | std::uint32_t(levels_is_identity(g)) << 8 |
           std::uint32_t(levels_is_identity(b)) << 16;
}

float levels_float(const doc::LevelsChannel& c, float v) {
    float t = (v - c.in_black) / std::max(c.in_white - c.in_black, 0.000001f);
    if (c.gamma != 1.0f) {
        const float p = std::pow(std::fabs(t), 1.0f / std::max(c.gamma, 0.01f));
        t = std::isnan(t) ? t : (t < 0.0f ? -p : p);
    }
    return c.out_black + (c.out_white - c.out_black) * t;
}

void levels_rows_float(std::span<float> rgba, std::uint32_t flags,
                       const std::array<doc::LevelsChannel, 3>& ch, bool master_identity,
                       const doc::LevelsChannel& master) {
    const std::size_t n = rgba.size() / 4;
    float* __restrict__ p = rgba.data();
    for (std::size_t i = 0; i < n; ++i) {
        if (!(p[4 * i + 3] > 0.0f))
            continue;
        for (int k = 0; k < 3; ++k) {
            float v = p[4 * i + k];
            if (!((flags >> (8 * k)) & 0xff))
                v = levels_float(ch[k], v);
            if (!master_identity)
                v = levels_float(master, v);
            p[4 * i + k] = v;
        }
    }
}

float posterize_value(float v, std::uint32_t levels, std::uint8_t depth) {
    const double n = std::clamp<std::uint32_t>(levels, 2, 255);
    const double u = clamp01(v);
    if (depth == kDepthU16) {
        const double q = std::round(u * 32768.0);
        const double k = std::min(std::floor(q * n / 32768.0), n - 1.0);
        const double r = std::floor(k * 32768.0 / (n - 1.0));
        return static_cast<float>(std::floor((r * 255.0 + 16384.0) / 32768.0) / 255.0);
    }
    const double q = std::round(u * 255.0);
    const double k = std::min(std::floor(q * n / 256.0), n - 1.0);
    return static_cast<float>(std::floor(k * 255.0 / (n - 1.0)) / 255.0);
}

namespace {

void invert_values(ColorMode mode, std::uint8_t depth, std::span<float> v) {
    const bool lab_wide = mode == ColorMode::Lab && (depth == kDepthU16 || depth == kDepthF32);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = (lab_wide && i > 0 ? 256.0f / 255.0f : 1.0f) - clamp01(v[i]);
}

void threshold_values(float level, ColorMode mode, std::span<float> v) {
    const float t = std::round(level * 255.0f);
    if (mode == ColorMode::Lab) {
        const std::array<float, 3> out{std::round(clamp01(v[0]) * 255.0f) >= t ? 1.0f : 0.0f,
                                       kPivot128, kPivot128};
        std::copy_n(out.begin(), std::min<std::size_t>(v.size(), 3), v.begin());
        return;
    }
    const auto ink = [&](std::size_t i) { return i < v.size() ? clamp01(v[i]) : 0.0f; };
    const float lum =
        ((1.0f - ink(0)) * 0.299f + (1.0f - ink(1)) * 0.587f + (1.0f - ink(2)) * 0.114f) *
        (1.0f - ink(3));
    const std::array<float, 4> out{0.0f, 0.0f, 0.0f, std::round(lum * 255.0f) < t ? 1.0f : 0.0f};
    std::copy_n(out.begin(), std::min<std::size_t>(v.size(), 4), v.begin());
}

}  // namespace

void apply_to_pixels(const doc::Adjustment& adj, ColorMode mode, std::uint8_t depth,
                     std::span<float> v) {
    if (v.size() > 4)
        v = v.first(4);
    if (adj.get<doc::Adjustment::Invert>()) {
        invert_values(mode, depth, v);
    } else if (const auto* p = adj.get<doc::Adjustment::Posterize>()) {
        for (float& x : v)
            x = mode == ColorMode::Cmyk ? 1.0f - posterize_value(1.0f - x, p->levels, depth)
                                        : posterize_value(x, p->levels, depth);
    } else if (const auto* t = adj.get<doc::Adjustment::Threshold>()) {
        threshold_values(t->level, mode, v);
    }
}

namespace {

struct Brightener {
    float d, e, span, l, alpha, lambda;
    explicit Brightener(float c)
        : d(std::pow(1.375f, c / 50.0f)),
          e(std::min((126.0f / 255.0f) / d, 1.0f)),
          span(std::max(1.0f - e, 1e-6f)),
          l(1.0f / (0.084f * c + 1.0f)),
          alpha(d * span / (129.0f / 255.0f)),
          lambda(l * span / (129.0f / 255.0f)) {}
    float operator()(float u) const {
        if (u <= e)
            return std::min(u * d, 126.0f / 255.0f);
        const float m = clamp01((u - e) / span);
        if (alpha * alpha + lambda * lambda > 9.0f)
            return 1.0f - (129.0f / 255.0f) * std::pow(1.0f - m, alpha);
        const float m2 = m * m, m3 = m2 * m;
        return clamp01((2 * m3 - 3 * m2 + 1) * (126.0f / 255.0f) + (m3 - 2 * m2 + m) * d * span +
                       (3 * m2 - 2 * m3) + (m3 - m2) * l * span);
    }
};

float contrast_s_curve(float v, float contrast) {
    const float c = clamp01(v), k = contrast / 128.0f;
    const float b0 = (1.0f - k) / 2.0f, b1 = (1.0f + k) / 2.0f;
    const auto h = [&](float t) {
        const float t2 = t * t, t3 = t2 * t;
        return 0.5f * (3 * t2 - 2 * t3) + b0 * (t3 - 2 * t2 + t) + b1 * (t3 - t2);
    };
    return c <= 0.5f ? h(2.0f * c) : 1.0f - h(2.0f * (1.0f - c));
}

}  // namespace

float brightness_curve(float x, float b) {
    if (b == 0.0f || !std::isfinite(b))
        return x;
    const Brightener f(std::fabs(b));
    x = clamp01(x);
    if (b > 0.0f)
        return f(x);
    if (x == 0.0f || x == 1.0f)
        return x;
    float low = 0.0f, high = 1.0f;
    for (int i = 0; i < 32; ++i) {
        const float mid = (low + high) / 2.0f;
        (f(mid) < x ? low : high) = mid;
    }
    return (low + high) / 2.0f;
}

void PixelKernel::apply(float* px) const {
    if (const auto* bc = std::get_if<BrightnessContrast>(&state_)) {
        float v;
        if (bc->legacy) {
            v = (px[0] + bc->lc.pre - bc->pivot) * bc->lc.factor + bc->pivot + bc->lc.post;
        } else {
            v = brightness_curve(px[0], bc->brightness);
            if (bc->contrast != 0.0f)  // NaN contrast also takes the curve
                v = contrast_s_curve(v, bc->contrast);
        }
        px[0] = clamp01(v);
    } else if (const auto* t = std::get_if<Tables>(&state_)) {
        for (int k = 0; k < 3; ++k)
            px[k] = color::lut_eval_clamped(t->tables[k], px[k]);
    } else if (const auto* th = std::get_if<Threshold>(&state_)) {
        px[0] = std::round(clamp01(px[0]) * 255.0f) >= th->level8 ? 1.0f : 0.0f;
        px[1] = px[2] = kPivot128;
    } else if (const auto* pp = std::get_if<PerPixel>(&state_)) {
        apply_to_pixels(*pp->adjustment, ColorMode::Lab, pp->depth, {px, 3});
    }
}

void PixelKernel::apply_run(float* px, std::size_t count, std::size_t stride) const {
    for (std::size_t i = 0; i < count; ++i)
        apply(px + i * stride);
}

std::optional<PixelKernel> pixel_kernel(const doc::Adjustment& adj, std::uint8_t depth) {
    using K = doc::Adjustment::Kind;
    switch (adj.kind()) {
        case K::BrightnessContrast: {
            const auto& b = *adj.get<doc::Adjustment::BrightnessContrast>();
            return PixelKernel(
                PixelKernel::BrightnessContrast{legacy_contrast(b.brightness, b.contrast),
                                                kPivot128, b.brightness, b.contrast, b.legacy});
        }
        case K::Levels:
        case K::Curves: {
            const auto* lv = adj.get<doc::Adjustment::Levels>();
            const auto* cv = adj.get<doc::Adjustment::Curves>();
            const doc::AdjustmentSpace sp = lv ? lv->space : cv->space;
            if (sp != doc::AdjustmentSpace::Lab)
                return std::nullopt;
            return PixelKernel(PixelKernel::Tables{build_adjustment_lut(adj, depth_format(depth))});
        }
        case K::Invert:
        case K::Posterize:
            return PixelKernel(PixelKernel::PerPixel{&adj, depth});
        case K::Threshold:
            return PixelKernel(PixelKernel::Threshold{
                std::round(adj.get<doc::Adjustment::Threshold>()->level * 255.0f)});
        case K::Exposure:
        case K::Vibrance:
        case K::HueSaturation:
        case K::ColorBalance:
        case K::BlackWhite:
        case K::PhotoFilter:
        case K::ChannelMixer:
        case K::ColorLookup:
        case K::GradientMap:
        case K::SelectiveColor:
        case K::Unsupported:
            return std::nullopt;
    }
    return std::nullopt;
}

Rgb3 tetrahedral_blend(const std::array<TetraCorner, 4>& c) {
    Rgb3 out{};
    for (int k = 0; k < 3; ++k)
        out[k] = ((c[0].weight * c[0].color[k] + c[1].weight * c[1].color[k]) +
                  c[2].weight * c[2].color[k]) +
                 c[3].weight * c[3].color[k];
    return out;
}

RgbaImage flatten_colors_over(const RgbaImage& image, const Rgb3& col) {
    RgbaImage out;
    out.rect = image.rect;
    out.pixels.resize(image.pixels.size());
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const Rgba& p = image.pixels[i];
        const float a = p[3];
        out.pixels[i] = {col[0] * (1 - a) + p[0] * a, col[1] * (1 - a) + p[1] * a,
                         col[2] * (1 - a) + p[2] * a, 1.0f};
    }
    return out;
}

}  // namespace velmora::compose
