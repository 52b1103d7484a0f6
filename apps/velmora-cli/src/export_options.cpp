// The shared export options turned into the writers' save options.
#include "velmora/automation/save_options.hpp"

#include "cli_args.hpp"

namespace velmora::cli {

automation::SaveOptions ExportArgs::save_options() const {
    automation::SaveOptions out;
    if (quality) {
        out.jpeg_quality = *quality;
        out.webp_quality = *quality;
        out.webp_lossless = false;
    }
    out.tiff_layers = tiff_layers;
    out.dds_mipmaps = dds_mipmaps;
    if (tga_bits) {
        out.tga_bits = static_cast<std::uint8_t>(*tga_bits);
    }
    if (dpx_bits) {
        out.dpx_bits = static_cast<std::uint8_t>(*dpx_bits);
    }
    if (tiff_compression) {
        out.tiff_compression = static_cast<std::uint8_t>(*tiff_compression);
    }
    if (jpeg_format) {
        out.jpeg_format = static_cast<std::uint8_t>(*jpeg_format);
    }
    if (dds_compression) {
        out.dds_compression = static_cast<std::uint8_t>(*dds_compression);
    }
    return out;
}

}  // namespace velmora::cli
