// Colour-managed rendering of documents: the composite of a rect as straight RGBA with the
// document's own CMYK conversion in force, and the composite converted into any target pixel
// format (gray, CMYK through the document's profile, Lab, RGB), band by band, optionally
// flattened onto a matte colour.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "velmora/base/types.hpp"
#include "velmora/color/cmyk.hpp"
#include "velmora/compose/rgba_image.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::doc {
struct Doc;
struct Layer;
}  // namespace velmora::doc
namespace velmora::compose {
class Compositor;
}

namespace velmora::render {

/// Rows of a region render's chunks and of the tiles' side.
inline constexpr std::int32_t kChunkRows = 256;
/// About this many pixels per band of a converted render.
inline constexpr std::uint64_t kBandPixels = 8388608;

/// 8388608 / max(width, 1) rounded up to a multiple of 256; 256 for wider rects.
std::int32_t converted_band_rows(std::uint32_t width);

/// The CMYK conversion of a Cmyk document's embedded profile, or none (other modes, no profile,
/// a profile that does not give one): then the default conversion applies.
color::SharedCmykConversion document_cmyk_conversion(const doc::Doc& doc);

/// The composite of `rect`: an empty rect gives no pixels and keeps the rect; more than
/// 1073741824 pixels give the empty image without an error; chunk rows below 1 count as 1.
/// Cmyk and Lab documents whose flat plan holds an adjustment step render through the plan.
compose::RgbaImage render_document_region(const doc::Doc& doc, const Rect& rect,
                                          std::int32_t chunk_rows = kChunkRows);
/// The whole canvas (each side at most 2147483647) in 256-row chunks.
compose::RgbaImage render_document(const doc::Doc& doc);

/// One layer (a group with its children) alone over transparency in its document's context:
/// the document's patterns, mode flags and, for Cmyk documents, its conversion; other documents
/// render with the thread's slot emptied. The limits of `render_document_region`.
compose::RgbaImage render_single_layer(const doc::Doc& doc, const doc::Layer& layer,
                                       const Rect& rect);
/// One layer with no document: an Rgb float canvas reaching the rect, no patterns, global light
/// 120 and 30 degrees. The limits of `render_document_region`.
compose::RgbaImage render_layer_region(const doc::Layer& layer, const Rect& rect);

/// `rect` rendered by `comp` with `cmyk` in force on every task, in tiles of `chunk_rows`
/// (the limits of `render_document_region`).
compose::RgbaImage render_region_with(const compose::Compositor& comp, const Rect& rect,
                                      std::int32_t chunk_rows,
                                      const color::SharedCmykConversion& cmyk);

/// Converts RGBA pixels into `target` (colour channels, then alpha when it has one). CMYK goes
/// through the calling thread's conversion. Pixels with alpha <= 0 in a target with alpha are
/// written as its all-zero default pixel. No rounding here.
void convert_rgba_to_format(std::span<const compose::Rgba> pixels, const PixelFormat& target,
                            std::span<float> out);

/// The composite of `rect` in `target`, flattened onto `matte` (RGB 0..1) when one is given.
/// Only `rect` is written; the rest reads as the all-zero default pixel; uniform tiles pruned.
/// Without a matte or with white, flat plans render Cmyk to Cmyk and Lab to Lab first; Cmyk
/// documents rendered to Cmyk then take the native ink walk or the ink-channel split when their
/// layers allow; everything else is converted from the RGB composite.
raster::Surface render_composite_converted(const doc::Doc& doc, const Rect& rect,
                                           const PixelFormat& target,
                                           std::optional<std::array<float, 3>> matte);

}  // namespace velmora::render
