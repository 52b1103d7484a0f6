// Feathering of coverage planes: an approximate Gaussian blur of standard deviation `radius`
// made of three extended box passes along rows and then columns, so its cost does not grow with
// the radius. Large planes are split into bands on short-lived threads of its own, joined
// before returning, so it may be called from inside thread-pool tasks.
#pragma once

#include <cstddef>
#include <optional>

namespace velmora::vector {

/// Whole taps on each side of the centre, and the weight of the one extra tap beyond them.
struct FeatherKernel {
    unsigned r = 0;
    float alpha = 0.0f;
};

/// The kernel of a radius (taken as at most 1000), or none for a radius that is not a finite
/// number above 0.
std::optional<FeatherKernel> feather_kernel(float radius);

/// Feathers a row-major plane in place. Leaves it untouched unless width and height are above
/// 0, width × height equals `len`, and the radius is finite and above 0.
void feather_coverage(float* plane, std::size_t len, std::size_t width, std::size_t height,
                      float radius);

/// The same blur with two line buffers instead of a scratch plane, on the calling thread;
/// leaves the plane untouched when even those cannot be reserved.
void feather_coverage_low_memory(float* plane, std::size_t len, std::size_t width,
                                 std::size_t height, const FeatherKernel& k);

/// Three-pass line blur of every consecutive line of `line_len` samples, in bands on up to 16
/// threads for planes of at least 65,536 samples.
void blur_lines(float* plane, std::size_t len, std::size_t line_len, const FeatherKernel& k);
void blur_lines_serial(float* plane, std::size_t len, std::size_t line_len, const FeatherKernel& k);

/// target[x·height + y] = source[y·width + x], in 32 × 32 blocks.
void transpose_plane(const float* src, std::size_t src_len, float* dst, std::size_t dst_len,
                     std::size_t width, std::size_t height);

}  // namespace velmora::vector
