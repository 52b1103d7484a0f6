// Pixel samples and the colour-mode conversion of one pixel. Decoding divides U8 by 255 and U16
// by 65535 in single precision and takes F32 as stored; encoding to U8 and U16 clamps to 0..1,
// scales, adds 0.5 and truncates (NaN becomes 0); F32 is stored unclamped. Bulk loops elsewhere
// use the inline helpers below so that they give exactly the same values.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "velmora/base/types.hpp"

namespace velmora::color {

/// Clamps to 0..1 with NaN giving 0 (the lower bound is applied first).
inline float clamp_unit(float v) {
    v = 0.0f < v ? v : 0.0f;  // NaN fails the comparison and becomes 0
    return v < 1.0f ? v : 1.0f;
}

inline std::uint8_t encode_u8(float v) {
    return static_cast<std::uint8_t>(static_cast<std::int32_t>(clamp_unit(v) * 255.0f + 0.5f));
}
inline std::uint16_t encode_u16(float v) {
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(clamp_unit(v) * 65535.0f + 0.5f));
}
inline float decode_u8(std::uint8_t s) {
    return static_cast<float>(s) / 255.0f;
}
inline float decode_u16(std::uint16_t s) {
    return static_cast<float>(s) / 65535.0f;
}

/// Unit value of sample `index` (counted in samples, not bytes) of a run of stored samples.
/// A sample outside `bytes` throws std::out_of_range, as do the too-short buffers below.
float sample_to_f32(std::span<const std::uint8_t> bytes, SampleFormat sample, std::size_t index);

/// Encodes min(samples.size(), samples per pixel) samples of one pixel into `out`, from its start.
/// `out` must hold that many samples.
void encode_pixel(const PixelFormat& format, std::span<const float> samples,
                  std::span<std::uint8_t> out);

/// Display RGBA (straight alpha) of one pixel's samples; alpha is 1 when the format has none.
/// `samples` holds at least the format's samples per pixel.
std::array<float, 4> pixel_to_rgba(const PixelFormat& format, std::span<const float> samples);

/// The samples of `rgba` in the format's mode, then the alpha when the format has alpha.
std::vector<float> rgba_to_pixel(const PixelFormat& format, const std::array<float, 4>& rgba);

/// One pixel from `from` to `to`: through RGBA between different modes, colour samples copied
/// within one mode; alpha is the source alpha (1 without one), dropped when `to` has none.
std::vector<float> convert_pixel(const PixelFormat& from, const PixelFormat& to,
                                 std::span<const float> samples);

/// The same without allocating: writes `to`'s samples per pixel into `out` (at least that many).
void convert_pixel_into(const PixelFormat& from, const PixelFormat& to,
                        std::span<const float> samples, std::span<float> out);

}  // namespace velmora::color
