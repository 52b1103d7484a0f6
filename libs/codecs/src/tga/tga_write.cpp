// The Targa writer: run-length-encoded gray or true-colour, 8 bits per sample, rows bottom-up,
// with the TGA 2.0 footer. Packets never cross a row end.
#include <cstring>

#include <fmt/format.h>

#include "codecs_internal.hpp"

namespace velmora::codecs::detail {
namespace {

constexpr std::size_t kMaxPacket = 128;
constexpr std::uint32_t kMaxSide = 65535;
constexpr char kFooterSignature[] = "TRUEVISION-XFILE.";

void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void encode_row(std::vector<std::uint8_t>& out, const std::uint8_t* row, std::size_t w,
                std::size_t bpp) {
    auto same = [&](std::size_t a, std::size_t b) {
        return std::memcmp(row + a * bpp, row + b * bpp, bpp) == 0;
    };
    std::size_t x = 0;
    while (x < w) {
        std::size_t run = 1;
        while (x + run < w && run < kMaxPacket && same(x, x + run)) {
            ++run;
        }
        if (run >= 2) {
            out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
            out.insert(out.end(), row + x * bpp, row + (x + 1) * bpp);
            x += run;
            continue;
        }
        std::size_t count = 1;
        while (x + count < w && count < kMaxPacket &&
               !(x + count + 1 < w && same(x + count, x + count + 1))) {
            ++count;
        }
        out.push_back(static_cast<std::uint8_t>(count - 1));
        out.insert(out.end(), row + x * bpp, row + (x + count) * bpp);
        x += count;
    }
}

}  // namespace

CodecResult<std::vector<std::uint8_t>> write_tga(const CodecImage& source, CodecSampleType type,
                                                 CodecLayout layout) {
    std::optional<CodecImage> converted;
    const CodecImage& img = detail::in_storage(source, layout, type, converted);
    if (img.sample_type != CodecSampleType::U8) {
        return tl::unexpected(CodecError::encode_failed(
            CodecFormat::Tga,
            fmt::format("{} samples (Targa stores 8 bits)", sample_type_name(img.sample_type))));
    }
    int image_type = 0, alpha_bits = 0;
    switch (img.layout) {
        case CodecLayout::Gray:
            image_type = 11;
            break;
        case CodecLayout::GrayA:
            image_type = 11, alpha_bits = 8;
            break;
        case CodecLayout::Rgb:
            image_type = 10;
            break;
        case CodecLayout::Rgba:
            image_type = 10, alpha_bits = 8;
            break;
        default:
            return tl::unexpected(CodecError::encode_failed(
                CodecFormat::Tga, fmt::format("no Targa layout for {}", layout_name(img.layout))));
    }
    const std::size_t bpp = static_cast<std::size_t>(channels(img.layout));
    if (img.width > kMaxSide || img.height > kMaxSide) {
        return tl::unexpected(CodecError::encode_failed(
            CodecFormat::Tga,
            fmt::format("dimensions exceed 65535x65535: {}x{}", img.width, img.height)));
    }
    if (img.data.size() != bpp * img.width * img.height) {
        return tl::unexpected(CodecError::invalid_image("buffer size mismatch"));
    }
    std::vector<std::uint8_t> out;
    out.reserve(img.data.size() + img.data.size() / 128 + 44);
    out.insert(out.end(), {0, 0, static_cast<std::uint8_t>(image_type), 0, 0, 0, 0, 0});
    put16(out, 0);
    put16(out, 0);
    put16(out, img.width);
    put16(out, img.height);
    out.push_back(static_cast<std::uint8_t>(bpp * 8));
    out.push_back(static_cast<std::uint8_t>(alpha_bits));
    const std::size_t row_bytes = bpp * img.width;
    std::vector<std::uint8_t> row(row_bytes);
    for (std::uint32_t y = img.height; y-- > 0;) {
        std::memcpy(row.data(), img.data.data() + y * row_bytes, row_bytes);
        if (bpp >= 3) {
            for (std::size_t i = 0; i < row_bytes; i += bpp) {
                std::swap(row[i], row[i + 2]);
            }
        }
        encode_row(out, row.data(), img.width, bpp);
    }
    out.insert(out.end(), 8, 0);
    out.insert(out.end(), kFooterSignature, kFooterSignature + sizeof kFooterSignature);
    return out;
}

}  // namespace velmora::codecs::detail
