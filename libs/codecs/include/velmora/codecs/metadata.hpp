// Reading and rewriting the metadata blocks an image carries: EXIF orientation and resolution,
// XMP resolution and orientation, Photoshop resolution, and turning an image upright.
// Every rewrite is copy-on-change: it returns nothing when the block stays as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/codecs/image.hpp"

namespace velmora::codecs {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

/// Where IFD0 of a TIFF structure lies.
struct ExifIfd0 {
    std::uint64_t entries_start = 0;
    std::uint64_t count = 0;
    std::uint64_t entry_size = 12;
    bool big_endian = false;
    bool big_tiff = false;
};

/// The TIFF structure of an EXIF block (the "Exif\0\0" prefix removed when present).
ByteSpan exif_tiff_structure(ByteSpan block);
/// IFD0 of a TIFF structure (prefix already removed), or none when anything does not fit.
std::optional<ExifIfd0> locate_exif_ifd0(ByteSpan tiff);

/// The Orientation (1 to 8) of IFD0's first tag-274 entry; 1 when absent or unusable.
std::uint16_t read_exif_orientation(ByteSpan block);
/// A copy with every usable IFD0 Orientation set to 1, or none when nothing changes.
std::optional<Bytes> exif_reset_orientation(ByteSpan block);
/// A copy with every tiff:Orientation value set to 1, or none when nothing changes.
std::optional<Bytes> xmp_reset_orientation(ByteSpan packet);

/// Resolution (dpi) from XMP tiff:X/YResolution and tiff:ResolutionUnit.
std::optional<Resolution> read_xmp_resolution(ByteSpan packet);
/// Resolution (dpi) from IFD0 tags 282, 283 and 296.
std::optional<Resolution> read_exif_resolution(ByteSpan block);
/// Resolution from the Photoshop ResolutionInfo resource (1005).
std::optional<Resolution> read_photoshop_resolution(ByteSpan resources);

/// XMP with its existing resolution values rewritten; none when unchanged.
std::optional<Bytes> xmp_with_resolution(ByteSpan packet, double x, double y);
/// Orientation reset, then the resolution written when set; none when unchanged.
std::optional<Bytes> prepare_export_xmp(ByteSpan packet, const std::optional<Resolution>& res);
/// EXIF with resolution entries updated (or, with `create`, added); none when unchanged.
std::optional<Bytes> exif_with_resolution(ByteSpan block, double x, double y, bool create);
/// Orientation reset, thumbnail link cut, resolution written; none when unchanged.
std::optional<Bytes> prepare_export_exif(ByteSpan block, const std::optional<Resolution>& res,
                                         bool create);
/// The EXIF block an image carries into an exported file, or none.
std::optional<Bytes> image_export_exif(const CodecImage& image);

/// Turns the image upright for an EXIF orientation 2 to 8 (others leave it unchanged), resets
/// the orientation in its EXIF and XMP and swaps the resolution for 5 to 8. Runs on the pool.
CodecResult<CodecImage> apply_exif_orientation(CodecImage image, std::uint16_t orientation);
/// The reoriented copy of an interleaved buffer of `pixel_size`-byte pixels.
CodecResult<Bytes> orient_pixel_buffer(ByteSpan src, std::size_t pixel_size,
                                       std::uint16_t orientation, std::uint32_t width,
                                       std::uint32_t height);

/// The JPEG quality (1..100) that best explains the file's quantisation tables.
std::optional<int> estimate_jpeg_quality(ByteSpan file);

}  // namespace velmora::codecs
