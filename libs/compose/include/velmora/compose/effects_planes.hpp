// Plane math of layer effects: single-channel f32 coverage planes, their exact Euclidean and
// chamfer distance transforms, the outer and inner distance fields measured from a shape's edge,
// sub-pixel edge fields for chisel bevels, and the separable tent blur and spread that soften and
// grow effect coverage. Every function allocates its results and keeps no state; large planes are
// spread over the shared thread pool, and the bytes never depend on the thread count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "velmora/compose/rgba_image.hpp"

namespace velmora::compose {

/// Plane samples. New samples are left unset by `resize` and the size constructor (every
/// producer writes them all), so large planes are first touched by the threads that fill them.
using PlaneData = std::vector<float, UninitAllocator<float>>;

/// A single-channel plane: samples row-major, `width` x `height` of them. It holds coverage
/// (nominally 0..1), distances or heights.
struct EffectMask {
    PlaneData data;
    std::size_t width = 0;
    std::size_t height = 0;

    static EffectMask filled(std::size_t width, std::size_t height, float value) {
        return {PlaneData(width * height, value), width, height};
    }
    std::size_t size() const { return data.size(); }
    float at(std::size_t x, std::size_t y) const { return data[y * width + x]; }
};

/// A sample counts as covered above this coverage and as transparent at or below it.
inline constexpr float kCoverThreshold = 0.5f / 255.0f;
/// A pixel counts as full from this normalised coverage.
inline constexpr float kFullThreshold = 254.5f / 255.0f;
/// What the distance transforms hold where nothing was reached.
inline constexpr float kFar = 1e20f;

// ---- Distance transforms -------------------------------------------------------------------

enum class DistanceMethod : std::uint8_t { Chamfer, Exact };

/// Result of the exact transform: Euclidean distance from each pixel centre to the nearest
/// feature pixel's centre, and that pixel's linear index.
struct ExactDistances {
    PlaneData distances;
    std::vector<std::uint32_t, UninitAllocator<std::uint32_t>> nearest;
};

/// Exact Euclidean distance transform of a feature mask (nonzero bytes are features), by the
/// lower envelope of parabolas down the columns and along the rows. A mask whose length is not
/// width x height, or of 2^32 pixels or more, gives distances of 1e20 and indices 0. Without any
/// feature the distances are 1e10.
ExactDistances euclidean_distance_transform(std::span<const std::uint8_t> mask, std::size_t width,
                                            std::size_t height);

/// Two-pass 5x5 chamfer transform of seed values (a small value at seeds, 1e20 elsewhere), in
/// place; returns the same buffer. Unreached pixels keep 1e20.
PlaneData& chamfer_distance_transform(PlaneData& seeds, std::size_t width, std::size_t height);

/// Distance outward from the shape: -0.5 on covered pixels, distance to the edge elsewhere.
PlaneData outer_distance_field(const EffectMask& plane, DistanceMethod method);
/// Distance inward from the shape's edge: -0.5 on transparent pixels, distance elsewhere.
PlaneData inner_distance_field(const EffectMask& plane, DistanceMethod method);

/// Coverage divided by the largest of its 3x3 neighbourhood, capped at 1; transparent pixels
/// keep their raw value.
float normalized_coverage_at(const EffectMask& plane, std::size_t x, std::size_t y);
EffectMask normalized_coverage_plane(const EffectMask& plane);

// ---- Sub-pixel edge fields -----------------------------------------------------------------

/// Inner and outer side fields whose distances near an anti-aliased edge are measured to the
/// edge line estimated inside each rim pixel.
struct EdgeDistanceFields {
    PlaneData inner;
    PlaneData outer;
};

/// `reach`: how far from the edge the sub-pixel correction is applied (a bevel passes its size).
EdgeDistanceFields edge_distance_fields(const EffectMask& plane, float reach);

/// Signed distance along the normal from the edge line to the centre of a pixel with this
/// normalised coverage (positive inside); c - 0.5 without a usable normal.
float edge_offset(float normal_x, float normal_y, bool valid, float coverage);

// ---- Blur and spread -----------------------------------------------------------------------

/// Separable tent blur (two box passes per axis, sums in f64) in place. Sizes of 1 or less (or
/// NaN) leave the plane unchanged; sizes above 512 count as 512. Samples outside read as 0.
void blur_mask(EffectMask& plane, float size);
/// Coverage grown outward by `amount` pixels through the chamfer outer field.
EffectMask spread_mask(const EffectMask& plane, float amount);

/// The two box passes over one row (the destination takes the first min(n, its length) values).
void blur_row(float size, std::span<const float> src, std::span<float> dst);
/// Rows and columns exchanged: the result holds `height` samples per row.
PlaneData swap_plane_axes(std::span<const float> samples, std::size_t width, std::size_t height);

// ---- Shifting ------------------------------------------------------------------------------

/// out(x, y) = the bilinear sample of the input at (x - dx, y - dy), `fill` outside it. Offsets
/// are clamped to +-1e9 and NaN counts as 0; whole offsets give an exact shifted copy.
EffectMask shift_plane(const EffectMask& plane, float dx, float dy, float fill);

}  // namespace velmora::compose
