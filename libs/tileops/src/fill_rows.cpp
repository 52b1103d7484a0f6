// The general row kernels of fill, erase and lift: decode each pixel, apply the rule, encode.
#include "fill_rows.hpp"

#include <cstring>
#include <span>

#include "tile_common.hpp"
#include "velmora/color/color.hpp"

namespace velmora::tileops::detail {

namespace {
void decode_pixel(const PixelFormat& f, const std::uint8_t* p, int spp, float* s) {
    const int bps = bytes_per_sample(f.sample);
    for (int k = 0; k < spp; ++k)
        s[k] = load_sample(p + k * bps, f.sample);
}
}  // namespace

std::vector<std::uint8_t> build_fill_lut(const FillRowParams& p) {
    std::vector<std::uint8_t> t(3 * 65536 + 256);
    const float c = 1.0f * p.opacity;
    for (int a8 = 0; a8 < 256; ++a8) {
        const float a = static_cast<float>(a8) / 255.0f;
        const float nn = (1.0f - c) * a + c;
        const bool pos = nn > 0.0f;
        const float d = pos ? nn : 1.0f;
        for (int k = 0; k < 3; ++k)
            for (int s8 = 0; s8 < 256; ++s8) {
                const float col = static_cast<float>(s8) / 255.0f;
                const float v =
                    pos ? (p.rgb[static_cast<std::size_t>(k)] * c + col * a * (1.0f - c)) / d
                        : 0.0f;
                t[static_cast<std::size_t>(k * 65536 + a8 * 256 + s8)] = color::encode_u8(v);
            }
        t[static_cast<std::size_t>(196608 + a8)] = color::encode_u8(nn);
    }
    return t;
}

void fill_row_general(const PixelFormat& format, std::uint8_t* out, const std::uint8_t* old,
                      const float* w, int n, const FillRowParams& p) {
    const int spp = format.samples_per_pixel();
    const auto bpp = static_cast<std::size_t>(format.bytes_per_pixel());
    std::array<float, 8> s{};
    std::array<float, 8> v{};
    for (int j = 0; j < n; ++j) {
        const std::uint8_t* o = old + static_cast<std::size_t>(j) * bpp;
        std::uint8_t* d = out + static_cast<std::size_t>(j) * bpp;
        const float wj = w[j];
        if (!(wj > 0.0f)) {
            std::memcpy(d, o, bpp);
            continue;
        }
        if (wj >= 1.0f && p.has_solid) {
            std::memcpy(d, p.solid.data(), bpp);
            continue;
        }
        decode_pixel(format, o, spp, s.data());
        const auto old_rgba = color::pixel_to_rgba(format, std::span<const float>(s.data(), 8));
        const float a = old_rgba[3];
        const float c = wj * p.opacity;
        const float nn = (1.0f - c) * a + c;
        std::array<float, 4> rgba{0.0f, 0.0f, 0.0f, p.keep_alpha ? a : nn};
        if (nn > 0.0f)
            for (int k = 0; k < 3; ++k)
                rgba[k] = (p.rgb[k] * c + old_rgba[k] * a * (1.0f - c)) / nn;
        color::rgb_to_mode_values(format.alpha, format.mode, rgba, v);
        color::encode_pixel(format, std::span<const float>(v.data(), static_cast<std::size_t>(spp)),
                            std::span<std::uint8_t>(d, bpp));
    }
}

void alpha_row_general(const PixelFormat& format, bool lift, std::uint8_t* out,
                       const std::uint8_t* old, const float* w, int n) {
    const int spp = format.samples_per_pixel();
    const auto bpp = static_cast<std::size_t>(format.bytes_per_pixel());
    std::array<float, 8> s{};
    for (int j = 0; j < n; ++j) {
        const std::uint8_t* o = old + static_cast<std::size_t>(j) * bpp;
        std::uint8_t* d = out + static_cast<std::size_t>(j) * bpp;
        const float wj = w[j];
        if (lift && !(wj > 0.0f)) {
            std::memcpy(d, o, bpp);
            continue;
        }
        decode_pixel(format, o, spp, s.data());
        float& a = s[static_cast<std::size_t>(spp - 1)];
        a = lift ? std::max(a - wj, 0.0f) : (1.0f - wj) * a;
        if (!(a > 0.0f)) {
            std::memset(d, 0, bpp);
            continue;
        }
        color::encode_pixel(format, std::span<const float>(s.data(), static_cast<std::size_t>(spp)),
                            std::span<std::uint8_t>(d, bpp));
    }
}

}  // namespace velmora::tileops::detail
