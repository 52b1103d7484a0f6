// The per-element kernels that prepare a content-aware fill and finish its job: band reads of a
// surface with cancellation, planes and byte masks, row spans and bounds, the hole mask with its
// weights, and putting back the pixels outside the hole. Every kernel writes only its own
// elements, so results are in input order whatever the pool does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <tl/expected.hpp>

#include "velmora/base/types.hpp"
#include "velmora/raster/surface.hpp"
#include "velmora/tileops/tile_error.hpp"

namespace velmora::tileops {

/// Reports true once the work should stop; called from pool threads.
using CancelFn = std::function<bool()>;

inline constexpr std::int32_t kReadBandRows = 64;

/// Reads `rect` of `surface` (channels then alpha per pixel, floats) in bands of 64 rows; none
/// when cancelled (bands skipped for cancellation stay zero before that).
std::optional<std::vector<float>> read_rect_in_bands(const raster::Surface& surface,
                                                     const Rect& rect, const CancelFn& cancel);
/// The first channel of `rect` of `surface` as a plane, read in bands; none when cancelled.
std::optional<std::vector<float>> read_plane_in_bands(const raster::Surface& surface,
                                                      const Rect& rect, const CancelFn& cancel);

/// For every whole pixel of `values` (C floats each) the value at i * C.
std::vector<float> par_first_samples(std::span<const float> values, std::size_t channels);
/// 1 where a value is greater than 0.
std::vector<std::uint8_t> par_positive_mask(std::span<const float> plane);
/// mask[i] = plane[i] > 0.5, over the shorter of the two.
void par_threshold_mask(std::span<const float> plane, std::span<std::uint8_t> mask);
/// a[i] = a[i] && !b[i], over the shorter of the two.
void par_mask_and_not(std::span<std::uint8_t> a, std::span<const std::uint8_t> b);

struct RowSpan {
    bool set = false;
    std::size_t first = 0;
    std::size_t end = 0;
    friend bool operator==(const RowSpan&, const RowSpan&) = default;
};
/// Per row of `row_length` bytes (a last partial row counts): its first non-zero byte and one
/// past its last 1, or (unset, row length, row length).
std::vector<RowSpan> par_mask_row_spans(std::span<const std::uint8_t> mask, std::size_t row_length);
/// Bounds of the set rows' spans; (0, 0, 0, 0) when no row is set.
Rect mask_bounds(std::span<const RowSpan> spans);

struct RectMaskInput {
    Rect q;
    std::int32_t ox = 0, oy = 0;
    std::size_t width = 1;
};
/// mask[i] = pixel (ox + i mod w, oy + i div w) lies in q.
void par_rect_mask(const RectMaskInput& in, std::span<std::uint8_t> mask);

struct FillRegionInput {
    CancelFn cancel;
    std::int32_t ox = 0, oy = 0;
    std::size_t window_width = 0;
    Rect s;  // the rectangle the selection data are held over
    std::size_t stride = 0;
    std::span<const std::uint8_t> selection_mask;
    std::span<const float> selection_coverage;
};
/// Hole bytes and weights of every window row: a selected pixel weighs its coverage when that is
/// above 0, else 1. Rows outside the selection rectangle stay as they are. Fails with
/// "cancelled" when the poll says so (rows already done stay written).
tl::expected<void, TileOpError> par_content_aware_fill_chunks(const FillRegionInput& in,
                                                              std::span<std::uint8_t> hole,
                                                              std::span<float> weight);

/// Where mask[i] is 0, pixel i (C floats) of `destination` takes pixel i of `saved`.
void par_restore_unmasked_pixels(std::span<float> destination, std::span<const float> saved,
                                 std::span<const std::uint8_t> mask, std::size_t channels);

}  // namespace velmora::tileops
