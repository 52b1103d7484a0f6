// The one error of the codec layer, the decode limits every reader honours, and the save warnings
// that tell what a save into a format drops or changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "velmora/codecs/format.hpp"

namespace velmora::codecs {

/// Kind of a codec failure; the numbers are fixed.
enum class CodecErrorKind : std::uint8_t {
    UnrecognizedFormat = 0,
    Unsupported = 1,
    Malformed = 2,
    LimitExceeded = 3,
    EncodeFailed = 4,
    InvalidImage = 5,
};

/// A codec failure: kind, the format for the kinds that name one, and a message.
struct CodecError {
    CodecErrorKind kind = CodecErrorKind::UnrecognizedFormat;
    CodecFormat format = CodecFormat::None;
    std::string message;

    static CodecError unrecognized() { return {}; }
    static CodecError unsupported(CodecFormat f, std::string m) {
        return {CodecErrorKind::Unsupported, f, std::move(m)};
    }
    static CodecError malformed(CodecFormat f, std::string m) {
        return {CodecErrorKind::Malformed, f, std::move(m)};
    }
    static CodecError limit(std::string m) {
        return {CodecErrorKind::LimitExceeded, CodecFormat::None, std::move(m)};
    }
    static CodecError encode_failed(CodecFormat f, std::string m) {
        return {CodecErrorKind::EncodeFailed, f, std::move(m)};
    }
    static CodecError invalid_image(std::string m) {
        return {CodecErrorKind::InvalidImage, CodecFormat::None, std::move(m)};
    }

    /// The display text, e.g. "Png: malformed data: ..." or "limit exceeded: ...".
    std::string to_string() const;
    friend bool operator==(const CodecError&, const CodecError&) = default;
};

template <typename T>
using CodecResult = tl::expected<T, CodecError>;

/// The error of a format whose reader or writer is not part of this build yet.
CodecError not_built_yet(CodecFormat f, bool decoding);

/// Shared error builders.
CodecError samples_do_not_fit_error(std::uint32_t w, std::uint32_t h, std::uint64_t channels);
CodecError image_too_large_error();
/// `Malformed` `Dds` "truncated pixel data: {} bytes needed".
CodecError truncated_pixel_data_error(std::uint64_t needed);
/// `EncodeFailed` `Dds` "output buffer too small".
CodecError dds_output_too_small_error();
/// `EncodeFailed` `Dds` "mip level size overflow".
CodecError mip_level_size_overflow_error();
/// `Malformed` `Dds` "pixel data size overflow".
CodecError pixel_data_size_overflow_error();
/// `Malformed` `Cineon` "the header ends before {}".
CodecError header_truncated_error(std::string_view field);
/// `EncodeFailed` `Cineon` "image too large".
CodecError cineon_image_too_large_error();
/// `Malformed` `OpenExr` "truncated file while reading {}".
CodecError exr_truncated_error(std::string_view what);
/// `Malformed` `Dicom` "HighBit is outside the allocated bits".
CodecError dicom_high_bit_error();
/// width × height × channels, or the "samples do not fit in memory" error on overflow.
CodecResult<std::uint64_t> sample_count(std::uint32_t w, std::uint32_t h, std::uint64_t channels);

/// Bounds on what a decode may allocate.
struct DecodeLimits {
    std::uint64_t max_pixels = 1ull << 30;
    std::uint64_t max_alloc = 8ull << 30;
    std::uint32_t max_width = 262144;
    std::uint32_t max_height = 262144;
    /// Leave the stored EXIF orientation unapplied.
    bool keep_orientation = false;

    /// The standard set: 2^30 pixels, 8 GiB, 262144 × 262144.
    static DecodeLimits standard() { return {}; }

    /// Zero size, then sides, then pixel count, then bytes (saturating) against the limits.
    tl::expected<void, CodecError> check(std::uint32_t width, std::uint32_t height,
                                         std::uint64_t bytes_per_pixel) const;
};

/// Success when `needed` <= input_length × factor + 1 MiB (wrapping arithmetic).
tl::expected<void, CodecError> check_file_holds_image(std::uint64_t needed,
                                                      std::uint64_t input_length,
                                                      std::uint64_t factor);

}  // namespace velmora::codecs
