// Content names of tiles and blobs: the unkeyed BLAKE3 digest of the bytes in lower-case hex.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmora::format {

/// BLAKE3 (32-byte output) of `bytes` as 64 lower-case hex digits.
std::string content_hash_hex(std::span<const std::uint8_t> bytes);

/// True for exactly 64 characters, each 0-9 or a-f.
bool is_content_name(std::string_view name);

}  // namespace velmora::format
