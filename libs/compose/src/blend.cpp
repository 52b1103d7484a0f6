// Per-pixel blending: the mode colours with their guards, source-over with an amount, the text
// blend gamma and the fill-opacity rule of the special eight modes.
#include "velmora/compose/blend.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "velmora/color/blend.hpp"
#include "velmora/color/color.hpp"
#include "velmora/color/pixel.hpp"

namespace velmora::compose {

namespace {

thread_local bool t_render_lab = false;
thread_local bool t_render_float = false;
std::atomic<float> g_text_gamma{1.45f};

constexpr float kFloatCeiling = std::numeric_limits<float>::max();

bool is_non_separable(BlendMode m) {
    return m == BlendMode::DarkerColor || m == BlendMode::LighterColor || m == BlendMode::Hue ||
           m == BlendMode::Saturation || m == BlendMode::Color || m == BlendMode::Luminosity;
}

float color_burn(float b, float s) {
    if (b >= 0.9999f)
        return 1.0f;
    if (s <= 0.0f)
        return 0.0f;
    return 1.0f - std::min(1.0f, (1.0f - b) / s);
}

float color_dodge(float b, float s) {
    if (b <= 0.0001f)
        return 0.0f;
    if (s >= 1.0f)
        return 1.0f;
    return std::min(1.0f, b / (1.0f - s));
}

float vivid_light(float b, float s) {
    if (s <= 0.5f)
        return s <= 0.0f ? 0.0f : 1.0f - std::min(1.0f, (1.0f - b) / (2.0f * s));
    return s >= 1.0f ? 1.0f : std::min(1.0f, b / (2.0f * (1.0f - s)));
}

float hard_mix(float b, float s) {
    float v;
    if (s <= 0.5f)
        v = color_burn(b, 2.0f * s);
    else if (b <= 0.0001f)
        v = 0.0f;
    else
        v = s >= 1.0f ? 1.0f : std::min(1.0f, b / (2.0f * (1.0f - s)));
    return v >= 0.499999f ? 1.0f : 0.0f;
}

// sRGB decoding of max(v, 0) and encoding, in single precision.
float srgb_lin(float v) {
    v = std::max(v, 0.0f);
    return v > 0.04045f ? std::pow((v + 0.055f) / 1.055f, 2.4f) : v / 12.92f;
}
float srgb_enc(float u) {
    return u <= 0.0031308f ? 12.92f * u : 1.055f * std::pow(u, 1.0f / 2.4f) - 0.055f;
}

}  // namespace

bool thread_render_lab() {
    return t_render_lab;
}
bool thread_render_float() {
    return t_render_float;
}

RenderFlagsGuard::RenderFlagsGuard(bool lab, bool is_float)
    : lab_(t_render_lab), float_(t_render_float) {
    t_render_lab = lab;
    t_render_float = is_float;
}
RenderFlagsGuard::~RenderFlagsGuard() {
    t_render_lab = lab_;
    t_render_float = float_;
}

float blend_text_gamma() {
    return g_text_gamma.load(std::memory_order_relaxed);
}
void set_blend_text_gamma(float gamma) {
    g_text_gamma.store(std::isfinite(gamma) ? std::clamp(gamma, 1.0f, 2.2f) : 1.45f,
                       std::memory_order_relaxed);
}

bool is_special_eight(BlendMode m) {
    return m == BlendMode::ColorBurn || m == BlendMode::LinearBurn || m == BlendMode::ColorDodge ||
           m == BlendMode::LinearDodge || m == BlendMode::VividLight ||
           m == BlendMode::LinearLight || m == BlendMode::HardMix || m == BlendMode::Difference;
}

float dissolve_hash(std::int32_t x, std::int32_t y) {
    std::uint32_t s = (static_cast<std::uint32_t>(y) * 0xD8163841u) ^
                      (static_cast<std::uint32_t>(x) * 0x8DA6B343u) ^ 0x9E3779B9u;
    s ^= s >> 15;
    s *= 0x2C1B3C6Du;
    return static_cast<float>((s ^ (s >> 12)) & 0xFFFFu) / 65536.0f;
}

Rgb blend_mode_color(BlendMode mode, const Rgb& b, const Rgb& s) {
    float (*guarded)(float, float) = nullptr;
    if (mode == BlendMode::ColorBurn)
        guarded = color_burn;
    else if (mode == BlendMode::ColorDodge)
        guarded = color_dodge;
    else if (mode == BlendMode::VividLight)
        guarded = vivid_light;
    else if (mode == BlendMode::HardMix)
        guarded = hard_mix;
    if (guarded)
        return {guarded(b[0], s[0]), guarded(b[1], s[1]), guarded(b[2], s[2])};
    if (!t_render_float)
        return color::blend_rgb(mode, b, s, 1.0f);
    if (is_non_separable(mode))
        return color::blend_rgb(mode, b, s, kFloatCeiling);
    return {color::blend_channel(mode, b[0], s[0], kFloatCeiling),
            color::blend_channel(mode, b[1], s[1], kFloatCeiling),
            color::blend_channel(mode, b[2], s[2], kFloatCeiling)};
}

Rgba blend_rgba_over(BlendMode mode, const Rgba& b, const Rgba& s, float amount) {
    const float as = amount * s[3];
    if (!(as > 0.0f))
        return b;
    const float beta = (1.0f - as) * b[3];
    const float ao = as + beta;
    if (!(ao > 0.0f))
        return {0.0f, 0.0f, 0.0f, 0.0f};
    if (mode == BlendMode::Normal) {
        if (b[3] > 0.0f && t_render_lab) {
            const auto ls = color::srgb_to_lab({s[0], s[1], s[2]});
            const auto lb = color::srgb_to_lab({b[0], b[1], b[2]});
            const float ws = as / ao, wb = beta / ao;
            const auto rgb = color::lab_to_srgb(
                {ls[0] * ws + lb[0] * wb, ls[1] * ws + lb[1] * wb, ls[2] * ws + lb[2] * wb});
            return {rgb[0], rgb[1], rgb[2], ao};
        }
        Rgba out;
        for (int c = 0; c < 3; ++c)
            out[c] = (s[c] * as + b[c] * beta) / ao;
        out[3] = ao;
        return out;
    }
    const Rgb x = blend_mode_color(mode, {b[0], b[1], b[2]}, {s[0], s[1], s[2]});
    Rgba out;
    for (int c = 0; c < 3; ++c)
        out[c] = (b[3] * as * x[c] + (1.0f - b[3]) * as * s[c] + beta * b[c]) / ao;
    out[3] = ao;
    return out;
}

Rgba blend_rgba_opacity(BlendMode mode, const Rgba& b, const Rgba& s, float amount, float gamma) {
    if (gamma == 1.0f)
        return blend_rgba_over(mode, b, s, amount);
    const float as = amount * s[3];
    if (!(as > 0.0f))
        return b;
    const float beta = (1.0f - as) * b[3];
    const float ao = as + beta;
    if (!(ao > 0.0f))
        return {0.0f, 0.0f, 0.0f, 0.0f};
    const Rgb x = blend_mode_color(mode, {b[0], b[1], b[2]}, {s[0], s[1], s[2]});
    const float inv_g = 1.0f / gamma;
    auto p = [&](float v) { return std::pow(srgb_lin(v), inv_g); };
    const float wb = beta / ao, ws = (1.0f - b[3]) * as / ao, wx = b[3] * as / ao;
    Rgba out;
    for (int c = 0; c < 3; ++c) {
        const float t = std::max(0.0f, wb * p(b[c]) + ws * p(s[c]) + wx * p(x[c]));
        out[c] = srgb_enc(std::pow(t, gamma));
    }
    out[3] = ao;
    return out;
}

Rgb blend_rgba_amount(BlendMode mode, const Rgb& b, const Rgb& s, float amount) {
    const float a = std::clamp(amount, 0.0f, 1.0f);
    if (a >= 1.0f)
        return blend_mode_color(mode, b, s);
    Rgb sp = s;
    switch (mode) {
        case BlendMode::ColorBurn:
        case BlendMode::LinearBurn:
            for (auto& v : sp)
                v = (v - 1.0f) * a + 1.0f;
            break;
        case BlendMode::ColorDodge:
        case BlendMode::LinearDodge:
        case BlendMode::Difference:
            for (auto& v : sp)
                v *= a;
            break;
        case BlendMode::VividLight:
        case BlendMode::LinearLight:
            for (auto& v : sp)
                v = (v - 0.5f) * a + 0.5f;
            break;
        case BlendMode::HardMix: {
            Rgb out;
            for (int c = 0; c < 3; ++c)
                out[c] = color::clamp_unit((b[c] - a * (1.0f - s[c])) / (1.0f - a));
            return out;
        }
        default:  // every other mode blends the source as it is
            break;
    }
    return blend_mode_color(mode, b, sp);
}

Rgba blend_pixel_with_fill(BlendMode mode, const Rgba& b, const Rgba& s, float opacity, float fill,
                           float gamma) {
    const float f = std::clamp(fill, 0.0f, 1.0f);
    if (fill >= 1.0f || !is_special_eight(mode))
        return blend_rgba_opacity(mode, b, s, opacity * f, gamma);
    const float g = opacity * s[3];
    if (!(g > 0.0f))
        return b;
    const float h = b[3];
    const float l = (1.0f - h) * f * g;
    const float m = h + l;
    if (!(m > 0.0f))
        return {0.0f, 0.0f, 0.0f, 0.0f};
    const Rgb x = blend_rgba_amount(mode, {b[0], b[1], b[2]}, {s[0], s[1], s[2]}, fill);
    const float wb = (1.0f - g) * h / m, wx = h * g / m, ws = l / m;
    Rgba out;
    if (gamma == 1.0f) {
        for (int c = 0; c < 3; ++c)
            out[c] = wx * x[c] + wb * b[c] + ws * s[c];
    } else {
        const float inv_g = 1.0f / gamma;
        auto p = [&](float v) { return std::pow(srgb_lin(v), inv_g); };
        for (int c = 0; c < 3; ++c)
            out[c] = srgb_enc(
                std::pow(std::max(0.0f, wb * p(b[c]) + wx * p(x[c]) + ws * p(s[c])), gamma));
    }
    out[3] = h + (1.0f - h) * f * g;
    return out;
}

Rgba blend_normal_over(const Rgba& b, const Rgba& s) {
    const float as = s[3];
    if (!(as > 0.0f))
        return b;
    const float beta = (1.0f - as) * b[3];
    const float ao = as + beta;
    if (!(ao > 0.0f))
        return {0.0f, 0.0f, 0.0f, 0.0f};
    const float inv = 1.0f / ao;
    return {(s[0] * as + b[0] * beta) * inv, (s[1] * as + b[1] * beta) * inv,
            (s[2] * as + b[2] * beta) * inv, ao};
}

Rgba mix_premultiplied(const Rgba& p, const Rgba& q, float t) {
    const float a = p[3] + t * (q[3] - p[3]);
    if (!(a > 0.0f))
        return {0.0f, 0.0f, 0.0f, 0.0f};
    Rgba out;
    for (int c = 0; c < 3; ++c)
        out[c] = color::clamp_unit((p[3] * p[c] + t * (q[3] * q[c] - p[3] * p[c])) / a);
    out[3] = std::min(a, 1.0f);
    return out;
}

}  // namespace velmora::compose
