// The kinds of colour look-up table file, numbered as documents store them.
#pragma once

#include <cstdint>

namespace velmora::cms {

enum class LutFormat : std::uint8_t { Cube = 0, ThreeDl = 1, Look = 2 };

}  // namespace velmora::cms
