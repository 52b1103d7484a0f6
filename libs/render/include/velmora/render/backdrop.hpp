// Two colour-side helpers of the compositor: the paper-and-ink backdrop under the layers of a
// Multichannel document, and the recovery of a layer's pixels from a composite and its backdrop
// by reversing Normal blending.
#pragma once

#include "velmora/base/types.hpp"
#include "velmora/compose/rgba_image.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::doc {
struct Doc;
}

namespace velmora::render {

/// The document's extra channels printed over white paper: spot channels as their ink with their
/// solidity where they cover, other channels as black ink where their value is low. Opaque.
compose::RgbaImage multichannel_backdrop(const doc::Doc& doc, const Rect& rect);

/// Rewrites `layer` over `rect` so that Normal blending it over `backdrop` gives `composite`:
/// opaque backdrop pixels keep the layer pixel; colours clamped to 0..1 unless `unclamped`.
void unblend_normal(const raster::Surface& backdrop, raster::Surface& layer,
                    const raster::Surface& composite, const Rect& rect, bool unclamped);

}  // namespace velmora::render
