// The codec front door: decode and encode dispatch, the size probe, the export options and the
// save preparation (what a format stores and what a save into it drops).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/codecs/image.hpp"

namespace velmora::codecs {

/// Export options, sixteen one-byte fields with the defaults every caller starts from.
struct EncodeOptions {
    std::uint8_t reserved0 = 1;
    std::uint8_t png_interlaced = 0;
    std::uint8_t webp_lossless = 1;
    std::uint8_t tiff_bigtiff = 0;
    std::uint8_t dds_mipmaps = 0;
    /// 0 none, 1 BC1, 2 BC2, 3 BC3.
    std::uint8_t dds_compression = 0;
    std::uint8_t embed_icc = 1;
    std::uint8_t write_metadata = 1;
    /// 0 baseline, 1 optimized, 2 progressive.
    std::uint8_t jpeg_format = 0;
    /// 0 or 1 writes a PNG sTER chunk with that mode; 2 writes none.
    std::uint8_t png_stereo = 2;
    /// 0 stored, 1 fast, 2 zlib 6, 3 zlib 9.
    std::uint8_t png_compression = 2;
    std::uint8_t tiff_compression = 0;
    std::uint8_t exr_compression = 3;
    /// 0: 8, 1: 10, 2: 12, 3: 16 bits; 255 automatic.
    std::uint8_t dpx_bits = 255;
    std::uint8_t jpeg_quality = 90;
    std::uint8_t webp_quality = 80;

    /// A user quality sets both qualities and clears `webp_lossless`.
    void set_quality(std::uint8_t q) {
        jpeg_quality = q;
        webp_quality = q;
        webp_lossless = 0;
    }
};

/// "none" 0, "bc1"/"dxt1" 1, "bc2"/"dxt3" 2, "bc3"/"dxt5" 3 (ASCII case-insensitive); else 255.
std::uint8_t parse_dds_compression(std::string_view text);

/// Decodes a file of a known format within the limits, fills a missing resolution from XMP or
/// EXIF, and turns it upright (unless the limits keep the orientation).
CodecResult<CodecImage> decode_image(CodecFormat format, std::span<const std::uint8_t> data,
                                     const DecodeLimits& limits);
/// `decode_image` with the format detected from the content.
CodecResult<CodecImage> decode_image_detected(std::span<const std::uint8_t> data,
                                              const DecodeLimits& limits);
/// Checks the limits on the final size (both ways round for 5 to 8) and applies the orientation.
CodecResult<CodecImage> orient_image_within_limits(CodecImage image, std::uint16_t orientation,
                                                   const DecodeLimits& limits);
/// Upright width and height from the headers only, for the formats that allow it.
CodecResult<std::pair<std::uint32_t, std::uint32_t>> probe_image_size(
    std::span<const std::uint8_t> data);

/// The whole file of `image` in `format`; the image is not changed.
CodecResult<std::vector<std::uint8_t>> encode_image(const CodecImage& image, CodecFormat format,
                                                    const EncodeOptions& options);

/// Settings of the web export's RGB JPEG.
struct WebJpegOptions {
    /// 1..100 (0 counts as 1); 4:2:0 chroma at 50 and below, else 4:4:4.
    int quality = 90;
    /// Progressive scans with optimized tables.
    bool progressive = false;
    /// Optimized tables for a 4:4:4 baseline file.
    bool optimize = false;
    std::optional<std::vector<std::uint8_t>> icc_profile;
    /// One resolution for both axes; a JFIF density is written when it is at least 1.
    std::optional<float> resolution_dpi;
    std::optional<std::vector<std::uint8_t>> exif;
    std::optional<std::vector<std::uint8_t>> xmp;
};

/// The web export's JPEG of `width` × `height` RGB bytes. Fails when the sides exceed 65535,
/// the sample count does not match, or the XMP segment is too long.
/// A palette PNG of one index byte per pixel (rows top to bottom) and a palette of 1 to 256 RGB
/// triples, with the transparent entry (when `transparent` is set and the index lies within the
/// palette), the resolution in dots per inch (when both values are positive and finite) and the
/// stereo mode (0 cross-fuse, 1 diverging-fuse, anything else none).
CodecResult<std::vector<std::uint8_t>> write_indexed_png(
    std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> indices,
    std::span<const std::uint8_t> palette_rgb, bool transparent, std::uint8_t transparent_index,
    std::optional<Resolution> resolution, std::uint8_t stereo);

CodecResult<std::vector<std::uint8_t>> write_web_jpeg(std::uint32_t width, std::uint32_t height,
                                                      std::span<const std::uint8_t> rgb,
                                                      const WebJpegOptions& options);

/// What a format can hold.
struct FormatCapabilities {
    std::vector<CodecSampleType> sample_types;
    std::vector<CodecLayout> layouts;
    bool readable = false;
    bool writable = false;
    bool stores_alpha = false;
    bool stores_icc = false;
    bool stores_exif = false;
    bool stores_xmp = false;
    bool stores_resolution = false;
    bool stores_text = false;
    bool animation = false;
    bool lossy = false;
};
const FormatCapabilities& format_capabilities(CodecFormat format);

/// The sample type and layout in which `format` stores the image.
std::pair<CodecSampleType, CodecLayout> choose_storage_layout(const CodecImage& image,
                                                              CodecFormat format,
                                                              const EncodeOptions& options);

enum class SaveWarningKind : std::uint8_t {
    FormatNotWritable = 0,
    SampleTypeReduced,
    BitDepthReduced,
    HdrClipped,
    AlphaDiscarded,
    AlphaOnOff,
    CmykConverted,
    LabConverted,
    ToGrayscale,
    PaletteQuantized,
    LossyCompression,
    IccDropped,
    ExifDropped,
    XmpDropped,
    ResolutionDropped,
    TextDropped,
    BlockTooLarge,
    SizeExceeded,
};

/// What a save into a format drops or changes.
struct SaveWarning {
    SaveWarningKind kind = SaveWarningKind::FormatNotWritable;
    CodecFormat format = CodecFormat::None;
    CodecSampleType from = CodecSampleType::U8;
    CodecSampleType to = CodecSampleType::U8;
    std::uint8_t bits = 0;
    CodecLayout layout = CodecLayout::Rgb;
    std::string_view what;
    std::uint64_t bytes = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    std::string to_string() const;
    friend bool operator==(const SaveWarning&, const SaveWarning&) = default;
};

/// The ordered warnings for saving `image` as `format`; the image is not changed.
std::vector<SaveWarning> save_warnings_for_format(const CodecImage& image, CodecFormat format,
                                                  const EncodeOptions& options);

}  // namespace velmora::codecs

namespace velmora::codecs {

/// The palette of an indexed file, with the one fully transparent entry when there is one.
struct Palette {
    std::vector<std::array<std::uint8_t, 3>> colors;
    std::optional<std::uint8_t> transparent;
    friend bool operator==(const Palette&, const Palette&) = default;
};

/// The palette of an indexed PNG. None for other PNGs, unreadable headers, or a tRNS chunk with
/// a partial alpha, a second fully transparent entry or an entry past the palette's end.
std::optional<Palette> read_png_palette(std::span<const std::uint8_t> file);

}  // namespace velmora::codecs
