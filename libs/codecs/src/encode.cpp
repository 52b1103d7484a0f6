// The encode dispatcher: refuses what cannot be written, checks the format's size maximum, asks
// the storage choice and hands the image to the format's writer.
#include <fmt/format.h>

#include "codecs_internal.hpp"

namespace velmora::codecs {
namespace {

constexpr std::uint32_t kEncodableMask = 0b1011100111100111111111;

}  // namespace

namespace detail {

std::uint32_t encode_max_side(CodecFormat f) {
    switch (f) {
        case CodecFormat::Jpeg:
        case CodecFormat::Gif:
        case CodecFormat::Iff:
            return 65535;
        case CodecFormat::WebP:
            return 16384;
        case CodecFormat::Ico:
            return 256;
        default:
            return 0;
    }
}

}  // namespace detail

std::uint8_t parse_dds_compression(std::string_view text) {
    std::string t(text);
    for (char& c : t) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    if (t == "none") {
        return 0;
    }
    if (t == "bc1" || t == "dxt1") {
        return 1;
    }
    if (t == "bc2" || t == "dxt3") {
        return 2;
    }
    if (t == "bc3" || t == "dxt5") {
        return 3;
    }
    return 255;
}

CodecResult<std::vector<std::uint8_t>> encode_image(const CodecImage& image, CodecFormat format,
                                                    const EncodeOptions& options) {
    const auto id = static_cast<unsigned>(format);
    if (id >= kCodecFormatCount || ((kEncodableMask >> id) & 1u) == 0) {
        return tl::unexpected(
            CodecError::unsupported(format, "encoding is not available in this build"));
    }
    if (image.width == 0 || image.height == 0) {
        return tl::unexpected(CodecError::invalid_image("cannot encode an empty image"));
    }
    if (const std::uint32_t m = detail::encode_max_side(format);
        m != 0 && (image.width > m || image.height > m)) {
        return tl::unexpected(
            CodecError::encode_failed(format, fmt::format("dimensions exceed {}x{}", m, m)));
    }
    const auto [type, layout] = choose_storage_layout(image, format, options);
    switch (format) {
        case CodecFormat::Png:
            return detail::write_png(image, type, layout, options);
        case CodecFormat::Jpeg:
            return detail::write_jpeg(image, type, layout, options);
        case CodecFormat::Tga:
            return detail::write_tga(image, type, layout);
        default:
            return tl::unexpected(not_built_yet(format, false));
    }
}

}  // namespace velmora::codecs
