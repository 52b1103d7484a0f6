// Small documents for the engine tests.
#pragma once

#include <memory>

#include "velmora/doc/doc.hpp"
#include "velmora/engine/session.hpp"

namespace velmora::engine::fixtures {

inline doc::Layer raster_layer(const char* name) {
    return doc::Layer::make(name, doc::Content{raster::Surface::new_transparent(
                                      PixelFormat{ColorMode::Rgb, SampleFormat::U8, true})});
}

/// The layer's pixels.
inline raster::Surface& pixels(doc::Layer& l) {
    return *l.content.raster();
}

/// A 1000 x 600 document with `n` empty raster layers.
inline std::shared_ptr<doc::Doc> make_doc(int n, const char* name = "Untitled") {
    auto d = std::make_shared<doc::Doc>(
        doc::Doc::make(name, doc::Size{1000, 600}, ColorMode::Rgb, SampleFormat::U8));
    for (int i = 0; i < n; ++i) {
        d->layers.push_back(raster_layer("Layer"));
    }
    return d;
}

}  // namespace velmora::engine::fixtures
