// Format recognition by content and by name, and the error and note texts.
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "velmora/codecs/error.hpp"
#include "velmora/codecs/image.hpp"

namespace velmora::codecs {
namespace {

using test::Bytes;
using test::bytes_of;

Bytes tga_header(int type, int depth) {
    Bytes h(18, 0);
    h[2] = static_cast<std::uint8_t>(type);
    h[12] = 4;
    h[14] = 4;
    h[16] = static_cast<std::uint8_t>(depth);
    return h;
}

Bytes ftyp(std::string_view major, std::string_view compat) {
    Bytes b = {0, 0, 0, 24};
    for (auto s : {std::string_view("ftyp"), major, std::string_view("\0\0\0\0", 4), compat}) {
        b.insert(b.end(), s.begin(), s.end());
    }
    return b;
}

TEST(DetectImageFormat, Table) {
    struct Case {
        const char* name;
        Bytes data;
        CodecFormat expected;
    };
    Bytes gif12 = bytes_of("GIF87a");
    gif12.resize(12, 0);
    Bytes pcx(128, 0);
    pcx[0] = 0x0A, pcx[1] = 5, pcx[2] = 1, pcx[3] = 8, pcx[8] = 9, pcx[10] = 9, pcx[65] = 3,
    pcx[66] = 10;
    Bytes footer(30, 0);
    const std::string_view sig("TRUEVISION-XFILE.\0", 18);
    std::copy(sig.begin(), sig.end(), footer.end() - 18);
    Bytes ico_then_tga = footer;  // an ICO header with a zero image count
    ico_then_tga[2] = 1;
    Bytes dicom(132, 0);
    std::copy_n("DICM", 4, dicom.begin() + 128);
    const std::vector<Case> cases = {
        {"empty", {}, CodecFormat::None},
        {"two bytes", {0xFF, 0xD8}, CodecFormat::None},
        {"jpeg 3 bytes", {0xFF, 0xD8, 0xFF}, CodecFormat::Jpeg},
        {"P6 newline", bytes_of("P6\n"), CodecFormat::Pnm},
        {"P6 vertical tab", bytes_of("P6\v"), CodecFormat::None},
        {"gif padded", gif12, CodecFormat::Gif},
        {"gif exact", bytes_of("GIF87a"), CodecFormat::Gif},
        {"gif cut", bytes_of("GIF8"), CodecFormat::None},
        {"riff not webp", bytes_of("RIFF\0\0\0\0WAVE"), CodecFormat::None},
        {"webp", bytes_of(std::string_view("RIFF\0\0\0\0WEBP", 12)), CodecFormat::WebP},
        {"avif compat", ftyp("mif1", "avif"), CodecFormat::Avif},
        {"heic", ftyp("heic", "none"), CodecFormat::Heif},
        {"unknown brand", ftyp("isom", "mp41"), CodecFormat::None},
        {"bm 13", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, CodecFormat::None},
        {"bm 14", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, CodecFormat::Bmp},
        {"zero-count ico is targa", ico_then_tga, CodecFormat::Tga},
        {"targa header", tga_header(2, 24), CodecFormat::Tga},
        {"targa type 0", tga_header(0, 24), CodecFormat::None},
        {"targa footer", footer, CodecFormat::Tga},
        {"pcx", pcx, CodecFormat::Pcx},
        {"pcx 127", Bytes(pcx.begin(), pcx.end() - 1), CodecFormat::None},
        {"dicom", dicom, CodecFormat::Dicom},
        {"png", Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, CodecFormat::Png},
        {"tiff be", Bytes{'M', 'M', 0, 42}, CodecFormat::Tiff},
        {"exr", Bytes{0x76, 0x2F, 0x31, 0x01}, CodecFormat::OpenExr},
        {"fits", bytes_of("SIMPLE  =   T"), CodecFormat::Fits},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detect_image_format(c.data), c.expected) << c.name;
    }
}

TEST(ImageFormatFromPath, Table) {
    struct Case {
        const char* path;
        CodecFormat expected;
    };
    for (auto c : {Case{"png", CodecFormat::Png}, Case{".PNG", CodecFormat::Png},
                   Case{"photo.Png", CodecFormat::Png}, Case{"C:\\dir\\a.tif", CodecFormat::Tiff},
                   Case{"/data/sky.fts", CodecFormat::Fits}, Case{"a.tar.gz", CodecFormat::None},
                   Case{"name.", CodecFormat::None}, Case{"README", CodecFormat::None},
                   Case{"jfif", CodecFormat::Jpeg}}) {
        EXPECT_EQ(image_format_from_path(c.path), c.expected) << c.path;
    }
}

TEST(CodecErrorText, KindsAndLimits) {
    EXPECT_EQ(CodecError::unrecognized().to_string(), "unrecognized image format");
    EXPECT_EQ(CodecError::encode_failed(CodecFormat::Dds, "mip level size overflow").to_string(),
              "Dds: encode failed: mip level size overflow");
    EXPECT_EQ(CodecError::malformed(CodecFormat::Dicom, "x").to_string(),
              "Dicom: malformed data: x");
    EXPECT_EQ(CodecError::unsupported(CodecFormat::Heif, "y").to_string(), "Heif: y");
    EXPECT_EQ(mip_level_size_overflow_error().to_string(),
              "Dds: encode failed: mip level size overflow");
    EXPECT_EQ(dicom_high_bit_error().to_string(),
              "Dicom: malformed data: HighBit is outside the allocated bits");
    EXPECT_EQ(header_truncated_error("the pixels per line").to_string(),
              "Cineon: malformed data: the header ends before the pixels per line");
    EXPECT_EQ(*sample_count(2, 3, 4), 24u);
    EXPECT_EQ(sample_count(0xFFFFFFFF, 0xFFFFFFFF, 2).error().to_string(),
              "limit exceeded: 4294967295x4294967295x2 samples do not fit in memory");

    const auto std_limits = DecodeLimits::standard();
    EXPECT_EQ(std_limits.check(0, 10, 4).error().to_string(),
              "invalid image: zero-sized image 0x10");
    EXPECT_TRUE(std_limits.check(262144, 4096, 1));
    EXPECT_EQ(std_limits.check(262144, 4097, 1).error().to_string(),
              "limit exceeded: 1074003968 pixels exceed max 1073741824");
    EXPECT_EQ(std_limits.check(32768, 32768, 16).error().to_string(),
              "limit exceeded: 17179869184 bytes exceed max_alloc 8589934592");
    EXPECT_FALSE(std_limits.check(1, 1, ~std::uint64_t{0}));
    EXPECT_TRUE(check_file_holds_image(100 * 7 + 1048576, 100, 7));
    EXPECT_EQ(check_file_holds_image(100 * 7 + 1048577, 100, 7).error().message,
              "a 100 byte file cannot hold 1049277 bytes of image data");
}

TEST(ImportNoteText, Table) {
    ImportNote eight{ImportNoteKind::ExtraChannelsNoMemory, CodecFormat::Tiff, 1u};
    EXPECT_EQ(
        eight.to_string(),
        "1 extra TIFF file channel (spot or alpha) did not fit in memory and was not imported");
    eight.count = 3;
    EXPECT_EQ(eight.to_string(),
              "3 extra TIFF file channels (spot or alpha) did not fit in memory and were not "
              "imported");
    ImportNote dpx;
    dpx.kind = ImportNoteKind::DpxTransfer;
    dpx.transfer = 255;
    dpx.colorimetric = 6;
    EXPECT_EQ(dpx.to_string(),
              "DPX transfer characteristic: 255 (undefined), colorimetric: 6 (ITU-R BT.709); the "
              "code values were imported as stored, without a colour transform");
    EXPECT_EQ(ImportNote::frames(10).to_string(), "only the first of 10 frames was imported");
    EXPECT_EQ(ImportNote::truncated(CodecFormat::Jpeg).to_string(),
              "JPEG data ends early (the file is truncated or damaged); part of the image is "
              "missing");
}

}  // namespace
}  // namespace velmora::codecs
