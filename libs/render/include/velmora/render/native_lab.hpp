// Lab documents rendered straight into Lab targets: which layers may enter a flat plan, the plan of
// paint steps of a plain stack of Lab pixel layers, and the band renderer that paints it in
// normalised Lab (L / 100, (a + 128) / 255, (b + 128) / 255) with straight alpha, so Lab values
// outside the sRGB gamut survive a Lab-to-Lab render.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::doc {
struct Doc;
struct Layer;
}  // namespace velmora::doc

namespace velmora::render {

/// Normal, unclipped, no feathered mask, no vector mask, no enabled style item, no excluded
/// channels, full blend-if ranges, default advanced blending, no video.
bool qualifies_for_simple_path(const doc::Layer& layer);

/// One paint step: a layer's surface painted over the result with its amount and its mask.
struct LabPaintStep {
    const doc::Layer* layer = nullptr;
    const raster::Surface* surface = nullptr;
    float amount = 1.0f;
};

/// The steps of a stack of Lab pixel layers (through Normal and pass-through groups), or none
/// when some visible layer cannot enter the plan. Adjustment layers have no Lab kernel here, so
/// they make the plan fail.
std::optional<std::vector<LabPaintStep>> lab_paint_plan(std::span<const doc::Layer> layers,
                                                        std::size_t depth = 0);

/// A Lab document rendered into a Lab target through its plan: the band renders written as they
/// are (transparent pixels as the all-zero default pixel) or flattened onto white; none for other
/// documents or targets, or when the plan fails.
std::optional<raster::Surface> render_native_lab_converted(const doc::Doc& doc, const Rect& rect,
                                                           const PixelFormat& target, bool white);

}  // namespace velmora::render
