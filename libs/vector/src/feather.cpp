// Extended box blur of coverage planes. Large planes are blurred on the shared pool: rows in
// blocks of 16, then columns in blocks of 16, each block interleaved so that its 16 lines run
// the same running-sum arithmetic side by side in vector lanes. Every line sees exactly the
// operations of the one-line blur, so the bytes do not depend on the thread count or on the
// path taken.
#include "velmora/vector/feather.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace velmora::vector {
namespace {

constexpr std::size_t kThreadedSamples = 65536;
constexpr std::size_t kLanes = 16;

// Three passes over one line; `copy` holds n samples.
void blur_line(float* line, std::size_t n, float* copy, const FeatherKernel& k) {
    const auto last = static_cast<std::int64_t>(n) - 1;
    auto at = [&](std::int64_t j) { return copy[std::clamp<std::int64_t>(j, 0, last)]; };
    const auto r = static_cast<std::int64_t>(k.r);
    const float alpha = k.alpha;
    const float d = 2.0f * alpha + static_cast<float>(2 * r + 1);
    for (int pass = 0; pass < 3; ++pass) {
        std::copy(line, line + n, copy);
        float sum = 0.0f;
        for (std::int64_t j = -r; j <= r; ++j) {
            sum += at(j);
        }
        for (std::int64_t i = 0; i <= last; ++i) {
            const float outer = at(i + r + 1);
            line[i] = ((at(i - r - 1) + outer) * alpha + sum) / d;
            sum = sum + (outer - at(i - r));
        }
    }
}

/// Sixteen lines of n samples, interleaved: sample i of lane c at [i * 16 + c], with a padded
/// copy that repeats each end sample r + 1 times beyond it (what the clamped reads see).
class LaneBlock {
public:
    LaneBlock(std::size_t n, unsigned r)
        : n_(n), pad_(std::size_t(r) + 1), lines_(n * kLanes), copy_((n + 2 * pad_) * kLanes) {}

    float* lines() { return lines_.data(); }

    // The same three passes as `blur_line`, each lane on its own line.
    void blur(const FeatherKernel& k) {
        const std::size_t r = k.r;
        const float alpha = k.alpha;
        const float d = 2.0f * alpha + static_cast<float>(2 * r + 1);
        for (int pass = 0; pass < 3; ++pass) {
            pad_copy();
            // x(j) for j in -pad..n+pad-1 lives at copy + (j + pad) * 16.
            const float* __restrict__ x = copy_.data() + pad_ * kLanes;
            float* __restrict__ out = lines_.data();
            alignas(64) float sum[kLanes] = {};
            for (std::size_t j = 0; j <= 2 * r; ++j) {
                const float* s = x + (std::ptrdiff_t(j) - std::ptrdiff_t(r)) * kLanes;
#pragma omp simd
                for (std::size_t c = 0; c < kLanes; ++c)
                    sum[c] += s[c];
            }
            for (std::size_t i = 0; i < n_; ++i) {
                const float* lo = x + (std::ptrdiff_t(i) - std::ptrdiff_t(r) - 1) * kLanes;
                const float* in = x + (std::ptrdiff_t(i) - std::ptrdiff_t(r)) * kLanes;
                const float* hi = x + (i + r + 1) * kLanes;
                float* o = out + i * kLanes;
#pragma omp simd
                for (std::size_t c = 0; c < kLanes; ++c) {
                    const float outer = hi[c];
                    o[c] = ((lo[c] + outer) * alpha + sum[c]) / d;
                    sum[c] = sum[c] + (outer - in[c]);
                }
            }
        }
    }

private:
    void pad_copy() {
        float* c = copy_.data();
        std::copy(lines_.begin(), lines_.end(), c + pad_ * kLanes);
        const float* first = lines_.data();
        const float* last = lines_.data() + (n_ - 1) * kLanes;
        for (std::size_t p = 0; p < pad_; ++p) {
            std::copy(first, first + kLanes, c + p * kLanes);
            std::copy(last, last + kLanes, c + (pad_ + n_ + p) * kLanes);
        }
    }

    std::size_t n_;
    std::size_t pad_;
    std::vector<float> lines_;
    std::vector<float> copy_;
};

// Rows y0.. y0 + 16 (fewer at the bottom; missing lanes blur zeros that are dropped).
void blur_row_block(float* plane, std::size_t width, std::size_t height, std::size_t y0,
                    LaneBlock& block, const FeatherKernel& k) {
    const std::size_t rows = std::min(kLanes, height - y0);
    float* b = block.lines();
    std::fill(b, b + width * kLanes, 0.0f);
    for (std::size_t c = 0; c < rows; ++c) {
        const float* src = plane + (y0 + c) * width;
        for (std::size_t x = 0; x < width; ++x)
            b[x * kLanes + c] = src[x];
    }
    block.blur(k);
    for (std::size_t c = 0; c < rows; ++c) {
        float* dst = plane + (y0 + c) * width;
        for (std::size_t x = 0; x < width; ++x)
            dst[x] = b[x * kLanes + c];
    }
}

// Columns x0.. x0 + 16 (fewer at the right edge).
void blur_column_block(float* plane, std::size_t width, std::size_t height, std::size_t x0,
                       LaneBlock& block, const FeatherKernel& k) {
    const std::size_t cols = std::min(kLanes, width - x0);
    float* b = block.lines();
    if (cols < kLanes)
        std::fill(b, b + height * kLanes, 0.0f);
    for (std::size_t y = 0; y < height; ++y)
        std::copy(plane + y * width + x0, plane + y * width + x0 + cols, b + y * kLanes);
    block.blur(k);
    for (std::size_t y = 0; y < height; ++y)
        std::copy(b + y * kLanes, b + y * kLanes + cols, plane + y * width + x0);
}

// Blocks of 16 lines in parallel, a few blocks per task so each task reuses its buffers.
template <class BlurBlock>
void for_each_block(std::size_t lines, std::size_t line_len, unsigned r, BlurBlock blur_block) {
    const std::size_t blocks = (lines + kLanes - 1) / kLanes;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, blocks, 2),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                          LaneBlock block(line_len, r);
                          for (std::size_t i = range.begin(); i != range.end(); ++i)
                              blur_block(i * kLanes, block);
                      });
}

}  // namespace

std::optional<FeatherKernel> feather_kernel(float radius) {
    if (!std::isfinite(radius) || !(radius > 0.0f)) {
        return std::nullopt;
    }
    const double sigma = static_cast<double>(std::min(radius, 1000.0f));
    const double w = sigma * sigma / 3.0;
    double rf = std::max(std::floor((std::sqrt(12.0 * w + 1.0) - 1.0) / 2.0), 0.0);
    auto r = static_cast<std::uint64_t>(rf);
    while (r > 0 && static_cast<double>(r * (r + 1)) / 3.0 > w) {
        --r;
    }
    while (static_cast<double>((r + 1) * (r + 2)) / 3.0 <= w) {
        ++r;
    }
    const double rd = static_cast<double>(r);
    double alpha = (2 * rd + 1) * (rd * (rd + 1) / 3.0 - w) / (2 * w - 2 * (rd + 1) * (rd + 1));
    alpha = std::clamp(alpha, 0.0, 1.0);
    return FeatherKernel{static_cast<unsigned>(r), static_cast<float>(alpha)};
}

void feather_coverage_low_memory(float* plane, std::size_t len, std::size_t width,
                                 std::size_t height, const FeatherKernel& k) {
    if (width == 0 || height == 0 || len / width != height || len % width != 0) {
        return;
    }
    const std::size_t n = std::max(width, height);
    std::unique_ptr<float[]> line(new (std::nothrow) float[n]());
    std::unique_ptr<float[]> copy(new (std::nothrow) float[n]());
    if (!line || !copy) {
        return;
    }
    for (std::size_t y = 0; y < height; ++y) {
        std::copy(plane + y * width, plane + (y + 1) * width, line.get());
        blur_line(line.get(), width, copy.get(), k);
        std::copy(line.get(), line.get() + width, plane + y * width);
    }
    for (std::size_t x = 0; x < width; ++x) {
        for (std::size_t y = 0; y < height; ++y) {
            line[y] = plane[y * width + x];
        }
        blur_line(line.get(), height, copy.get(), k);
        for (std::size_t y = 0; y < height; ++y) {
            plane[y * width + x] = line[y];
        }
    }
}

void feather_coverage(float* plane, std::size_t len, std::size_t width, std::size_t height,
                      float radius) {
    if (width == 0 || height == 0 || height > SIZE_MAX / width || width * height != len) {
        return;
    }
    const auto k = feather_kernel(radius);
    if (!k) {
        return;
    }
    // The block buffers of one task; when even these cannot be had, the two-line path runs.
    const std::size_t longest = std::max(width, height);
    const std::size_t need = (2 * longest + 2 * (std::size_t(k->r) + 1)) * kLanes;
    const bool blocks_fit = longest < SIZE_MAX / (4 * kLanes) - k->r &&
                            std::unique_ptr<float[]>(new (std::nothrow) float[need]) != nullptr;
    if (len < kThreadedSamples || !blocks_fit) {
        feather_coverage_low_memory(plane, len, width, height, *k);
        return;
    }
    for_each_block(height, width, k->r, [&](std::size_t y0, LaneBlock& b) {
        blur_row_block(plane, width, height, y0, b, *k);
    });
    for_each_block(width, height, k->r, [&](std::size_t x0, LaneBlock& b) {
        blur_column_block(plane, width, height, x0, b, *k);
    });
}

}  // namespace velmora::vector
