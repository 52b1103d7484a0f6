// Estimates the quality a JPEG was saved with by comparing its quantisation tables with the
// standard example tables scaled the way IJG-style encoders scale them.
#include <cstdlib>
#include <limits>

#include "jpeg/jpeg_format.hpp"
#include "velmora/codecs/metadata.hpp"

namespace velmora::codecs {
namespace {

constexpr std::uint8_t kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

constexpr std::uint16_t kLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

constexpr std::uint16_t kChrominance[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

struct Table {
    bool present = false;
    bool sixteen_bit = false;
    std::uint16_t v[64] = {};
};

std::uint64_t distance(const Table& t, const std::uint16_t* s, int q) {
    q = std::clamp(q, 1, 100);
    const std::uint64_t cap = t.sixteen_bit ? 32767 : 255;
    std::uint64_t sum = 0;
    for (int i = 0; i < 64; ++i) {
        const std::uint64_t f =
            q >= 50 ? std::uint64_t{s[i]} * (200 - 2 * q) : std::uint64_t{s[i]} * (5000 / q);
        const std::uint64_t e = std::clamp<std::uint64_t>((f + 50) / 100, 1, cap);
        sum += static_cast<std::uint64_t>(
            std::llabs(static_cast<long long>(t.v[i]) - static_cast<long long>(e)));
    }
    return sum;
}

void parse_dqt(ByteSpan p, Table* slots) {
    std::size_t at = 0;
    while (at < p.size()) {
        const std::uint8_t head = p[at];
        if (head >= 32) {
            return;
        }
        const bool wide = (head >> 4) == 1;
        const std::size_t need = wide ? 128 : 64;
        if (p.size() - at - 1 < need) {
            return;
        }
        Table t;
        t.present = true;
        t.sixteen_bit = wide;
        for (int k = 0; k < 64; ++k) {
            const std::size_t o = at + 1 + (wide ? 2 * k : k);
            t.v[kZigzag[k]] = wide ? static_cast<std::uint16_t>((p[o] << 8) | p[o + 1]) : p[o];
        }
        if ((head & 15) < 4) {
            slots[head & 15] = t;
        }
        at += 1 + need;
    }
}

}  // namespace

std::optional<int> estimate_jpeg_quality(ByteSpan d) {
    if (d.size() <= 2 || d[0] != 0xFF || d[1] != 0xD8) {
        return std::nullopt;
    }
    Table slots[4];
    std::size_t pos = 2;
    while (d.size() - pos >= 2 && d[pos] == 0xFF) {
        const std::uint8_t m = d[pos + 1];
        if (const std::size_t step = jpeg::bare_marker_step(m)) {
            pos += step;
            continue;
        }
        if (m == jpeg::kEoi || m == jpeg::kSos || d.size() - pos < 4) {
            break;
        }
        const std::size_t len = (std::size_t{d[pos + 2]} << 8) | d[pos + 3];
        if (len <= 1 || pos + 2 + len > d.size()) {
            break;
        }
        if (m == 0xDB) {
            parse_dqt(d.subspan(pos + 4, len - 2), slots);
        }
        pos += 2 + len;
    }
    if (!slots[0].present) {
        return std::nullopt;
    }
    int best_q = 1;
    std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
    for (int q = 1; q <= 100; ++q) {
        std::uint64_t d0 = distance(slots[0], kLuminance, q);
        if (slots[1].present) {
            const std::uint64_t d1 = distance(slots[1], kChrominance, q);
            d0 = d0 > std::numeric_limits<std::uint64_t>::max() - d1
                     ? std::numeric_limits<std::uint64_t>::max()
                     : d0 + d1;
        }
        if (d0 < best) {
            best = d0;
            best_q = q;
        }
    }
    return best_q;
}

}  // namespace velmora::codecs
