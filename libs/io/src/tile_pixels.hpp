// Pixels moved between an interleaved image and the tiles of a surface without an intermediate
// copy: tile by tile (import) or band by band (export) on the shared pool, each task writing only
// its own tiles or rows, so the bytes never depend on the thread count.
#pragma once

#include <cstdint>
#include <vector>

#include "velmora/codecs/image.hpp"
#include "velmora/io/io_error.hpp"

namespace velmora::raster {
class Surface;
}

namespace velmora::io::detail {

/// Whether `fill_tiles_from_image` can take the image into a surface of `target` layout and
/// `type`: the same sample type (not F16), and either the same layout or the layout without
/// alpha (the alpha then comes out full).
bool tiles_fill_applies(const codecs::CodecImage& img, codecs::CodecLayout target,
                        codecs::CodecSampleType type);

/// Stores the image's pixels at the origin of `surface`, which holds no tiles and has an all-zero
/// default pixel; tiles whose bytes all equal that default are left absent. Call only when
/// `tiles_fill_applies` says so for the surface's layout.
IoResult<void> fill_tiles_from_image(raster::Surface& surface, const codecs::CodecImage& img);

/// The interleaved bytes of the `width` × `height` pixels at the surface's origin (absent tiles
/// read as the default pixel). The surface's format must carry alpha; when every pixel's alpha is
/// full the alpha samples are left out and `alpha` is false.
IoResult<std::vector<std::uint8_t>> read_tiles_interleaved(const raster::Surface& surface,
                                                           std::uint32_t width,
                                                           std::uint32_t height, bool& alpha);

}  // namespace velmora::io::detail
