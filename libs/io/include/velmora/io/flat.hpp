// Flat pictures as documents: a decoded image becomes a one-layer document, and a document is
// written to a flat format from its single layer (or, later, its composite), adapted to what the
// format holds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/codecs/codec.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/io/io_error.hpp"

namespace velmora::raster {
class Surface;
}

namespace velmora::io {

/// The decode limits of every flat import: 2^30 pixels, 8 GiB, 262144 a side.
codecs::DecodeLimits flat_import_limits();

/// A one-layer document from a decoded image ("Background", locked, when the image has no
/// alpha; "Layer 0" otherwise), with its profile, EXIF, XMP, text, resolution and extra planes.
IoResult<std::pair<doc::Doc, std::vector<std::string>>> document_from_decoded_image(
    std::string_view name, codecs::CodecImage image);

/// Opens a flat picture file as a one-layer document (palette, encoding settings and sTER
/// stereo mode carried over). TIFF files answer that their import is not built yet.
IoResult<std::pair<doc::Doc, std::vector<std::string>>> import_flat_image(
    std::string_view name, std::span<const std::uint8_t> bytes);

/// The document's single layer's surface when it can be written without compositing.
const raster::Surface* single_plain_pixel_layer(const doc::Doc& doc);

/// EXIF, XMP, text and the document's resolution, as a flat export carries them.
codecs::ImageMetadata document_export_metadata(const doc::Doc& doc);

/// A copy of the image without alpha, composited over white (over no ink for CMYK).
IoResult<codecs::CodecImage> composite_over_white(const codecs::CodecImage& image);

/// True when every pixel of the surface inside `rect` has full alpha (absent tiles read as
/// the default pixel); an empty rectangle is opaque.
bool surface_region_is_opaque(const raster::Surface& surface, const Rect& rect);

/// Compacts rows of `row` bytes stored `row + pad` apart; a trailing partial stride is dropped.
void strip_row_padding(std::vector<std::uint8_t>& buffer, std::size_t row, std::size_t pad);

/// An Rgb or Rgba composite given the document channel's first sample as its alpha (any alpha
/// of its own is composited over white first, with a note naming `name`).
IoResult<codecs::CodecImage> attach_channel_alpha(std::uint32_t width, std::uint32_t height,
                                                  codecs::CodecImage composite,
                                                  const raster::Surface& channel,
                                                  std::string_view name,
                                                  std::vector<std::string>& notes);

/// Adapts the image to the format: transparency over white where the format has none, and
/// colour conversions the format needs. Appends a note for every visible change.
IoResult<codecs::CodecImage> flatten_for_export(codecs::CodecImage image,
                                                codecs::CodecFormat format,
                                                std::vector<std::string>& notes);

/// Runs the save preparation (warnings become notes; "not writable" and "too large" refuse) and
/// encodes.
IoResult<std::vector<std::uint8_t>> encode_flat_image(codecs::CodecImage& image,
                                                      codecs::CodecFormat format,
                                                      const codecs::EncodeOptions& options,
                                                      std::vector<std::string>& notes);

/// "the vertical resolution (… ppi) differs from the horizontal (… ppi); …" when they differ by
/// 0.01 or more.
std::optional<std::string> note_unequal_resolution(double horizontal, double vertical);

}  // namespace velmora::io
