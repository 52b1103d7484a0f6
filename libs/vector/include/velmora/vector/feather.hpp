// Feathering of coverage planes: an approximate Gaussian blur of standard deviation `radius`
// made of three extended box passes along rows and then columns, so its cost does not grow with
// the radius. Large planes are blurred in blocks of lines on the shared pool (safe to call from
// inside pool tasks); the bytes are the same on any number of threads.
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

/// The same blur with two line buffers instead of block buffers, on the calling thread;
/// leaves the plane untouched when even those cannot be reserved.
void feather_coverage_low_memory(float* plane, std::size_t len, std::size_t width,
                                 std::size_t height, const FeatherKernel& k);

}  // namespace velmora::vector
