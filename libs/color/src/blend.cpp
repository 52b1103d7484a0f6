// Blend-mode formulas: the separable modes channel by channel with their division guards, and
// the non-separable modes on whole colours through luminosity and saturation.
#include "velmora/color/blend.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace velmora::color {
namespace {

float color_burn(float b, float s) {
    if (b >= 1.0f)
        return 1.0f;
    if (s <= 0.0f)
        return 0.0f;
    return 1.0f - std::min(1.0f, (1.0f - b) / s);
}

float color_dodge(float b, float s) {
    if (b <= 0.0f)
        return 0.0f;
    if (s >= 1.0f)
        return 1.0f;
    return std::min(1.0f, b / (1.0f - s));
}

float soft_light(float b, float s) {
    if (s <= 0.5f)
        return 2.0f * b * s + b * b * (1.0f - 2.0f * s);
    const float x = std::max(b, 0.0f);
    const float d = x > 0.25f ? std::sqrt(x) : ((16.0f * x - 12.0f) * x + 4.0f) * x;
    return (2.0f * s - 1.0f) * d + 2.0f * b * (1.0f - s);
}

float vivid_light(float b, float s) {
    if (s <= 0.0f)
        return 0.0f;
    if (s >= 1.0f)
        return 1.0f;
    if (s <= 0.5f)
        return b >= 1.0f ? 1.0f : 1.0f - std::min(1.0f, (1.0f - b) / (2.0f * s));
    if (b <= 0.0f)
        return 0.0f;
    return std::min(1.0f, b / (1.0f - 2.0f * (s - 0.5f)));
}

float hard_mix(float b, float s) {
    float v;
    if (s <= 0.5f) {
        v = b >= 0.9999f ? 1.0f : s <= 0.0f ? 0.0f : 1.0f - std::min(1.0f, (1.0f - b) / (2.0f * s));
    } else {
        v = b <= 0.0001f ? 0.0f : s >= 1.0f ? 1.0f : std::min(1.0f, b / (2.0f * (1.0f - s)));
    }
    return v >= 0.499999f ? 1.0f : 0.0f;
}

// Darken and Lighten keep the backdrop when the compared source value is not a number.
float darken(float b, float s) {
    return s < b ? s : b;
}
float lighten(float b, float s) {
    return s > b ? s : b;
}

std::uint8_t xor_byte(float v) {
    const float c = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
    return static_cast<std::uint8_t>(std::round(c * 255.0f));
}

float sat(const Rgb& c) {
    return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
}

Rgb set_sat(const Rgb& c, float s) {
    // Order the channels: between the first two the second is the larger unless the first is
    // strictly greater; the third is placed against those two.
    int lo = 0, hi = 1;
    if (c[0] > c[1])
        std::swap(lo, hi);
    int mn, md, mx;
    if (c[2] >= c[hi]) {
        mn = lo, md = hi, mx = 2;
    } else if (c[2] < c[lo]) {
        mn = 2, md = lo, mx = hi;
    } else {
        mn = lo, md = 2, mx = hi;
    }
    Rgb r{0.0f, 0.0f, 0.0f};
    if (c[mx] > c[mn]) {
        r[md] = (c[md] - c[mn]) * s / (c[mx] - c[mn]);
        r[mx] = s;
    }
    r[mn] = 0.0f;
    return r;
}

}  // namespace

float blend_channel(BlendMode mode, float b, float s, float max) {
    switch (mode) {
        case BlendMode::PassThrough:
        case BlendMode::Normal:
        case BlendMode::Dissolve:
        case BlendMode::DarkerColor:
        case BlendMode::LighterColor:
        case BlendMode::Hue:
        case BlendMode::Saturation:
        case BlendMode::Color:
        case BlendMode::Luminosity:
            return s;
        case BlendMode::Darken:
            return darken(b, s);
        case BlendMode::Multiply:
            return b * s;
        case BlendMode::ColorBurn:
            return color_burn(b, s);
        case BlendMode::LinearBurn:
            return std::max(0.0f, b + s - 1.0f);
        case BlendMode::Lighten:
            return lighten(b, s);
        case BlendMode::Screen:
            return b + s - b * s;
        case BlendMode::ColorDodge:
            return color_dodge(b, s);
        case BlendMode::LinearDodge:
            return std::min(b + s, max);
        case BlendMode::Overlay:
            return b <= 0.5f ? 2.0f * b * s : s + (2.0f * b - 1.0f) - (2.0f * b - 1.0f) * s;
        case BlendMode::SoftLight:
            return soft_light(b, s);
        case BlendMode::HardLight:
            return s <= 0.5f ? 2.0f * b * s : b + (2.0f * s - 1.0f) - (2.0f * s - 1.0f) * b;
        case BlendMode::VividLight:
            return vivid_light(b, s);
        case BlendMode::LinearLight:
            return std::clamp(b + 2.0f * s - 1.0f, 0.0f, 1.0f);
        case BlendMode::PinLight:
            return s <= 0.5f ? darken(b, 2.0f * s) : lighten(b, 2.0f * s - 1.0f);
        case BlendMode::HardMix:
            return hard_mix(b, s);
        case BlendMode::Difference:
            return std::abs(b - s);
        case BlendMode::Exclusion:
            return b + s - 2.0f * b * s;
        case BlendMode::Subtract:
            return std::max(0.0f, b - s);
        case BlendMode::Divide:
            if (s <= 0.0f)
                return b > 0.0f ? 1.0f : 0.0f;
            return std::min(b / s, max);
        case BlendMode::Reflect:
            return s >= 1.0f ? 1.0f : std::min(1.0f, b * b / (1.0f - s));
        case BlendMode::Glow:
            return b >= 1.0f ? 1.0f : std::min(1.0f, s * s / (1.0f - b));
        case BlendMode::Negation:
            return 1.0f - std::abs(1.0f - b - s);
        case BlendMode::Xor:
            return static_cast<float>(xor_byte(b) ^ xor_byte(s)) / 255.0f;
        case BlendMode::PaintNetColorBurn:
            return s <= 0.0f ? 0.0f : std::max(0.0f, 1.0f - (1.0f - b) / s);
        case BlendMode::PaintNetColorDodge:
            return s >= 1.0f ? 1.0f : std::min(1.0f, b / (1.0f - s));
    }
    return s;
}

Rgb set_lum(const Rgb& c, float l, float max) {
    const float d = l - blend_lum(c);
    Rgb r{c[0] + d, c[1] + d, c[2] + d};
    const float lum = blend_lum(r);
    const float n = std::min({r[0], r[1], r[2]});
    const float x = std::max({r[0], r[1], r[2]});
    if (n < 0.0f) {
        if (lum > 0.0f && lum - n > 0.0f) {
            for (float& v : r)
                v = lum + (v - lum) * lum / (lum - n);
        } else {
            r = {lum, lum, lum};
        }
    }
    if (x > max) {
        if (max > lum && x - lum > 0.0f) {
            for (float& v : r)
                v = lum + (v - lum) * (max - lum) / (x - lum);
        } else {
            r = {lum, lum, lum};
        }
    }
    return r;
}

Rgb blend_rgb(BlendMode mode, const Rgb& cb, const Rgb& cs, float max) {
    switch (mode) {
        case BlendMode::DarkerColor:
            return blend_lum(cb) > blend_lum(cs) ? cs : cb;
        case BlendMode::LighterColor:
            return blend_lum(cs) > blend_lum(cb) ? cs : cb;
        case BlendMode::Hue:
            return set_lum(set_sat(cs, sat(cb)), blend_lum(cb), max);
        case BlendMode::Saturation:
            return set_lum(set_sat(cb, sat(cs)), blend_lum(cb), max);
        case BlendMode::Color:
            return set_lum(cs, blend_lum(cb), max);
        case BlendMode::Luminosity:
            return set_lum(cb, blend_lum(cs), max);
        default:
            break;
    }
    return {blend_channel(mode, cb[0], cs[0], 1.0f), blend_channel(mode, cb[1], cs[1], 1.0f),
            blend_channel(mode, cb[2], cs[2], 1.0f)};
}

}  // namespace velmora::color
