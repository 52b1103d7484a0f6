// Lab documents rendered through a flat plan: which layers may enter it, the plan of paint steps
// (Lab pixel layers) and adjustment steps (the Lab pixel kernels of the adjustments that have
// one), and the band renderer that runs it in normalised Lab (L / 100, (a + 128) / 255,
// (b + 128) / 255) with straight alpha. Lab values outside the sRGB gamut survive a Lab-to-Lab
// render, and display renders convert each pixel to RGB once, at the end.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/compose/adjust_chains.hpp"
#include "velmora/compose/rgba_image.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::doc {
struct Doc;
struct Layer;
}  // namespace velmora::doc

namespace velmora::render {

/// Normal, unclipped, no feathered mask, no vector mask, no enabled style item, no excluded
/// channels, full blend-if ranges, default advanced blending, no video.
bool qualifies_for_simple_path(const doc::Layer& layer);

/// The plan of a Lab document: its steps bottom first, the sample format and the quantisation
/// level of the format (255 for U8, 32768 for U16, 0 for F32).
struct LabPlan {
    std::vector<compose::LabChainEntry> steps;
    SampleFormat sample = SampleFormat::U8;
    float levels = 255.0f;
    std::size_t adjustment_steps() const;
};

/// The plan of a list of layers of a document of `sample` format (adjustments allowed), or none
/// when some visible layer cannot enter it.
std::optional<LabPlan> lab_plan(const std::vector<doc::Layer>& layers, SampleFormat sample);

using LabPixel = std::array<float, 4>;

/// The plan over `band`: every pixel starts at (0, 128/255, 128/255, 0); paint steps are laid
/// over with their amount and mask, adjustment steps act on pixels with alpha above 0 and are
/// mixed in by amount and mask; integer formats land on their levels after each adjustment.
void render_lab_band(const LabPlan& plan, const Rect& band, std::vector<LabPixel>& out);

/// The display render of a Lab document whose plan holds an adjustment step: chunks of
/// `chunk_rows` rows on the pool, each pixel with alpha above 0 converted from Lab to sRGB;
/// transparent pixels stay (0, 0, 0, 0). None for other documents and plain pixel stacks.
std::optional<compose::RgbaImage> render_native_lab_region(const doc::Doc& doc, const Rect& rect,
                                                           std::int32_t chunk_rows);

/// A Lab document rendered into a Lab target through its plan (with or without adjustment
/// steps): the band renders written as they are (transparent pixels as the all-zero default
/// pixel) or flattened onto white; none for other documents or targets, or when the plan fails.
std::optional<raster::Surface> render_native_lab_converted(const doc::Doc& doc, const Rect& rect,
                                                           const PixelFormat& target, bool white);

}  // namespace velmora::render
