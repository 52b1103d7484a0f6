// The shared export options turned into save options, and on into the writers' options.
#include <gtest/gtest.h>

#include "cli_args.hpp"
#include "velmora/automation/save_options.hpp"

namespace velmora::cli {
namespace {

TEST(ExportOptions, DefaultsWithoutAnyOption) {
    const automation::SaveOptions o = ExportArgs{}.save_options();
    EXPECT_EQ(o.jpeg_quality, 90);
    EXPECT_EQ(o.webp_quality, 80);
    EXPECT_TRUE(o.webp_lossless);
    EXPECT_FALSE(o.tiff_layers);
    EXPECT_EQ(o.tiff_compression, 0);
    EXPECT_EQ(o.tga_bits, std::nullopt);
    EXPECT_EQ(o.dpx_bits, std::nullopt);
    EXPECT_EQ(o.dds_compression, 0);
    EXPECT_FALSE(o.dds_mipmaps);
    EXPECT_EQ(o.jpeg_format, 0);
    const io::DocumentSaveOptions w = automation::to_document_save_options(o);
    EXPECT_EQ(w.encode.jpeg_quality, 90);
    EXPECT_EQ(w.encode.webp_lossless, 1);
    EXPECT_EQ(w.encode.dpx_bits, 255);  // automatic
    EXPECT_EQ(w.encode.png_stereo, 2);  // no stereo chunk
    EXPECT_EQ(w.tga_bits, 1);           // automatic: the picture's own alpha decides
}

TEST(ExportOptions, EveryOptionReachesItsField) {
    ExportArgs a;
    a.format = "png";
    a.quality = 70;
    a.tiff_layers = true;
    a.tiff_compression = TiffCompression::Zip;
    a.tga_bits = TgaBits::Bits24;
    a.dpx_bits = DpxBits::Bits12;
    a.dds_compression = DdsCompression::Bc3;
    a.dds_mipmaps = true;
    a.jpeg_format = JpegFormat::Progressive;
    const automation::SaveOptions o = a.save_options();
    EXPECT_EQ(o.jpeg_quality, 70);
    EXPECT_EQ(o.webp_quality, 70);
    EXPECT_FALSE(o.webp_lossless);
    EXPECT_TRUE(o.tiff_layers);
    EXPECT_EQ(o.tiff_compression, 2);
    EXPECT_EQ(o.tga_bits, 0);
    EXPECT_EQ(o.dpx_bits, 2);
    EXPECT_EQ(o.dds_compression, 3);
    EXPECT_TRUE(o.dds_mipmaps);
    EXPECT_EQ(o.jpeg_format, 2);
    const io::DocumentSaveOptions w = automation::to_document_save_options(o);
    EXPECT_EQ(w.encode.webp_quality, 70);
    EXPECT_EQ(w.encode.webp_lossless, 0);
    EXPECT_EQ(w.encode.tiff_compression, 2);
    EXPECT_EQ(w.encode.dpx_bits, 2);
    EXPECT_EQ(w.encode.dds_compression, 3);
    EXPECT_EQ(w.encode.dds_mipmaps, 1);
    EXPECT_EQ(w.encode.jpeg_format, 2);
    EXPECT_TRUE(w.tiff_layers);
    EXPECT_EQ(w.tga_bits, 0);
}

}  // namespace
}  // namespace velmora::cli
