// BLAKE3 content names.
#include "velmora/format/content_hash.hpp"

#include "velmora/format/hex.hpp"

#include <blake3.h>

namespace velmora::format {

std::string content_hash_hex(std::span<const std::uint8_t> bytes) {
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, bytes.data(), bytes.size());
    std::uint8_t digest[BLAKE3_OUT_LEN];
    blake3_hasher_finalize(&hasher, digest, BLAKE3_OUT_LEN);
    return hex_encode(digest);
}

bool is_content_name(std::string_view name) {
    if (name.size() != 64)
        return false;
    for (char c : name) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

}  // namespace velmora::format
