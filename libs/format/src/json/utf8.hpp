// UTF-8 validation shared by the manifest writer and the ZIP reader's name decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmora::format {

/// Length of the well-formed UTF-8 sequence that starts at `s[i]` (1 to 4), or 0 when the bytes
/// there are not one; then `bad_len` is the length of the maximal ill-formed subpart (at least
/// 1), each of which a lossy decoder replaces with one U+FFFD.
inline std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& bad_len) {
    const auto c = static_cast<unsigned char>(s[i]);
    bad_len = 1;
    if (c < 0x80)
        return 1;
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    std::size_t good = 1;
    while (good < len && i + good < s.size()) {
        const auto b = static_cast<unsigned char>(s[i + good]);
        const bool ok = good == 1 ? (b >= lo && b <= hi) : (b & 0xC0) == 0x80;
        if (!ok)
            break;
        ++good;
    }
    if (good == len)
        return len;
    bad_len = good;
    return 0;
}

}  // namespace velmora::format
