// Ink form of CMYK layers for channel-split compositing: a copy of a layer whose red, green and
// blue channels carry chosen inks as 1 - ink (cyan, magenta, yellow; or black three times), so
// the ordinary RGB compositor can composite a CMYK document channel by channel.
#pragma once

#include <array>
#include <cstdint>

#include "velmora/base/types.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::doc {
struct Layer;
struct Fill;
struct Adjustment;
}  // namespace velmora::doc

namespace velmora::compose {

/// Ink index per output channel: 0 cyan, 1 magenta, 2 yellow, 3 black; above 3: no ink (the
/// channel is constant 1).
using InkTriple = std::array<std::uint8_t, 3>;
inline constexpr InkTriple kColorInks{0, 1, 2};
inline constexpr InkTriple kBlackInks{3, 3, 3};

/// The colour as an Rgb colour (1 - ink per channel) from its CMYK inks; missing or non-finite
/// inks count as 0; alpha kept.
Color ink_color(const Color& c, const InkTriple& inks);

/// A Cmyk surface in ink form (Rgb, same depth and alpha); any other surface comes back as a
/// copy. Transparent pixels that differ from the default pixel stay different from it.
raster::Surface surface_to_ink_rgb(const raster::Surface& s, const InkTriple& inks);

/// Curves and Levels in Cmyk space take the curve (level) of each output channel's ink and
/// become Rgb-space; other adjustments stay.
void adjustment_to_ink_rgb(doc::Adjustment& adj, const InkTriple& inks);

/// A fill's colours in ink form (solid colour, gradient stops); patterns stay.
void fill_to_ink_rgb(doc::Fill& fill, const InkTriple& inks);

/// A visible layer (groups recursively) in ink form in place: pixels, cached renders, its fill
/// (and a matching fill cache), Cmyk Curves and Levels, and every effect colour.
void layer_to_ink_rgb(doc::Layer& layer, const InkTriple& inks, SampleFormat depth,
                      const Rect& rect);

}  // namespace velmora::compose
