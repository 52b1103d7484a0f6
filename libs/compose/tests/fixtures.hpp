// Small documents for the compositing tests: layers of flat colour in float surfaces, so every
// expected value can be worked out by hand.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "velmora/compose/compositor.hpp"
#include "velmora/compose/rgba_image.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::compose::test {

inline constexpr PixelFormat kRgbaF32{ColorMode::Rgb, SampleFormat::F32, true};
inline constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleFormat::U8, true};

inline raster::Surface solid(const Rect& r, const Rgba& c, const PixelFormat& f = kRgbaF32) {
    auto s = raster::Surface::new_transparent(f);
    s.fill_rect(r, std::vector<float>(c.begin(), c.end()));
    return s;
}

inline doc::Layer raster_layer(const raster::Surface& s, const std::string& name = "layer") {
    return doc::Layer::make(name, doc::Content{s});
}

inline doc::Layer solid_layer(const Rect& r, const Rgba& c, const std::string& name = "layer") {
    return raster_layer(solid(r, c), name);
}

inline doc::Layer group_layer(std::vector<doc::Layer> children, BlendMode mode) {
    auto g = doc::Layer::make_group("group", std::move(children));
    g.blend = mode;
    return g;
}

inline doc::Layer adjustment_layer(doc::Adjustment adj) {
    return doc::Layer::make("adjust", doc::Content{std::move(adj)});
}

inline doc::Doc make_doc(std::uint32_t w, std::uint32_t h, ColorMode mode = ColorMode::Rgb,
                         SampleFormat depth = SampleFormat::U8) {
    return doc::Doc::make("test", {w, h}, mode, depth);
}

/// Renders the whole canvas and returns the pixel at (x, y).
inline Rgba pixel_of(const doc::Doc& d, std::int32_t x, std::int32_t y) {
    return render_document(d).at(x, y);
}

}  // namespace velmora::compose::test
