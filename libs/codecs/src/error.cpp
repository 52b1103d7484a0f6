// Display texts of codec errors and the decode limit checks.
#include "velmora/codecs/error.hpp"

#include <fmt/format.h>

#include <limits>

namespace velmora::codecs {

std::string CodecError::to_string() const {
    switch (kind) {
        case CodecErrorKind::UnrecognizedFormat:
            return "unrecognized image format";
        case CodecErrorKind::Unsupported:
            return fmt::format("{}: {}", variant_name(format), message);
        case CodecErrorKind::Malformed:
            return fmt::format("{}: malformed data: {}", variant_name(format), message);
        case CodecErrorKind::LimitExceeded:
            return fmt::format("limit exceeded: {}", message);
        case CodecErrorKind::EncodeFailed:
            return fmt::format("{}: encode failed: {}", variant_name(format), message);
        case CodecErrorKind::InvalidImage:
            return fmt::format("invalid image: {}", message);
    }
    return "unrecognized image format";
}

CodecError not_built_yet(CodecFormat f, bool decoding) {
    return CodecError::unsupported(f, fmt::format("{} {} is not built yet", display_name(f),
                                                  decoding ? "decoding" : "encoding"));
}

CodecError samples_do_not_fit_error(std::uint32_t w, std::uint32_t h, std::uint64_t channels) {
    return CodecError::limit(fmt::format("{}x{}x{} samples do not fit in memory", w, h, channels));
}

CodecError image_too_large_error() {
    return CodecError::limit("image too large");
}

CodecError truncated_pixel_data_error(std::uint64_t needed) {
    return CodecError::malformed(CodecFormat::Dds,
                                 fmt::format("truncated pixel data: {} bytes needed", needed));
}
CodecError dds_output_too_small_error() {
    return CodecError::encode_failed(CodecFormat::Dds, "output buffer too small");
}
CodecError mip_level_size_overflow_error() {
    return CodecError::encode_failed(CodecFormat::Dds, "mip level size overflow");
}
CodecError pixel_data_size_overflow_error() {
    return CodecError::malformed(CodecFormat::Dds, "pixel data size overflow");
}
CodecError header_truncated_error(std::string_view field) {
    return CodecError::malformed(CodecFormat::Cineon,
                                 fmt::format("the header ends before {}", field));
}
CodecError cineon_image_too_large_error() {
    return CodecError::encode_failed(CodecFormat::Cineon, "image too large");
}
CodecError exr_truncated_error(std::string_view what) {
    return CodecError::malformed(CodecFormat::OpenExr,
                                 fmt::format("truncated file while reading {}", what));
}
CodecError dicom_high_bit_error() {
    return CodecError::malformed(CodecFormat::Dicom, "HighBit is outside the allocated bits");
}

CodecResult<std::uint64_t> sample_count(std::uint32_t w, std::uint32_t h, std::uint64_t channels) {
    std::uint64_t pixels = std::uint64_t{w} * h;
    std::uint64_t out = 0;
    if (__builtin_mul_overflow(pixels, channels, &out)) {
        return tl::unexpected(samples_do_not_fit_error(w, h, channels));
    }
    return out;
}

tl::expected<void, CodecError> DecodeLimits::check(std::uint32_t width, std::uint32_t height,
                                                   std::uint64_t bytes_per_pixel) const {
    if (width == 0 || height == 0) {
        return tl::unexpected(
            CodecError::invalid_image(fmt::format("zero-sized image {}x{}", width, height)));
    }
    if (width > max_width || height > max_height) {
        return tl::unexpected(CodecError::limit(fmt::format("dimensions {}x{} exceed max {}x{}",
                                                            width, height, max_width, max_height)));
    }
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (pixels > max_pixels) {
        return tl::unexpected(
            CodecError::limit(fmt::format("{} pixels exceed max {}", pixels, max_pixels)));
    }
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(pixels, bytes_per_pixel, &bytes)) {
        bytes = std::numeric_limits<std::uint64_t>::max();
    }
    if (bytes > max_alloc) {
        return tl::unexpected(
            CodecError::limit(fmt::format("{} bytes exceed max_alloc {}", bytes, max_alloc)));
    }
    return {};
}

tl::expected<void, CodecError> check_file_holds_image(std::uint64_t needed,
                                                      std::uint64_t input_length,
                                                      std::uint64_t factor) {
    if (needed <= input_length * factor + 1048576) {
        return {};
    }
    return tl::unexpected(CodecError::limit(
        fmt::format("a {} byte file cannot hold {} bytes of image data", input_length, needed)));
}

}  // namespace velmora::codecs
