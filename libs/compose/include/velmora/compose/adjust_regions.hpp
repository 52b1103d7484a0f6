// Region helpers beside the adjustment kernels: the band column maps of the reduced-resolution
// renderer, and the filter mask of smart filters (masking a filtered rendering into the
// unfiltered one and bringing the filtered pixels back from a masked result).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "velmora/raster/surface.hpp"

namespace velmora::doc {
struct Mask;
}

namespace velmora::compose {

/// Consecutive source columns that feed one output column.
struct ColumnRun {
    std::int64_t output_column = 0;  // map entry - first output column, wrapping
    float run_weight = 0.0f;         // columns in the run
};

/// One band of 256 source columns: its runs and bounds.
struct ReducedBand {
    std::vector<ColumnRun> column_runs;
    std::uint64_t first_column = 0;  // first column the map covers
    std::uint64_t end_column = 0;    // one past the last
    std::int64_t band_first = 0;     // first column of the band, at least 0
    std::int64_t band_end = 0;       // one past the last, at most the source width
};

inline constexpr std::int64_t kReducedBandWidth = 256;

/// Appends the band at `offset` (possibly negative): its bounds and the run-length form of its
/// part of `column_map` (entry k for source column `base_column` + k; entries never decrease).
/// A band that does not meet base_column..limit_column appends bounds and no runs.
void band_column_runs(std::int64_t offset, std::uint64_t base_column, std::uint64_t limit_column,
                      std::span<const std::uint32_t> column_map, std::uint64_t first_output_column,
                      std::int64_t source_width, std::vector<ReducedBand>& bands);

/// The band offsets of a source rectangle whose left edge lies at document x `x0`: from
/// ((base_column + x0) rounded down to 256) - x0 in steps of 256 while below `limit_column`.
std::vector<std::int64_t> band_offsets(std::int64_t x0, std::uint64_t base_column,
                                       std::uint64_t limit_column);

/// The filtered surface shown through the mask over the unfiltered one: white shows the filter's
/// result, black the unfiltered pixels (with alpha, a premultiplied mix returned straight).
/// Surfaces of different formats, or with no content, give the filtered surface unchanged.
raster::Surface apply_filter_mask(const raster::Surface& unfiltered,
                                  const raster::Surface& filtered, const doc::Mask& mask);

/// The inverse: the filtered pixels brought back from a masked result wherever the mask weight
/// is at least 2^-10; elsewhere the unfiltered pixels.
raster::Surface unapply_filter_mask(const raster::Surface& unfiltered,
                                    const raster::Surface& masked, const doc::Mask& mask);

}  // namespace velmora::compose
