#include "velmora/render/flatten.hpp"

#include <algorithm>
#include <cstring>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace velmora::render {

namespace {

// Flat samples: every channel gets the same treatment, so the loop vectorises.
void flatten_samples(const float* __restrict__ in, std::uint8_t* __restrict__ out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = unit_to_u8(in[i]);
}

}  // namespace

Rgba8Image flatten_rgba_f32_to_rgba8(const Rect& rect, std::span<const compose::Rgba> pixels) {
    Rgba8Image img;
    flatten_rgba_f32_to_rgba8_into(rect, pixels, img);
    return img;
}

void flatten_rgba_f32_to_rgba8_into(const Rect& rect, std::span<const compose::Rgba> pixels,
                                    Rgba8Image& img) {
    img.width = 0;
    img.height = 0;
    if (rect.is_empty()) {
        img.bytes.clear();
        return;
    }
    img.width = rect.width();
    img.height = rect.height();
    const std::size_t total = static_cast<std::size_t>(img.width) * img.height;
    img.bytes.resize(total * 4);
    const std::size_t converted = std::min(total, pixels.size());
    // Output pixels without an input pixel are 0; the others are all written below.
    std::memset(img.bytes.data() + converted * 4, 0, (total - converted) * 4);
    const std::size_t chunks = (converted + kFlattenChunkPixels - 1) / kFlattenChunkPixels;
    const float* src = pixels.empty() ? nullptr : pixels.front().data();
    std::uint8_t* dst = img.bytes.data();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, chunks, 1), [&](const auto& r) {
        for (std::size_t c = r.begin(); c != r.end(); ++c) {
            const std::size_t p0 = c * kFlattenChunkPixels;
            const std::size_t n = std::min(kFlattenChunkPixels, converted - p0);
            flatten_samples(src + 4 * p0, dst + 4 * p0, 4 * n);
        }
    });
}

Rgba8Image flatten_rgba_f32_to_rgba8(const compose::RgbaImage& image) {
    return flatten_rgba_f32_to_rgba8(image.rect, image.pixels);
}

}  // namespace velmora::render
