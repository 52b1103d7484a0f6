// Text helpers shared by the LUT readers: Unicode white space on UTF-8 text, line splitting,
// the decimal float syntax the readers accept, unsigned decimals, and Rust-like shortest
// decimal forms for messages and the writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::cms::detail {

/// Bytes of the white-space character that starts at `i`, or 0.
std::size_t white_space_at(std::string_view s, std::size_t i);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
inline std::string_view trim(std::string_view s) {
    return trim_end(trim_start(s));
}
/// Tokens between runs of white space.
std::vector<std::string_view> split_white(std::string_view s);
/// Lines split at LF, one CR before each LF removed.
std::vector<std::string_view> split_lines(std::string_view s);

/// The float syntax: sign, digits with at most one point and at least one digit, optional
/// exponent; or sign and inf, infinity, nan in any case. Out-of-range values become infinite
/// or zero, as a correctly rounded parse does.
std::optional<float> parse_f32(std::string_view token);
std::optional<double> parse_f64(std::string_view token);
/// An optional "+" and decimal digits that fit 64 bits.
std::optional<std::uint64_t> parse_u64(std::string_view token);

/// Shortest round-trip decimal with at least one fractional digit; exponent form below 1e-4 and
/// from 1e16 on ("1e-5", "1.5e16"); NaN, inf, -inf.
std::string debug_float(float v);
/// Shortest round-trip decimal without exponent and without a needless fraction ("0", "0.5").
std::string display_float(float v);

}  // namespace velmora::cms::detail
