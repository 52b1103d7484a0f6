// Signatures, header sizes and field offsets of the ZIP subset.
#pragma once

#include <cstdint>
#include <vector>

namespace velmora::format::zip {

inline constexpr std::uint32_t kLocalSig = 0x04034b50;
inline constexpr std::uint32_t kCentralSig = 0x02014b50;
inline constexpr std::uint32_t kEndSig = 0x06054b50;
inline constexpr std::uint64_t kLocalHeader = 30;
inline constexpr std::uint64_t kCentralHeader = 46;
inline constexpr std::uint64_t kEndRecord = 22;
inline constexpr std::uint64_t kMaxComment = 65535;
inline constexpr std::uint16_t kVersion = 20;
inline constexpr std::uint16_t kFlagUtf8 = 0x0800;
inline constexpr std::uint16_t kDate1980 = 0x0021;
inline constexpr std::uint64_t k4GiB = 1ull << 32;
inline constexpr std::uint16_t kMaxEntries = 65535;
// Deflate cannot expand more than about 1032 to 1; a declared size beyond that is a lie.
inline constexpr std::uint64_t kMaxDeflateRatio = 1032;

inline void put_u16(std::vector<std::uint8_t>& v, std::uint16_t x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
}

inline void put_u32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

}  // namespace velmora::format::zip
