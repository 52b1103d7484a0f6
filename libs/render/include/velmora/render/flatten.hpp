// Turning rendered float RGBA images into 8-bit RGBA for the writers and previews that take it:
// each channel, alpha included, clamped, scaled and rounded; nothing premultiplied or colour
// managed. Runs in chunks on the shared pool; the bytes do not depend on the thread count.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/compose/rgba_image.hpp"

namespace velmora::render {

/// Pixels in memory order R, G, B, A.
using Rgba8Bytes = std::vector<std::uint8_t, compose::UninitAllocator<std::uint8_t>>;

struct Rgba8Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Rgba8Bytes bytes;  // width * height * 4
};

/// Pixels per parallel chunk.
inline constexpr std::size_t kFlattenChunkPixels = 16384;

/// One channel: floor(min(clamp(x, 0, 1) * 255 + 0.5, 255)); NaN gives 0.
inline std::uint8_t unit_to_u8(float x) {
    float v = x > 0.0f ? x : 0.0f;
    v = v < 1.0f ? v : 1.0f;
    v = v * 255.0f + 0.5f;
    v = v < 255.0f ? v : 255.0f;
    return static_cast<std::uint8_t>(static_cast<std::int32_t>(v));
}

/// The image of `rect` from `pixels` (row-major over the rect); output pixels without an input
/// pixel are 0. An empty rect gives an empty image.
Rgba8Image flatten_rgba_f32_to_rgba8(const Rect& rect, std::span<const compose::Rgba> pixels);
Rgba8Image flatten_rgba_f32_to_rgba8(const compose::RgbaImage& image);
/// The same into `out`, whose storage is reused.
void flatten_rgba_f32_to_rgba8_into(const Rect& rect, std::span<const compose::Rgba> pixels,
                                    Rgba8Image& out);

}  // namespace velmora::render
