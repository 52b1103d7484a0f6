// The image every composite render produces and works on: straight (not premultiplied) RGBA in
// 32-bit floats, row by row over an integer rectangle of the canvas, whatever the document's
// colour mode. Also the per-thread buffer slot that tile-sized renders reuse.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "velmora/base/types.hpp"

namespace velmora::compose {

/// Red, green, blue, alpha; colour not premultiplied.
using Rgba = std::array<float, 4>;

namespace detail {
/// Pixel memory: large blocks are aligned for huge pages where the system offers them.
void* allocate_pixels(std::size_t bytes);
void free_pixels(void* p, std::size_t bytes) noexcept;
}  // namespace detail

/// Allocator whose value-initialising construction leaves pixels uninitialised, so that large
/// results are first touched by the threads that write them, not zeroed serially beforehand.
template <class T>
struct UninitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <class U>
    UninitAllocator(const UninitAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(detail::allocate_pixels(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { detail::free_pixels(p, n * sizeof(T)); }
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

/// Pixel storage: `resize(n)` without a value leaves the new pixels unspecified.
using RgbaPixels = std::vector<Rgba, UninitAllocator<Rgba>>;

struct RgbaImage {
    RgbaPixels pixels;  // row by row over `rect`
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
