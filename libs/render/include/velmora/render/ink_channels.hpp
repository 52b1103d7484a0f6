// Ink-channel documents: a Cmyk document recast as two Rgb documents whose channels carry the
// complements of chosen inks (cyan, magenta and yellow in one; black three times in the other).
// Composited with the ordinary RGB compositor and merged back, they give the CMYK composite of
// documents whose layers work ink by ink, without a trip through display RGB.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/compose/adjust_ink.hpp"
#include "velmora/compose/rgba_image.hpp"
#include "velmora/raster/surface.hpp"
#include "velmora/render/native_cmyk.hpp"

namespace velmora::doc {
struct Doc;
}

namespace velmora::render {

/// The inks that become red, green and blue: 0 cyan, 1 magenta, 2 yellow, 3 black.
using InkChannelMap = compose::InkTriple;

/// A copy of the document in Rgb mode without a profile whose visible layers hold 1 - the mapped
/// inks (pixels, caches, fills, Cmyk Levels and Curves, layer-style colours), alpha kept. Colours
/// are taken to CMYK through the document's own conversion (the default one without it). The
/// source is only read.
doc::Doc ink_channel_document(const doc::Doc& doc, const InkChannelMap& map);

/// C, M, Y from the red, green and blue of `color` and K from the red of `black`, each
/// clamp(1 - value, 0, 1) (non-finite values give 0), alpha from `color` clamped to 0..1; pixels
/// whose alpha is 0 or less are all zero. Both images cover the same rect.
std::vector<Cmyka> merge_ink_tiles(const compose::RgbaImage& color,
                                   const compose::RgbaImage& black);

/// An 8- or 16-bit Cmyk document whose visible root layers can all be composited ink by ink.
bool qualifies_for_ink_split(const doc::Doc& doc);

/// The composite of `rect` in a Cmyk `target` through the two ink-channel documents, flattened
/// onto `matte` (RGB, taken to inks through the document's conversion; white is no ink) when
/// given. None for other targets or documents that do not qualify.
std::optional<raster::Surface> render_ink_split_converted(
    const doc::Doc& doc, const Rect& rect, const PixelFormat& target,
    std::optional<std::array<float, 3>> matte);

}  // namespace velmora::render
