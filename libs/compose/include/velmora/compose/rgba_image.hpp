// The image every composite render produces and works on: straight (not premultiplied) RGBA in
// 32-bit floats, row by row over an integer rectangle of the canvas, whatever the document's
// colour mode. Also the per-thread buffer slot that tile-sized renders reuse.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "velmora/base/types.hpp"

namespace velmora::compose {

/// Red, green, blue, alpha; colour not premultiplied.
using Rgba = std::array<float, 4>;

struct RgbaImage {
    std::vector<Rgba> pixels;  // row by row over `rect`
    Rect rect;

    /// A transparent (all zero) image of `rect`; no pixels for an empty rect.
    static RgbaImage transparent(const Rect& rect);
    /// An image of `rect` with every pixel `value`.
    static RgbaImage filled(const Rect& rect, const Rgba& value);

    std::size_t width() const { return rect.width(); }
    std::size_t height() const { return rect.height(); }
    float* data() { return pixels.empty() ? nullptr : pixels.front().data(); }
    const float* data() const { return pixels.empty() ? nullptr : pixels.front().data(); }
    /// The pixel at canvas position (x, y), which must lie in `rect`.
    const Rgba& at(std::int32_t x, std::int32_t y) const {
        return pixels[static_cast<std::size_t>(y - rect.y0) * width() +
                      static_cast<std::size_t>(x - rect.x0)];
    }
};

/// Pixels of a rect: width x height, 0 when empty.
std::size_t pixel_count(const Rect& rect);

/// Largest buffer (in pixels) that the per-thread slot keeps: one 256 x 256 tile.
inline constexpr std::size_t kSlotPixels = 65536;

/// An image of `rect` whose pixel values are unspecified (every caller overwrites them all).
/// Rects of at most 65536 pixels reuse the calling thread's slot; larger ones are zero-filled.
RgbaImage acquire_rgba_buffer(const Rect& rect);
/// Hands the storage back: kept in the thread's slot when its capacity is at most 65536 pixels
/// and larger than what the slot holds, freed otherwise.
void release_rgba_buffer(RgbaImage&& image);

}  // namespace velmora::compose
