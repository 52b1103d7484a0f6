// Pixel kernels of recorded measurements: the perimeter of every labelled feature estimated
// from 2 x 2 cells, and the gray value of composite pixels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmora::tileops {

/// Label of a background pixel in a label map.
inline constexpr std::uint32_t kBackgroundLabel = 0xFFFFFFFF;

/// Perimeters of the `features` features of a `width` x `height` label map (row-major; labels at
/// or past `features` other than background count as background). Every 2 x 2 cell from
/// (-1, -1) on adds sqrt(2)/2 for one or three labelled cells, sqrt(2) for two diagonal ones and
/// 1 for two along an edge, to the first labelled of TL, TR, BR, BL. Rows are summed in fixed
/// blocks and the blocks in order, so the result does not depend on the thread count.
std::vector<double> par_label_perimeters(std::span<const std::uint32_t> labels, std::size_t width,
                                         std::size_t height, std::size_t features);

/// gray[i] = (0.3 r + 0.59 g) + 0.11 b of pixel i, in single precision; alpha is ignored.
/// Writes min(pixels, gray) values and returns that count.
std::size_t par_rgba_luma(std::span<const std::array<float, 4>> pixels, std::span<float> gray);

}  // namespace velmora::tileops
