// Row kernels of fill, erase and lift: one segment of a tile row, old bytes in, new bytes out.
// Weights are per pixel and already 0 where the mask cannot be read. The 8-bit RGB kernel gives
// the same bytes as the general one; it only avoids the per-pixel format dispatch.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/color/pixel.hpp"

namespace velmora::tileops::detail {

struct FillRowParams {
    std::array<float, 3> rgb{};
    float opacity = 1.0f;
    bool keep_alpha = false;
    bool has_solid = false;
    std::array<std::uint8_t, 32> solid{};  // the solid pixel's bytes when `has_solid`
    /// Weight-1 results of an 8-bit RGB fill: lut[k * 65536 + alpha * 256 + sample] is colour
    /// sample k, lut[3 * 65536 + alpha] the alpha; null when not built.
    const std::uint8_t* lut = nullptr;
};

/// The table of `FillRowParams::lut` (3 * 65536 + 256 bytes) for the fill's colour and opacity,
/// with exactly the bytes the blending kernels give at weight 1.
std::vector<std::uint8_t> build_fill_lut(const FillRowParams& p);

/// Weight-1 fill of an 8-bit RGB row through the table.
template <bool Alpha>
void fill_row_u8_lut(std::uint8_t* __restrict__ out, const std::uint8_t* __restrict__ old, int n,
                     const FillRowParams& p) {
    constexpr int P = Alpha ? 4 : 3;
    const std::uint8_t* __restrict__ t = p.lut;
    const bool keep = p.keep_alpha;
    for (int j = 0; j < n; ++j) {
        const std::uint8_t* o = old + j * P;
        std::uint8_t* d = out + j * P;
        const std::size_t base = Alpha ? static_cast<std::size_t>(o[3]) << 8 : 255u << 8;
        d[0] = t[base | o[0]];
        d[1] = t[65536 + (base | o[1])];
        d[2] = t[131072 + (base | o[2])];
        if (Alpha)
            d[3] = keep ? o[3] : t[196608 + o[3]];
    }
}

/// Test hook: turns the 8-bit RGB row kernel off so that the general one runs everywhere.
void set_fast_rows(bool on);
bool fast_rows();

/// Fill of an 8-bit Indexed, Rgb or Multichannel row (3 colour samples, then alpha if any).
/// The pixels are split into planes, blended plane-wise and joined again, so that every loop
/// is a straight run the compiler turns into vector code.
template <bool Alpha>
void fill_row_u8(std::uint8_t* __restrict__ out, const std::uint8_t* __restrict__ old,
                 const float* __restrict__ w, int n, const FillRowParams& p) {
    constexpr int P = Alpha ? 4 : 3;
    alignas(64) float pl[4][256];
    alignas(64) float res[4][256];
    alignas(64) std::uint8_t enc[4][256];
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < P; ++k)
            pl[k][j] = static_cast<float>(old[j * P + k]) / 255.0f;
    if (!Alpha)
        for (int j = 0; j < n; ++j)
            pl[3][j] = 1.0f;
    // A kept or solid pixel is written as its bytes decoded here; they encode back exactly.
    float solid[4];
    for (int k = 0; k < 4; ++k)
        solid[k] = static_cast<float>(p.solid[static_cast<std::size_t>(k)]) / 255.0f;
    const float r = p.rgb[0], g = p.rgb[1], b = p.rgb[2], opacity = p.opacity;
    const float use_solid_at = p.has_solid ? 1.0f : 2.0f;  // weights never reach 2 here
    const bool keep = p.keep_alpha;
#pragma omp simd
    for (int j = 0; j < n; ++j) {
        const float wj = w[j];
        const float a = pl[3][j];
        const float c = wj * opacity;
        const float nn = (1.0f - c) * a + c;
        const bool pos = nn > 0.0f;
        const float d = pos ? nn : 1.0f;
        const float v0 = pos ? (r * c + pl[0][j] * a * (1.0f - c)) / d : 0.0f;
        const float v1 = pos ? (g * c + pl[1][j] * a * (1.0f - c)) / d : 0.0f;
        const float v2 = pos ? (b * c + pl[2][j] * a * (1.0f - c)) / d : 0.0f;
        const float v3 = keep ? a : nn;
        const float s0 = wj >= use_solid_at ? solid[0] : v0;
        const float s1 = wj >= use_solid_at ? solid[1] : v1;
        const float s2 = wj >= use_solid_at ? solid[2] : v2;
        const float s3 = wj >= use_solid_at ? solid[3] : v3;
        res[0][j] = wj > 0.0f ? s0 : pl[0][j];
        res[1][j] = wj > 0.0f ? s1 : pl[1][j];
        res[2][j] = wj > 0.0f ? s2 : pl[2][j];
        res[3][j] = wj > 0.0f ? s3 : pl[3][j];
    }
    for (int k = 0; k < P; ++k)
        for (int j = 0; j < n; ++j)
            enc[k][j] = color::encode_u8(res[k][j]);
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < P; ++k)
            out[j * P + k] = enc[k][j];
}

/// Fill of a row of any format (at most 8 samples and 32 bytes a pixel).
void fill_row_general(const PixelFormat& format, std::uint8_t* out, const std::uint8_t* old,
                      const float* w, int n, const FillRowParams& p);

/// Erase (`lift` false) or lift of a row of a format with alpha.
void alpha_row_general(const PixelFormat& format, bool lift, std::uint8_t* out,
                       const std::uint8_t* old, const float* w, int n);

}  // namespace velmora::tileops::detail
