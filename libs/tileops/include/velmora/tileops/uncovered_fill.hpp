// Content-aware fill of the areas a rotated or enlarged crop uncovers: which pixels of the new
// canvas have nothing under them, and the fill of each connected uncovered area from a window of
// its surroundings, one area per task. The fill core itself is passed in.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <tl/expected.hpp>

#include "velmora/base/types.hpp"
#include "velmora/raster/surface.hpp"
#include "velmora/tileops/fill_masks.hpp"
#include "velmora/tileops/tile_error.hpp"

namespace velmora::tileops {

/// The new canvas's pixel (x, y) maps to (a x + b y + e, c x + d y + f) of the old layer.
struct UncoveredMapping {
    const raster::Surface* source = nullptr;
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    double source_width = 0, source_height = 0;
    double margin = 0;
};

/// Writes -1 into every uncovered pixel of the row-major label map of width `width`: a pixel is
/// covered when its mapped centre lies inside the source extent inset by the margin, or when the
/// source has alpha above 0.5 at that point and its four neighbours.
void par_uncovered_mask_rows(std::span<std::int32_t> labels, std::size_t width,
                             const UncoveredMapping& mapping);

/// `n` zero bytes, or "not enough memory for Content-Aware fill (not enough memory for {n}
/// bytes); the document was not changed".
tl::expected<std::vector<std::uint8_t>, TileOpError> alloc_content_aware_mask(std::size_t n);

struct ContentAwareFillParams {
    std::vector<double> rotation_angles;
    std::uint64_t seed = 1;
    std::array<double, 2> gain{0.9, 1.1};
    double offset_limit = 0.04;
    bool scale = false;
    bool mirror = false;
};

/// The fill core: (window width, height, C, samples, hole mask, sample mask, params, cancel)
/// -> the filled window, or none.
using ContentAwareFillCore = std::function<std::optional<std::vector<float>>(
    std::size_t width, std::size_t height, std::size_t channels, std::span<const float> samples,
    std::span<const std::uint8_t> hole, std::span<const std::uint8_t> sample,
    const ContentAwareFillParams& params, const CancelFn& cancel)>;

struct FillAreasContext {
    const raster::Surface* layer = nullptr;
    Rect canvas;
    std::span<const std::int32_t> labels;  // row stride = canvas width
    /// Null until the content-aware fill core is linked in: every area then fails with
    /// "the Content-Aware fill core is not built yet".
    ContentAwareFillCore core;
};

struct FilledArea {
    Rect rect;
    std::vector<float> samples;
};

/// The window that area `r` is filled from (empty when `r` misses the canvas).
Rect content_aware_window(const Rect& r, const Rect& canvas);

/// Fills every area (entry i is the bounding rectangle of label i + 1) and returns the areas'
/// new samples in area order, or the first error.
tl::expected<std::vector<FilledArea>, TileOpError> par_content_aware_fill_areas(
    std::span<const Rect> areas, const FillAreasContext& context);

}  // namespace velmora::tileops
