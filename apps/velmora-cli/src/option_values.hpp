// Value parsers of the command line's typed options, each with the refusal text it reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "cli_args.hpp"

namespace velmora::cli {

/// The kinds of refused enumerated or bridge values.
enum class OptionValueError : std::uint8_t {
    TgaBits,
    DpxBits,
    DdsCompression,
    TiffCompression,
    JpegFormat,
    Bridge
};

/// The refusal text, e.g. "expected 24 or 32".
std::string_view message(OptionValueError e);
/// The variant's name, e.g. "TgaBits".
std::string_view debug_name(OptionValueError e);

/// The refusal of a `--port` value.
struct NotAPort {
    static constexpr std::string_view kMessage = "expected a port, 0-65535";
    static constexpr std::string_view kDebugName = "NotAPort";
};

/// `--quality`: a signed decimal integer from 1 to 100. Refusals: "{} is not in 1..=100" or the
/// integer reader's messages ("cannot parse integer from empty string", "invalid digit found in
/// string", "number too large to fit in target type", "number too small to fit in target type").
tl::expected<std::uint8_t, std::string> parse_quality(std::string_view text);

/// `--tiff-compression`: exactly "none", "lzw" or "zip".
tl::expected<TiffCompression, OptionValueError> parse_tiff_compression(std::string_view text);
/// `--tga-bits`: an unsigned decimal equal to 24 or 32 ("+" and leading zeros allowed).
tl::expected<TgaBits, OptionValueError> parse_tga_bits(std::string_view text);
/// `--dpx-bits`: an unsigned decimal equal to 8, 10, 12 or 16.
tl::expected<DpxBits, OptionValueError> parse_dpx_bits(std::string_view text);
/// `--dds-compression`: none, bc1/dxt1, bc2/dxt3, bc3/dxt5 in any ASCII letter case.
tl::expected<DdsCompression, OptionValueError> parse_dds_compression(std::string_view text);
/// `--jpeg-format`: exactly "baseline", "optimized" or "progressive".
tl::expected<JpegFormat, OptionValueError> parse_jpeg_format(std::string_view text);

/// `--bridge`: a port (the trimmed text, 0 to 65535), else the untrimmed text when it holds a
/// colon.
tl::expected<BridgeTarget, OptionValueError> parse_bridge(std::string_view text);
/// `--port`: the trimmed text as a port, 0 to 65535.
tl::expected<std::uint16_t, NotAPort> parse_port(std::string_view text);

/// `--new` and `--params`: exactly one JSON value, followed by nothing but JSON white space.
/// Refusal: the JSON reader's message.
tl::expected<JsonValue, std::string> parse_json_value(std::string_view text);

}  // namespace velmora::cli
