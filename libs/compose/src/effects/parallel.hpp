// The loop that spreads the lines (rows, columns or records) of an effects pass over the shared
// thread pool: small passes stay on the calling thread; larger ones are cut into about eight
// chunks per worker. Every line is computed on its own, so the result never depends on how the
// chunks are scheduled.
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

namespace velmora::compose::fx {

/// Passes below this many pixels run on the calling thread.
inline constexpr std::size_t kParallelPixels = 65536;
/// Record loops (edge refinement) below this many records run on the calling thread.
inline constexpr std::size_t kParallelRecords = 2048;

inline std::size_t worker_count() {
    const std::size_t hw = std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
    return std::min<std::size_t>(hw, 16);
}

/// Calls `kernel(begin, end)` over [0, lines) in chunks; on the calling thread when `size` is
/// below `threshold` or there is one worker only.
template <class Kernel>
void parallel_lines(std::size_t lines, std::size_t size, std::size_t threshold, Kernel&& kernel) {
    if (lines == 0)
        return;
    const std::size_t threads = size < threshold ? 1 : std::min(worker_count(), lines);
    if (threads <= 1) {
        kernel(std::size_t{0}, lines);
        return;
    }
    const std::size_t chunk = std::max<std::size_t>((lines + 8 * threads - 1) / (8 * threads), 1);
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, lines, chunk),
        [&](const tbb::blocked_range<std::size_t>& r) { kernel(r.begin(), r.end()); },
        tbb::simple_partitioner());
}

}  // namespace velmora::compose::fx
