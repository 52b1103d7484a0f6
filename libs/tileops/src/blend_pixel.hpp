// The per-pixel blend step shared by tile blending and the paint bucket: the three compositing
// rules and the write-back into the target's colour mode.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "velmora/base/types.hpp"

namespace velmora::tileops::detail {

/// Compositing of source colour `cs` with alpha `as` at weight `c` over backdrop `cb` with alpha
/// `ab`; none when the pixel stays as it was. `preserve` keeps the old alpha (also for targets
/// without alpha); `history_replace` moves the pixel toward the source, alpha included.
std::optional<std::array<float, 4>> compose_pixel(BlendMode mode, bool preserve,
                                                  bool history_replace,
                                                  const std::array<float, 4>& old,
                                                  const std::array<float, 3>& cs, float as,
                                                  float c);

/// Whether Dissolve draws pixel (x, y) at weight `w` (c times the source alpha).
inline bool dissolve_draws(std::int32_t x, std::int32_t y, float w) {
    std::uint32_t h = (static_cast<std::uint32_t>(x) * 0x9E3779B1u) ^
                      (static_cast<std::uint32_t>(y) * 0x85EBCA77u);
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    const float t = static_cast<float>(h & 0xFFFFu) / 65535.0f;
    return t < w;
}

}  // namespace velmora::tileops::detail
