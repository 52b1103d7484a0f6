// The loop of the effect painters and the composite over the pixels of an image: rows spread
// over the pool for large images, each chunk run with the calling thread's render flags (Lab
// mixing, float clamping), since the blend functions read them from the running thread.
#pragma once

#include <cstddef>

#include "parallel.hpp"
#include "velmora/compose/blend.hpp"

namespace velmora::compose::fx {

/// Calls `body(i)` for every pixel index in [0, count), `width` pixels per row.
template <class Body>
void for_each_pixel_index(std::size_t count, std::size_t width, Body&& body) {
    if (count == 0)
        return;
    const std::size_t w = width == 0 ? 1 : width;
    const std::size_t rows = (count + w - 1) / w;
    const bool lab = thread_render_lab(), is_float = thread_render_float();
    parallel_lines(rows, count, kParallelPixels, [&](std::size_t r0, std::size_t r1) {
        RenderFlagsGuard flags(lab, is_float);
        const std::size_t end = r1 * w < count ? r1 * w : count;
        for (std::size_t i = r0 * w; i < end; ++i)
            body(i);
    });
}

}  // namespace velmora::compose::fx
