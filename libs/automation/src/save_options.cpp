#include "velmora/automation/save_options.hpp"

namespace velmora::automation {

io::DocumentSaveOptions to_document_save_options(const SaveOptions& options) {
    io::DocumentSaveOptions out;
    out.source_path = options.document_path;
    codecs::EncodeOptions& e = out.encode;
    e.jpeg_quality = options.jpeg_quality;
    e.webp_quality = options.webp_quality;
    e.webp_lossless = options.webp_lossless ? 1 : 0;
    e.png_stereo = options.png_stereo.value_or(2);
    e.tiff_compression = options.tiff_compression;
    e.dpx_bits = options.dpx_bits.value_or(255);
    e.dds_compression = options.dds_compression;
    e.dds_mipmaps = options.dds_mipmaps ? 1 : 0;
    e.jpeg_format = options.jpeg_format;
    out.tiff_layers = options.tiff_layers;
    out.tga_bits = options.tga_bits.value_or(1);
    return out;
}

}  // namespace velmora::automation
