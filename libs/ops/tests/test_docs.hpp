// Small documents for the history tests: one raster layer whose tiles are distinct allocations.
#pragma once

#include <memory>

#include "velmora/doc/doc.hpp"
#include "velmora/doc/layer.hpp"
#include "velmora/ops/op_list.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::ops::testing {

inline constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleFormat::U8, true};
inline constexpr PixelFormat kRgb8{ColorMode::Rgb, SampleFormat::U8, false};
inline constexpr std::uint64_t kRgba8Tile = 262144;

/// Marks pixel (256 * t, 0) so tile t gets a stored tile of its own.
inline void touch_tile(raster::Surface& s, int t, float value) {
    const float px[4] = {value, value, value, 1.0f};
    s.set_pixel(256 * t, 0, px);
}

/// A document with one raster layer holding `tiles` distinct tiles in a row.
inline std::shared_ptr<doc::Doc> doc_with_tiles(int tiles, PixelFormat format = kRgba8) {
    auto d = std::make_shared<doc::Doc>();
    raster::Surface s = raster::Surface::new_transparent(format);
    for (int t = 0; t < tiles; ++t) {
        touch_tile(s, t, 0.1f + 0.01f * static_cast<float>(t));
    }
    d->layers.push_back(doc::Layer::make("Layer 1", doc::Content{std::move(s)}));
    return d;
}

/// A copy of `d` (sharing every tile) whose tile `t` of the first layer was rewritten.
inline std::shared_ptr<doc::Doc> edited(const doc::Doc& d, int t, float value) {
    auto c = std::make_shared<doc::Doc>(d);
    touch_tile(*c->layers[0].content.raster(), t, value);
    return c;
}

/// A distinct empty document, for tests that only follow the lists.
inline DocHandle blank() {
    return std::make_shared<doc::Doc>();
}

}  // namespace velmora::ops::testing
