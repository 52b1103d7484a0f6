// Exact-area coverage of an edge table: one single-precision value per pixel, the filled area
// of the pixel's unit square, with fill rules, subpath operations and inversion. Large
// rectangles run in 32-row bands on the shared thread pool; the result never depends on it.
#pragma once

#include <cstddef>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/doc/path.hpp"
#include "velmora/vector/flatten.hpp"

namespace velmora::vector {

/// Number of pixels of `rect`; a count that does not fit in memory sizes is an impossible
/// allocation and throws std::length_error ("capacity overflow").
std::size_t pixel_count(const Rect& rect);

/// Coverage of every pixel of `rect`, row-major; empty for an empty rectangle. Values below
/// 0.000001 are exactly 0, values above 1 exactly 1.
std::vector<float> coverage_for_rect(const EdgeTable& table, const Rect& rect);

/// Writes the coverage of every pixel of `rect` into `out` on the calling thread. Writes
/// nothing when `out_len` is below width × height.
void scan_convert(const EdgeTable& table, const Rect& rect, float* out, std::size_t out_len);

/// `flatten_path` at the fill tolerance, then `coverage_for_rect`.
std::vector<float> path_coverage(const doc::Path& path, const Rect& rect);

}  // namespace velmora::vector
