// Helpers for JPEG tests: segment insertion and marker listing.
#pragma once

#include <string>
#include <vector>

#include "test_support.hpp"

namespace velmora::codecs::test {

/// Inserts a marker segment right after SOI.
inline Bytes insert_segment(Bytes jpeg, std::uint8_t marker, const Bytes& payload,
                            std::size_t at = 2) {
    const std::size_t len = payload.size() + 2;
    Bytes seg = {0xFF, marker, std::uint8_t(len >> 8), std::uint8_t(len)};
    seg.insert(seg.end(), payload.begin(), payload.end());
    jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(at), seg.begin(), seg.end());
    return jpeg;
}

/// The markers before SOS, as "E0 DB C0 ..." text.
inline std::string markers_of(const Bytes& j) {
    std::string s;
    std::size_t pos = 2;
    while (pos + 4 <= j.size() && j[pos] == 0xFF) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02X ", j[pos + 1]);
        s += buf;
        if (j[pos + 1] == 0xDA) {
            break;
        }
        pos += 2 + ((j[pos + 2] << 8) | j[pos + 3]);
    }
    return s;
}

/// Payload of the first segment with this marker whose payload starts with `prefix`.
inline Bytes segment_payload(const Bytes& j, std::uint8_t marker, std::string_view prefix) {
    std::size_t pos = 2;
    while (pos + 4 <= j.size() && j[pos] == 0xFF && j[pos + 1] != 0xDA) {
        const std::size_t len = (j[pos + 2] << 8) | j[pos + 3];
        if (j[pos + 1] == marker && len - 2 >= prefix.size() &&
            std::equal(prefix.begin(), prefix.end(), j.begin() + pos + 4)) {
            return Bytes(j.begin() + pos + 4, j.begin() + pos + 2 + len);
        }
        pos += 2 + len;
    }
    return {};
}

}  // namespace velmora::codecs::test
