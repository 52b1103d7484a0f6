// IEEE total order of doubles as a signed integer key: -NaN < -inf < ... < -0 < +0 < ... < NaN.
#pragma once

#include <bit>
#include <cstdint>

namespace velmora::vector::detail {

inline std::int64_t total_order_key(double v) {
    const auto bits = std::bit_cast<std::int64_t>(v);
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

}  // namespace velmora::vector::detail
