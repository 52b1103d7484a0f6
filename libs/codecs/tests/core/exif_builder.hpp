// Builds small classic TIFF structures (IFD0 with the given entries) for EXIF tests.
#pragma once

#include <cstdint>
#include <vector>

namespace velmora::codecs::test {

struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::uint32_t value;  // inline value (left-aligned) or offset
};

/// A classic TIFF structure: header, IFD0 at 8 with `entries`, next-IFD offset `next`, then
/// `tail` appended (values that entries point at, counted from the structure's start).
inline std::vector<std::uint8_t> tiff_block(bool big_endian, const std::vector<Entry>& entries,
                                            std::uint32_t next = 0,
                                            const std::vector<std::uint8_t>& tail = {}) {
    std::vector<std::uint8_t> b;
    auto put = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            b.push_back(
                static_cast<std::uint8_t>(big_endian ? v >> (8 * (n - 1 - i)) : v >> (8 * i)));
        }
    };
    b.push_back(big_endian ? 'M' : 'I');
    b.push_back(big_endian ? 'M' : 'I');
    put(42, 2);
    put(8, 4);
    put(static_cast<std::uint32_t>(entries.size()), 2);
    for (const auto& e : entries) {
        put(e.tag, 2);
        put(e.type, 2);
        put(e.count, 4);
        if (e.type == 3 && e.count == 1) {
            put(e.value, 2);
            put(0, 2);
        } else {
            put(e.value, 4);
        }
    }
    put(next, 4);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

/// Big- or little-endian u32 pairs (RATIONALs).
inline std::vector<std::uint8_t> rationals(bool big_endian, std::vector<std::uint32_t> v) {
    std::vector<std::uint8_t> b;
    for (auto x : v) {
        for (int i = 0; i < 4; ++i) {
            b.push_back(static_cast<std::uint8_t>(big_endian ? x >> (8 * (3 - i)) : x >> (8 * i)));
        }
    }
    return b;
}

}  // namespace velmora::codecs::test
