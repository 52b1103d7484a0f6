// The flat raster formats the codec front door knows, their names and extensions, and recognition
// of a format from a file's first bytes or from a file name.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace velmora::codecs {

/// A flat raster format; ids are fixed. `None` (255) means no format is known.
enum class CodecFormat : std::uint8_t {
    Png = 0,
    Jpeg,
    Tiff,
    WebP,
    Gif,
    Bmp,
    Tga,
    Ico,
    Pnm,
    Pcx,
    Xpm,
    Dds,
    Qoi,
    OpenExr,
    Hdr,
    Avif,
    Heif,
    Fits,
    Dpx,
    Cineon,
    Dicom,
    Iff,
    None = 255,
};
inline constexpr std::size_t kCodecFormatCount = 22;

/// Variant name as error texts show it ("Png", "OpenExr"); "None" for 255.
std::string_view variant_name(CodecFormat f);
/// Name shown in save warnings and import notes ("PNG", "OpenEXR", "Netpbm").
std::string_view display_name(CodecFormat f);

/// The format recognised from the content, or None. Reads only inside `data`; never fails.
CodecFormat detect_image_format(std::span<const std::uint8_t> data);

/// The format whose extension list holds the text after the last '.', '/' or '\' (ASCII
/// lower-cased; a bare extension is taken whole), or None.
CodecFormat image_format_from_path(std::string_view path);

}  // namespace velmora::codecs
