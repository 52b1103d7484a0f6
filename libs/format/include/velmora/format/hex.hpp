// Hex text of bytes as the manifest stores it: keys of preserved blocks and default pixels.
#pragma once

#include "velmora/format/bundle_error.hpp"

#include <tl/expected.hpp>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::format {

/// Two lower-case hex digits per byte, high nibble first.
std::string hex_encode(std::span<const std::uint8_t> bytes);
/// Bytes of hex text (either case); an odd length or a non-hex pair fails with
/// Corrupt "bad hex `{}`" quoting the whole text.
tl::expected<std::vector<std::uint8_t>, BundleError> hex_decode(std::string_view text);
/// A 4-byte key from exactly 8 hex digits; other lengths fail with "bad 4-byte key `{}`".
tl::expected<std::array<std::uint8_t, 4>, BundleError> hex_key4(std::string_view text);

}  // namespace velmora::format
