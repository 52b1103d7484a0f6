// Colour values between colour modes, and the CIE Lab formulas relative to the D50 white.
#include "velmora/color/color.hpp"

#include <cmath>
#include <stdexcept>

#include "velmora/color/cmyk.hpp"

namespace velmora::color {
namespace {

float srgb_to_linear(float v) {
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

float linear_to_srgb(float v) {
    return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

float lab_f(float t) {
    return t > 0.008856453f ? std::cbrt(t) : t / 0.12841856f + 0.13793103f;
}

float lab_g(float t) {
    return t > 0.20689656f ? t * t * t : (t - 0.13793103f) * 0.12841856f;
}

float unit_clamp(float v) {
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

std::array<float, 3> lab_units(const std::array<float, 3>& rgb) {
    const auto lab = srgb_to_lab(rgb);
    return {lab[0] / 100.0f, (lab[1] + 128.0f) / 255.0f, (lab[2] + 128.0f) / 255.0f};
}

}  // namespace

std::array<float, 3> srgb_to_lab(const std::array<float, 3>& rgb) {
    const float r = srgb_to_linear(rgb[0]);
    const float g = srgb_to_linear(rgb[1]);
    const float b = srgb_to_linear(rgb[2]);
    const float x = 0.436074f * r + 0.385064f * g + 0.14308f * b;
    const float y = 0.222504f * r + 0.716878f * g + 0.060618f * b;
    const float z = 0.013932f * r + 0.097104f * g + 0.714173f * b;
    const float fx = lab_f(x / 0.96422f);
    const float fy = lab_f(y);
    const float fz = lab_f(z / 0.82521f);
    return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

std::array<float, 3> lab_to_srgb(const std::array<float, 3>& lab) {
    const float fy = (lab[0] + 16.0f) / 116.0f;
    const float fx = fy + lab[1] / 500.0f;
    const float fz = fy - lab[2] / 200.0f;
    const float x = 0.96422f * lab_g(fx);
    const float y = lab_g(fy);
    const float z = 0.82521f * lab_g(fz);
    const float r = 3.133856f * x - 1.616867f * y - 0.490615f * z;
    const float g = -0.978768f * x + 1.916142f * y + 0.033454f * z;
    const float b = 0.071945f * x - 0.228991f * y + 1.405243f * z;
    // A NaN channel stays NaN through the clamp, as the arithmetic propagates it.
    return {linear_to_srgb(unit_clamp(r)), linear_to_srgb(unit_clamp(g)),
            linear_to_srgb(unit_clamp(b))};
}

std::array<float, 3> to_rgb(const Color& c) {
    switch (c.mode) {
        case ColorMode::Bitmap:
        case ColorMode::Grayscale:
        case ColorMode::Duotone:
            return {c.c[0], c.c[0], c.c[0]};
        case ColorMode::Indexed:
        case ColorMode::Rgb:
        case ColorMode::Multichannel:
            return {c.c[0], c.c[1], c.c[2]};
        case ColorMode::Cmyk:
            return cmyk_to_rgb({c.c[0], c.c[1], c.c[2], c.c[3]});
        case ColorMode::Lab:
            return lab_to_srgb(
                {100.0f * c.c[0], 255.0f * c.c[1] - 128.0f, 255.0f * c.c[2] - 128.0f});
    }
    return {0.0f, 0.0f, 0.0f};
}

Color convert_to(const Color& c, ColorMode target) {
    if (c.mode == target || (is_rgb_like(c.mode) && is_rgb_like(target)))
        return c;
    const auto rgb = to_rgb(c);
    Color out;
    out.alpha = c.alpha;
    out.c = {0.0f, 0.0f, 0.0f, 0.0f};
    switch (target) {
        case ColorMode::Bitmap:
        case ColorMode::Grayscale:
        case ColorMode::Duotone:
            out.mode = target;
            out.c[0] = gray_from_rgb(rgb[0], rgb[1], rgb[2]);
            break;
        case ColorMode::Indexed:
        case ColorMode::Rgb:
        case ColorMode::Multichannel:
            out.mode = ColorMode::Rgb;
            out.c = {rgb[0], rgb[1], rgb[2], 0.0f};
            break;
        case ColorMode::Cmyk:
            out.mode = ColorMode::Cmyk;
            out.c = rgb_to_cmyk(rgb);
            break;
        case ColorMode::Lab: {
            out.mode = ColorMode::Lab;
            const auto u = lab_units(rgb);
            out.c = {u[0], u[1], u[2], 0.0f};
            break;
        }
    }
    return out;
}

int rgb_to_mode_values(bool with_alpha, ColorMode mode, const std::array<float, 4>& rgba,
                       std::span<float> out) {
    if (out.size() < 5)
        throw std::out_of_range("mode values need an output of five values");
    int n = 0;
    switch (mode) {
        case ColorMode::Bitmap:
        case ColorMode::Grayscale:
        case ColorMode::Duotone:
            out[0] = gray_from_rgb(rgba[0], rgba[1], rgba[2]);
            n = 1;
            break;
        case ColorMode::Cmyk: {
            const auto cmyk = rgb_to_cmyk({rgba[0], rgba[1], rgba[2]});
            for (int i = 0; i < 4; ++i)
                out[i] = cmyk[i];
            n = 4;
            break;
        }
        case ColorMode::Lab: {
            const auto u = lab_units({rgba[0], rgba[1], rgba[2]});
            for (int i = 0; i < 3; ++i)
                out[i] = u[i];
            n = 3;
            break;
        }
        case ColorMode::Indexed:
        case ColorMode::Rgb:
        case ColorMode::Multichannel:
            for (int i = 0; i < 3; ++i)
                out[i] = rgba[i];
            n = 3;
            break;
    }
    if (with_alpha)
        out[n++] = rgba[3];
    return n;
}

}  // namespace velmora::color
