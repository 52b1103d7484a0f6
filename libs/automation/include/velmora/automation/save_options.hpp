// The per-format save options that the headless saves hand to the document writers, and their
// translation into the writers' own option record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "velmora/io/document_io.hpp"

namespace velmora::automation {

struct SaveOptions {
    std::optional<std::string> document_path;
    std::uint8_t jpeg_quality = 90;  ///< 1..=100
    std::uint8_t webp_quality = 80;  ///< 0..=100
    bool webp_lossless = true;
    std::optional<std::uint8_t> png_stereo;  ///< 0 or 1; none writes no stereo chunk
    bool tiff_layers = false;
    std::uint8_t tiff_compression = 0;     ///< none 0, lzw 1, zip 2
    std::optional<std::uint8_t> tga_bits;  ///< 24 bits 0, 32 bits 1; none: automatic
    std::optional<std::uint8_t> dpx_bits;  ///< 8, 10, 12, 16 bits as 0..=3; none: automatic
    std::uint8_t dds_compression = 0;      ///< none 0, bc1 1, bc2 2, bc3 3
    bool dds_mipmaps = false;
    std::uint8_t jpeg_format = 0;  ///< baseline 0, optimized 1, progressive 2
};

/// The writers' options for `options`. Automatic Targa bits keep the picture's own alpha (32
/// bits with alpha, 24 without).
io::DocumentSaveOptions to_document_save_options(const SaveOptions& options);

}  // namespace velmora::automation
