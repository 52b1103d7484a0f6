// Per-pixel arithmetic of the colour adjustment kinds: vibrance, hue/saturation with its range
// tables, photo filter matrix, colour lookup sampling, selective colour, dither offsets and the
// blending of CMYK ink values.
#include <algorithm>
#include <cmath>

#include "adjust_detail.hpp"
#include "velmora/color/tone_table.hpp"
#include "velmora/compose/adjust.hpp"
#include "velmora/compose/adjust_kernels.hpp"
#include "velmora/compose/blend.hpp"

namespace velmora::compose {

using detail::clamp01;

float srgb_decode(float v) {
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

float srgb_encode(float v) {
    return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 0.41666666f) - 0.055f;
}

float dither_offset(std::int32_t x, std::int32_t y) {
    static constexpr int kM[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return ((static_cast<float>(kM[y & 3][x & 3]) + 0.5f) * 0.0625f - 0.5f) / 255.0f;
}

namespace {

/// Hue in 0..1 of a colour with max M, min m; 0 for a grey.
float hue6(const Rgb3& c, float M, float m) {
    const float d = M - m;
    if (std::fabs(d) < 0.0000001f)
        return 0.0f;
    float h;
    if (M == c[0]) {
        h = std::fmod((c[1] - c[2]) / d, 6.0f);
        if (h < 0.0f)
            h += 6.0f;
    } else if (M == c[1]) {
        h = (c[2] - c[0]) / d + 2.0f;
    } else {
        h = (c[0] - c[1]) / d + 4.0f;
    }
    return clamp01(h / 6.0f);
}

float mod360(float a) {
    if (!std::isfinite(a))
        return 0.0f;
    float r = std::fmod(a, 360.0f);
    return r < 0.0f ? r + 360.0f : r;
}

float range_weight(float x, float d1, float d2, float d3) {
    if (x <= d1)
        return d1 == 0.0f ? 1.0f : x / d1;
    if (x <= d2)
        return 1.0f;
    if (x <= d3)
        return (d3 - x) / (d3 - d2);
    return 0.0f;
}

Rgb3 gray_or_hsl(float hue, float S, float L) {
    if (!(S > 0.0f))
        return {L, L, L};
    const float q = L < 0.5f ? (S + 1.0f) * L : L + S - L * S;
    return hsl_to_rgb(hue, 2.0f * L - q, q);
}

}  // namespace

HueRangeTables hue_range_tables(const std::array<doc::HueRange, 6>& ranges) {
    const std::size_t n = color::kToneTableSize;
    HueRangeTables t{std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f),
                     std::vector<float>(n, 0.0f)};
    for (const doc::HueRange& r : ranges) {
        if (r.hue == 0.0f && r.saturation == 0.0f && r.lightness == 0.0f)
            continue;
        const float b0 = std::isfinite(r.bounds[0]) ? r.bounds[0] : 0.0f;
        const auto rel = [&](float b) { return mod360((std::isfinite(b) ? b : 0.0f) - b0); };
        const float d1 = rel(r.bounds[1]);
        const float d2 = std::max(d1, rel(r.bounds[2]));
        const float d3 = std::max(d2, rel(r.bounds[3]));
        for (std::size_t i = 0; i < n; ++i) {
            const float H = static_cast<float>(i) / 4095.0f * 360.0f;
            const float w = range_weight(mod360(H - b0), d1, d2, d3);
            t.hue[i] += w * r.hue;
            t.saturation[i] += w * r.saturation / 100.0f;
            t.lightness[i] += w * r.lightness / 100.0f;
        }
    }
    return t;
}

Rgb3 hsl_to_rgb(float hue, float p, float q) {
    const auto ch = [&](float t) {
        t = std::fmod(t, 1.0f);
        if (t < 0.0f)
            t += 1.0f;
        if (t < 1.0f / 6.0f)
            return p + (q - p) * 6.0f * t;
        if (t < 0.5f)
            return q;
        if (t < 2.0f / 3.0f)
            return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
        return p;
    };
    return {ch(hue + 1.0f / 3.0f), ch(hue), ch(hue - 1.0f / 3.0f)};
}

Rgb3 hue_saturation_pixel(const Rgb3& px, float h, float s, float l, bool colorize,
                          std::uint8_t depth) {
    if (colorize) {
        const float lum = (std::max({px[0], px[1], px[2]}) + std::min({px[0], px[1], px[2]})) / 2;
        const float L = l > 0.0f ? l * (1.0f - lum) + lum : (l + 1.0f) * lum;
        return gray_or_hsl(mod360(h) / 360.0f, std::min(std::fabs(s), 1.0f), L);
    }
    Rgb3 c = px;
    for (float& v : c)
        v = l <= 0.0f ? v * (1.0f + l) : v + (1.0f - v) * l;
    const float M = std::max({c[0], c[1], c[2]}), m = std::min({c[0], c[1], c[2]});
    const float d = M - m, L = (M + m) / 2.0f;
    float S = 0.0f;
    if (!(std::fabs(d) < 0.0000001f))
        S = L > 0.5f ? d / (2.0f - M - m) : d / (M + m);
    float hue = std::fmod(h / 360.0f + hue6(c, M, m), 1.0f);
    if (hue < 0.0f)
        hue += 1.0f;
    if (depth == kDepthF32) {
        s = std::clamp(s, -1.0f, 1.0f);
        float E;
        if (s <= 0.0f) {
            E = 1.0f - std::floor(-256.0f * s + 0.0001f) / 256.0f;
        } else {
            const auto G = static_cast<std::uint32_t>(std::floor(254.0f * s + 0.0001f));
            const std::uint32_t D = std::max<std::uint32_t>(G > 255 ? 0 : 255 - G, 1);
            E = static_cast<float>(std::min<std::uint32_t>(65280 / D, 32767)) / 256.0f;
        }
        return hsl_to_rgb(hue, L - d * E / 2.0f, L + d * E / 2.0f);
    }
    S = s > 0.0f ? S / std::max(1.0f - s, 1.0f / 512.0f) : (s + 1.0f) * S;
    return gray_or_hsl(hue, clamp01(S), L);
}

Rgb3 vibrance_linear(const Rgb3& px, float v) {
    const float M = std::max({px[0], px[1], px[2]}), m = std::min({px[0], px[1], px[2]});
    if (M <= 0.0f || M - m <= 0.000000001f)
        return px;
    const float s = 1.0f - m / M, s1 = 1.0f - s, h = std::max(1.0f - M, 0.0f);
    float S, u;
    if (v >= 0.0f) {
        float H;
        if (M == px[0]) {
            H = 60.0f * std::fmod((px[1] - px[2]) / (M - m), 6.0f);
            if (H < 0.0f)
                H += 360.0f;
        } else if (M == px[1]) {
            H = 60.0f * ((px[2] - px[0]) / (M - m) + 2.0f);
        } else {
            H = 60.0f * ((px[0] - px[1]) / (M - m) + 4.0f);
        }
        const float w = H <= 30.0f   ? 1.0f
                        : H < 45.0f  ? (45.0f - H) / 15.0f
                        : H < 300.0f ? 0.0f
                                     : (H - 300.0f) / 60.0f;
        const float a = std::pow(v, 1.6f) * 0.64f * w + (1.0f - w) * v;
        S = std::min((std::exp(h * (2.8026f * s1 + 0.5154f * a - 0.8113f)) * std::pow(s1, 0.7573f) *
                          std::pow(s, 0.4374f) * (0.0887f * a * a + 0.5001f * a) +
                      1.0f) *
                         s,
                     1.0f);
        u = v * 0.25f;
    } else {
        S = ((s + 1.0f) * s * v * -0.5f + v + 1.0f) * (0.25f * v + 1.0f) * s;
        u = v;
    }
    const float M2 = M + (s * s + 2.0f - s) * s * s1 * M * h * u;
    const float base = (1.0f - S) * M2, k = (M2 - base) / (M - m);
    return {(px[0] - m) * k + base, (px[1] - m) * k + base, (px[2] - m) * k + base};
}

Rgb3 vibrance_pixel(const Rgb3& px, float vib, float sat, const std::optional<float>& gamma,
                    float upper) {
    const auto lin = [&](float c) {
        c = std::max(c, 0.0f);
        if (!gamma)
            return srgb_decode(c);
        return *gamma == 1.0f ? c : std::pow(c, *gamma);
    };
    const auto enc = [&](float c) {
        if (!gamma)
            return srgb_encode(c);
        return *gamma == 1.0f ? c : std::pow(c, 1.0f / *gamma);
    };
    Rgb3 c{lin(px[0]), lin(px[1]), lin(px[2])};
    if (vib != 0.0f)
        c = vibrance_linear(c, vib);
    if (sat != 0.0f) {
        const float P = 0.288f * c[0] + 0.712f * c[1];
        for (float& v : c)
            v = std::clamp((v - P) * (1.0f + sat) + P, 0.0f, upper);
    }
    for (float& v : c)
        v = enc(std::clamp(v, 0.0f, upper));
    return c;
}

Matrix3 photo_filter_matrix(const Rgb3& color, float density, bool preserve) {
    const float dens = std::isfinite(density) ? clamp01(density) : 0.0f;
    const float r = srgb_decode(clamp01(color[0])), g = srgb_decode(clamp01(color[1])),
                b = srgb_decode(clamp01(color[2]));
    const float o = 1.0f - dens;
    float X = o + dens * (0.436074f * r + 0.385064f * g + 0.14308f * b) / 0.96422f;
    float Y = o + dens * (0.222504f * r + 0.716878f * g + 0.060618f * b);
    float Z = o + dens * (0.013932f * r + 0.097104f * g + 0.714173f * b) / 0.82521f;
    if (preserve && Y > 0.000001f) {
        X /= Y;
        Z /= Y;
        Y = 1.0f;
    }
    static constexpr float B[3][3] = {{0.436074f, 0.385064f, 0.14308f},
                                      {0.222504f, 0.716878f, 0.060618f},
                                      {0.013932f, 0.097104f, 0.714173f}};
    static constexpr float A[3][3] = {{3.133856f, -1.616867f, -0.490615f},
                                      {-0.978768f, 1.916142f, 0.033454f},
                                      {0.071945f, -0.228991f, 1.405243f}};
    const float D[3] = {X, Y, Z};
    Matrix3 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                m[i][j] += A[i][k] * D[k] * B[k][j];
    return m;
}

Rgb3 selective_color_pixel(const Rgb3& px, bool relative,
                           const std::array<std::array<float, 4>, 9>& adj) {
    const float R = px[0], G = px[1], Bl = px[2];
    const float M = std::max({R, G, Bl}), m = std::min({R, G, Bl});
    const float mid = R + G + Bl - M - m;
    const std::array<float, 9> w{R >= M ? M - mid : 0.0f,
                                 Bl <= m ? mid - m : 0.0f,
                                 G >= M ? M - mid : 0.0f,
                                 R <= m ? mid - m : 0.0f,
                                 Bl >= M ? M - mid : 0.0f,
                                 G <= m ? mid - m : 0.0f,
                                 std::max(2.0f * (m - 0.5f), 0.0f),
                                 clamp01(1.0f - std::fabs(M - 0.5f) - std::fabs(m - 0.5f)),
                                 std::max(2.0f * (0.5f - M), 0.0f)};
    float d[3] = {0, 0, 0};
    for (int e = 0; e < 9; ++e) {
        if (!(w[e] > 0.0f))
            continue;
        for (int c = 0; c < 3; ++c) {
            const float a = (adj[e][c] + adj[e][3]) / 100.0f;
            const float v = px[c];
            if (relative)
                d[c] += w[e] * (1.0f - v) * a;
            else
                d[c] += w[e] * a *
                        (a > 0.0f ? std::min(2.0f * v, 1.0f) : std::min(2.0f * (1.0f - v), 1.0f));
        }
    }
    return {clamp01(R - d[0]), clamp01(G - d[1]), clamp01(Bl - d[2])};
}

Rgb3 color_lookup_sample(std::span<const float> t, std::uint32_t n, const Rgb3& px,
                         bool tetrahedral) {
    const float s = static_cast<float>(n - 1);
    const float x = clamp01(px[0]) * s, y = clamp01(px[1]) * s, z = clamp01(px[2]) * s;
    const std::size_t i = std::min<std::size_t>(std::size_t(x), n - 2);
    const std::size_t j = std::min<std::size_t>(std::size_t(y), n - 2);
    const std::size_t k = std::min<std::size_t>(std::size_t(z), n - 2);
    const float fr = x - float(i), fg = y - float(j), fb = z - float(k);
    const auto c = [&](int a, int b, int cc) {
        const std::size_t o =
            3 * ((i + a) + std::size_t(n) * ((j + b) + std::size_t(n) * (k + cc)));
        return Rgb3{t[o], t[o + 1], t[o + 2]};
    };
    if (!tetrahedral) {
        Rgb3 out{};
        for (int q = 0; q < 3; ++q) {
            // a (1 - f) + b f, so a fraction of 1 lands exactly on the far grid point
            const auto mix = [](float a, float b, float f) { return a * (1.0f - f) + b * f; };
            const auto lr = [&](int b, int cc) { return mix(c(0, b, cc)[q], c(1, b, cc)[q], fr); };
            out[q] = mix(mix(lr(0, 0), lr(1, 0), fg), mix(lr(0, 1), lr(1, 1), fg), fb);
        }
        return out;
    }
    Rgb3 c1, c2;
    float w0, w1, w2, w3;
    if (fr > fg && fg > fb) {
        c1 = c(1, 0, 0), c2 = c(1, 1, 0), w0 = 1 - fr, w1 = fr - fg, w2 = fg - fb, w3 = fb;
    } else if (fr > fb && fb >= fg) {
        c1 = c(1, 0, 0), c2 = c(1, 0, 1), w0 = 1 - fr, w1 = fr - fb, w2 = fb - fg, w3 = fg;
    } else if (fb >= fr && fr > fg) {
        c1 = c(0, 0, 1), c2 = c(1, 0, 1), w0 = 1 - fb, w1 = fb - fr, w2 = fr - fg, w3 = fg;
    } else if (fb > fg && fg >= fr) {
        c1 = c(0, 0, 1), c2 = c(0, 1, 1), w0 = 1 - fb, w1 = fb - fg, w2 = fg - fr, w3 = fr;
    } else if (fg >= fb && fg >= fr && fb <= fr) {
        c1 = c(0, 1, 0), c2 = c(1, 1, 0), w0 = 1 - fg, w1 = fg - fr, w2 = fr - fb, w3 = fb;
    } else {
        c1 = c(0, 1, 0), c2 = c(0, 1, 1), w0 = 1 - fg, w1 = fg - fb, w2 = fb - fr, w3 = fr;
    }
    return tetrahedral_blend({TetraCorner{w0, c(0, 0, 0)}, TetraCorner{w1, c1}, TetraCorner{w2, c2},
                              TetraCorner{w3, c(1, 1, 1)}});
}

std::array<float, 4> blend_color_values(BlendMode mode, const std::array<float, 4>& bd,
                                        const std::array<float, 4>& src) {
    const Rgb3 rb{1 - bd[0], 1 - bd[1], 1 - bd[2]}, rs{1 - src[0], 1 - src[1], 1 - src[2]};
    const Rgb3 cmy = blend_mode_color(mode, rb, rs);
    const float kb = 1 - bd[3], ks = 1 - src[3];
    const float k = blend_mode_color(mode, {kb, kb, kb}, {ks, ks, ks})[0];
    const float r[4] = {cmy[0], cmy[1], cmy[2], k};
    std::array<float, 4> out{};
    for (int c = 0; c < 4; ++c) {
        if (r[c] == 1 - src[c])
            out[c] = src[c];
        else if (r[c] == 1 - bd[c])
            out[c] = bd[c];
        else
            out[c] = 1 - r[c];
    }
    return out;
}

}  // namespace velmora::compose
