// Small builders shared by the tile operation tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "velmora/raster/surface.hpp"

namespace velmora::tileops::testing {

inline PixelFormat rgba8() {
    return PixelFormat{ColorMode::Rgb, SampleFormat::U8, true};
}
inline PixelFormat gray(SampleFormat s) {
    return PixelFormat{ColorMode::Grayscale, s, false};
}

/// A surface of `format` whose rect holds random bytes (seeded).
inline raster::Surface random_surface(const PixelFormat& format, const Rect& rect, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(rect.width()) * rect.height() *
                                    format.bytes_per_pixel());
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(rng());
    if (format.sample == SampleFormat::F32)
        for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            const float f = static_cast<float>(rng() % 1001) / 1000.0f;
            std::memcpy(&bytes[i], &f, 4);
        }
    return raster::Surface::from_samples(format, rect, bytes);
}

/// A gray mask whose rect holds `value` (default pixel 0).
inline raster::Surface mask_of(SampleFormat s, const Rect& rect, float value) {
    raster::Surface m = raster::Surface::new_transparent(gray(s));
    const float v[1] = {value};
    m.fill_rect(rect, v);
    return m;
}

inline std::vector<float> pixel(const raster::Surface& s, std::int32_t x, std::int32_t y) {
    std::vector<float> out(static_cast<std::size_t>(s.samples_per_pixel()));
    s.get_pixel(x, y, out);
    return out;
}

}  // namespace velmora::tileops::testing
