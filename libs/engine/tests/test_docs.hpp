// Small documents for the engine tests.
#pragma once

#include <memory>
#include <vector>

#include "doc_model.hpp"
#include "interim/doc.hpp"
#include "velmora/engine/session.hpp"

namespace velmora::engine::fixtures {

inline doc::Layer raster_layer(const char* name) {
    doc::Layer l;
    l.id = model::next_object_id();
    l.name = name;
    l.pixels =
        raster::Surface::new_transparent(PixelFormat{ColorMode::Rgb, SampleFormat::U8, true});
    return l;
}

/// A 1000 x 600 document with `n` empty raster layers.
inline std::shared_ptr<doc::Doc> make_doc(int n, const char* name = "Untitled") {
    auto d = std::make_shared<doc::Doc>();
    d->id = model::next_object_id();
    d->name = name;
    d->width = 1000;
    d->height = 600;
    for (int i = 0; i < n; ++i) {
        d->layers.push_back(raster_layer("Layer"));
    }
    return d;
}

}  // namespace velmora::engine::fixtures
