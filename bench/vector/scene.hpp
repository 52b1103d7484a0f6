// The benchmark scene: 1,000 random circles and 100 random closed cubic paths on a 4096²
// canvas, the same for every rasterizer, from a fixed seed.
#pragma once

#include <cstdint>
#include <vector>

#include "velmora/doc/path.hpp"

namespace velmora::bench {

inline constexpr int kCanvas = 4096;

std::vector<doc::Path> random_scene(std::uint64_t seed);

}  // namespace velmora::bench
