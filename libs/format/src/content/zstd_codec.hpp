// Zstandard frames of tiles and blobs: the save's fast encoder and the open road's decoder,
// which never produces more than its limit plus one byte.
#pragma once

#include "velmora/format/bundle_error.hpp"

#include <tl/expected.hpp>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace velmora::format {

/// Largest window a frame may ask for when it is decoded (128 MiB).
inline constexpr int kMaxZstdWindowLog = 27;

/// One frame of `bytes` at the fastest level with a 128 KiB window, no content size, no
/// dictionary id, and the content checksum. Reuses a per-thread encoder context.
std::vector<std::uint8_t> zstd_compress_entry(std::span<const std::uint8_t> bytes);

/// Decodes `compressed`, producing at most `limit` + 1 bytes. With `exact`, the result must be
/// `expected` bytes ("{}: expected {} bytes, got {}"); without, at most `limit` ("{} exceeds {}
/// bytes", Limit). Decoder failures give Corrupt "{}: zstd: {}".
/// Decodes `compressed` into exactly `dst.size()` bytes (the exact form for tiles): fewer or more
/// fail with "{}: expected {} bytes, got {}" (at most one byte past the end is decoded).
tl::expected<void, BundleError> zstd_decode_exact(std::span<const std::uint8_t> compressed,
                                                  std::span<std::uint8_t> dst,
                                                  std::string_view entry_name);

tl::expected<std::vector<std::uint8_t>, BundleError> zstd_decode_limited(
    std::span<const std::uint8_t> compressed, std::uint64_t limit, bool exact,
    std::uint64_t expected, std::string_view entry_name);

}  // namespace velmora::format
