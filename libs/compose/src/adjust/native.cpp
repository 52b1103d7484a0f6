// Adjustments in Cmyk and Lab documents: the kinds that act on inks or on L, a and b instead of
// display RGB, each pixel converted with the thread's CMYK conversion or the D50 Lab formulas
// and moved back only by what the adjustment changed.
#include <algorithm>
#include <cmath>

#include "adjust_detail.hpp"
#include "velmora/color/cmyk.hpp"
#include "velmora/color/color.hpp"
#include "velmora/compose/adjust.hpp"
#include "velmora/compose/adjust_kernels.hpp"

namespace velmora::compose {

using detail::clamp01;
using A = doc::Adjustment;

namespace {

template <class F>
void each_pixel(RgbaImage& img, F f) {
    float* base = img.data();
    detail::for_pixel_runs(img.pixels.size(), [&](std::size_t a, std::size_t b) {
        for (std::size_t i = a; i < b; ++i)
            if (base[4 * i + 3] > 0.0f)
                f(base + 4 * i);
    });
}

void store_rgb(float* p, const std::array<float, 3>& c) {
    p[0] = c[0], p[1] = c[1], p[2] = c[2];
}

/// Ink road through RGB for Color Balance and Hue/Saturation: every pixel (whatever its alpha)
/// is taken to inks, adjusted, and the pixels with alpha > 0 come back.
void inks_through_rgb(const A& adj, RgbaImage& img) {
    const std::size_t n = img.pixels.size();
    std::vector<float> inks(4 * n);
    float* base = img.data();
    detail::for_pixel_runs(n, [&](std::size_t a, std::size_t b) {
        for (std::size_t i = a; i < b; ++i) {
            const auto k = color::rgb_to_cmyk({base[4 * i], base[4 * i + 1], base[4 * i + 2]});
            std::copy(k.begin(), k.end(), inks.begin() + 4 * i);
        }
    });
    apply_adjustment_to_cmyk_values(adj, inks);
    detail::for_pixel_runs(n, [&](std::size_t a, std::size_t b) {
        for (std::size_t i = a; i < b; ++i)
            if (base[4 * i + 3] > 0.0f)
                store_rgb(base + 4 * i, color::cmyk_to_rgb({inks[4 * i], inks[4 * i + 1],
                                                            inks[4 * i + 2], inks[4 * i + 3]}));
    });
}

bool cmyk_tone_rows(const A& adj, RgbaImage& img, const ToneOptions& o) {
    switch (adj.kind()) {
        case A::Kind::Invert:
        case A::Kind::Posterize:
        case A::Kind::Threshold:
            each_pixel(img, [&](float* p) {
                auto k = color::rgb_to_cmyk({p[0], p[1], p[2]});
                apply_to_pixels(adj, ColorMode::Cmyk, o.depth, k);
                store_rgb(p, color::cmyk_to_rgb(k));
            });
            return true;
        case A::Kind::BrightnessContrast: {
            const auto& b = *adj.get<A::BrightnessContrast>();
            const std::vector<float> t =
                brightness_contrast_table(b.brightness, b.contrast, b.legacy);
            each_pixel(img, [&](float* p) {
                auto k = color::rgb_to_cmyk({p[0], p[1], p[2]});
                for (float& ink : k)
                    ink = 1.0f - color::lut_eval_clamped(t, 1.0f - ink);
                store_rgb(p, color::cmyk_to_rgb(k));
            });
            return true;
        }
        case A::Kind::ColorBalance:
            inks_through_rgb(adj, img);
            return true;
        case A::Kind::HueSaturation:
            if (adj.get<A::HueSaturation>()->colorize)
                return false;
            inks_through_rgb(adj, img);
            return true;
        default:
            return false;
    }
}

std::array<float, 3> unscaled(const std::array<float, 3>& n) {
    return {n[0] * 100.0f, n[1] * 255.0f - 128.0f, n[2] * 255.0f - 128.0f};
}

void lab_brightness_contrast(const A::BrightnessContrast& b, RgbaImage& img) {
    const LegacyContrast lc = legacy_contrast(b.brightness, b.contrast);
    const std::vector<float> t = b.legacy
                                     ? std::vector<float>{}
                                     : color::brightness_contrast_table(b.brightness, b.contrast);
    each_pixel(img, [&](float* p) {
        const auto lab = color::srgb_to_lab({p[0], p[1], p[2]});
        const float l = lab[0] / 100.0f;
        const float o = b.legacy
                            ? clamp01((lc.pre + l - kPivot128) * lc.factor + kPivot128 + lc.post)
                            : color::lut_eval_clamped(t, l);
        if (o == l)
            return;
        const auto now = color::lab_to_srgb({o * 100.0f, lab[1], lab[2]});
        const auto own = color::lab_to_srgb(lab);
        for (int k = 0; k < 3; ++k)
            p[k] = clamp01(p[k] + now[k] - own[k]);
    });
}

bool lab_tone_rows(const A& adj, RgbaImage& img, const ToneOptions& o) {
    switch (adj.kind()) {
        case A::Kind::BrightnessContrast:
            lab_brightness_contrast(*adj.get<A::BrightnessContrast>(), img);
            return true;
        case A::Kind::Invert:
        case A::Kind::Posterize:
            each_pixel(img, [&](float* p) {
                const auto lab = color::srgb_to_lab({p[0], p[1], p[2]});
                std::array<float, 3> n{lab[0] / 100.0f, (lab[1] + 128.0f) / 255.0f,
                                       (lab[2] + 128.0f) / 255.0f};
                apply_to_pixels(adj, ColorMode::Lab, o.depth, n);
                store_rgb(p, color::lab_to_srgb(unscaled(n)));
            });
            return true;
        case A::Kind::Threshold: {
            const float t = std::round(adj.get<A::Threshold>()->level * 255.0f);
            each_pixel(img, [&](float* p) {
                const float l = color::srgb_to_lab({p[0], p[1], p[2]})[0] / 100.0f;
                const float v = std::round(clamp01(l) * 255.0f) >= t ? 1.0f : 0.0f;
                p[0] = p[1] = p[2] = v;
            });
            return true;
        }
        case A::Kind::GradientMap:
            detail::gradient_map_rows(*adj.get<A::GradientMap>(), img, true);
            return true;
        default:
            return false;
    }
}

}  // namespace

void apply_tone_rows(const doc::Adjustment& adj, RgbaImage& img, const ToneOptions& o) {
    if (img.pixels.empty())
        return;
    if (o.mode == ColorMode::Cmyk && cmyk_tone_rows(adj, img, o))
        return;
    if (o.mode == ColorMode::Lab && lab_tone_rows(adj, img, o))
        return;
    apply_rgba_rows(adj, img, o);
}

void apply_adjustment_to_cmyk_values(const doc::Adjustment& adj, std::span<float> inks) {
    const std::size_t n = inks.size() / 4;
    if (n == 0)
        return;
    RgbaImage rows;
    rows.rect = Rect{0, 0, static_cast<std::int32_t>(std::min<std::size_t>(n, INT32_MAX)), 1};
    rows.pixels.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        rows.pixels[i] = {1.0f - inks[4 * i], 1.0f - inks[4 * i + 1], 1.0f - inks[4 * i + 2], 1.0f};
    apply_rgba_rows(adj, rows, ToneOptions{std::nullopt, kDepthOther, ColorMode::Rgb});
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
            inks[4 * i + k] = clamp01(1.0f - rows.pixels[i][k]);
}

}  // namespace velmora::compose
