// The decode dispatcher: one decode path per format, then the common tail (resolution from XMP
// or EXIF, the orientation from the file, the limits on the final size, the turn upright), and
// the header-only size probe.
#include <cstring>

#include <fmt/format.h>

#include "codecs_internal.hpp"
#include "velmora/codecs/metadata.hpp"

namespace velmora::codecs {
namespace {

std::uint16_t dpx_cineon_orientation(unsigned code) {
    static constexpr std::uint16_t kMap[8] = {1, 2, 4, 3, 5, 6, 8, 7};
    return code < 8 ? kMap[code] : 1;
}

std::uint16_t pick_orientation(CodecFormat f, std::span<const std::uint8_t> d,
                               const CodecImage& img) {
    switch (f) {
        case CodecFormat::Dpx: {
            if (d.size() < 770) {
                return 1;
            }
            const bool be = std::memcmp(d.data(), "SDPX", 4) == 0;
            const bool le = std::memcmp(d.data(), "XPDS", 4) == 0;
            if (!be && !le) {
                return 1;
            }
            const unsigned code = be ? (d[768] << 8) | d[769] : (d[769] << 8) | d[768];
            return dpx_cineon_orientation(code);
        }
        case CodecFormat::Cineon:
            return d.size() >= 193 ? dpx_cineon_orientation(d[192]) : 1;
        default:
            return img.metadata.exif ? read_exif_orientation(*img.metadata.exif) : 1;
    }
}

CodecResult<CodecImage> run_path(CodecFormat f, std::span<const std::uint8_t> d,
                                 const DecodeLimits& limits) {
    switch (f) {
        case CodecFormat::Png:
            return detail::decode_png(d, limits);
        case CodecFormat::Jpeg:
            return detail::decode_jpeg(d, limits);
        case CodecFormat::Avif:
            return tl::unexpected(
                CodecError::unsupported(f, "decoding is not available for this format"));
        case CodecFormat::Heif:
            return tl::unexpected(CodecError::unsupported(
                f, "HEIC/HEIF support isn't included in this build of Kestrin"));
        case CodecFormat::None:
            return tl::unexpected(CodecError::unrecognized());
        default:
            return tl::unexpected(not_built_yet(f, true));
    }
}

}  // namespace

CodecResult<CodecImage> orient_image_within_limits(CodecImage image, std::uint16_t orientation,
                                                   const DecodeLimits& limits) {
    const std::uint64_t bpp = image.bytes_per_pixel();
    if (auto ok = limits.check(image.width, image.height, bpp); !ok) {
        return tl::unexpected(ok.error());
    }
    if (limits.keep_orientation) {
        return image;
    }
    if (orientation >= 5 && orientation <= 8) {
        if (auto ok = limits.check(image.height, image.width, bpp); !ok) {
            return tl::unexpected(ok.error());
        }
    }
    return apply_exif_orientation(std::move(image), orientation);
}

CodecResult<CodecImage> decode_image(CodecFormat format, std::span<const std::uint8_t> data,
                                     const DecodeLimits& limits) {
    auto image = run_path(format, data, limits);
    if (!image) {
        return image;
    }
    auto& meta = image->metadata;
    if (!meta.resolution && format != CodecFormat::Tiff) {
        if (meta.xmp) {
            meta.resolution = read_xmp_resolution(*meta.xmp);
        }
        if (!meta.resolution && meta.exif) {
            meta.resolution = read_exif_resolution(*meta.exif);
        }
    }
    const std::uint16_t orientation = pick_orientation(format, data, *image);
    return orient_image_within_limits(std::move(*image), orientation, limits);
}

CodecResult<CodecImage> decode_image_detected(std::span<const std::uint8_t> data,
                                              const DecodeLimits& limits) {
    const CodecFormat f = detect_image_format(data);
    if (f == CodecFormat::None) {
        return tl::unexpected(CodecError::unrecognized());
    }
    return decode_image(f, data, limits);
}

CodecResult<std::pair<std::uint32_t, std::uint32_t>> probe_image_size(
    std::span<const std::uint8_t> data) {
    const CodecFormat f = detect_image_format(data);
    switch (f) {
        case CodecFormat::None:
            return tl::unexpected(CodecError::unrecognized());
        case CodecFormat::Avif:
        case CodecFormat::Heif:
            return tl::unexpected(
                CodecError::unsupported(f, "decoding is not available for this format"));
        case CodecFormat::WebP:
        case CodecFormat::Gif:
        case CodecFormat::Bmp:
        case CodecFormat::Tga:
        case CodecFormat::Ico:
        case CodecFormat::Qoi:
        case CodecFormat::Hdr:
        case CodecFormat::OpenExr:
            // These answer from their decoders' headers once those decoders are part of the build.
            return tl::unexpected(not_built_yet(f, true));
        default:
            return tl::unexpected(CodecError::unsupported(f, "no header-only size probe"));
    }
}

}  // namespace velmora::codecs
