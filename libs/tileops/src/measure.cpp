// Perimeter and gray kernels of recorded measurements.
#include "velmora/tileops/measure.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace velmora::tileops {

namespace {

constexpr double kHalfDiagonal = 0.7071067811865476;
constexpr double kDiagonal = 1.4142135623730951;
constexpr std::size_t kRowsPerBlock = 64;

struct LabelMap {
    std::span<const std::uint32_t> labels;
    std::int64_t w, h;
    std::size_t n;
    /// The feature at (x, y), or background outside the map.
    std::uint32_t at(std::int64_t x, std::int64_t y) const {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return kBackgroundLabel;
        const auto i = static_cast<std::size_t>(y * w + x);
        if (i >= labels.size() || labels[i] >= n)
            return kBackgroundLabel;
        return labels[i];
    }
};

/// Adds the cells of row pair (y, y + 1) into `acc`.
void add_row(const LabelMap& m, std::int64_t y, std::vector<double>& acc) {
    for (std::int64_t x = -1; x < m.w; ++x) {
        const std::uint32_t cell[4] = {m.at(x, y), m.at(x + 1, y), m.at(x + 1, y + 1),
                                       m.at(x, y + 1)};  // TL, TR, BR, BL
        int k = 0;
        std::uint32_t first = kBackgroundLabel;
        for (std::uint32_t c : cell)
            if (c != kBackgroundLabel) {
                ++k;
                if (first == kBackgroundLabel)
                    first = c;
            }
        double amount = 0.0;
        if (k == 1 || k == 3)
            amount = kHalfDiagonal;
        else if (k == 2)
            amount =
                ((cell[0] != kBackgroundLabel) == (cell[2] != kBackgroundLabel)) ? kDiagonal : 1.0;
        if (amount != 0.0)
            acc[first] += amount;
    }
}

}  // namespace

std::vector<double> par_label_perimeters(std::span<const std::uint32_t> labels, std::size_t width,
                                         std::size_t height, std::size_t features) {
    std::vector<double> total(features, 0.0);
    if (features == 0)
        return total;
    const LabelMap m{labels, static_cast<std::int64_t>(width), static_cast<std::int64_t>(height),
                     features};
    const std::size_t pairs = height + 1;  // y from -1 to height - 1
    const std::size_t blocks = (pairs + kRowsPerBlock - 1) / kRowsPerBlock;
    std::vector<std::vector<double>> partial(blocks);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, blocks, 1),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t b = r.begin(); b != r.end(); ++b) {
                              partial[b].assign(features, 0.0);
                              const std::size_t end = std::min(pairs, (b + 1) * kRowsPerBlock);
                              for (std::size_t p = b * kRowsPerBlock; p < end; ++p)
                                  add_row(m, static_cast<std::int64_t>(p) - 1, partial[b]);
                          }
                      });
    for (const auto& p : partial)
        for (std::size_t i = 0; i < features; ++i)
            total[i] += p[i];
    return total;
}

std::size_t par_rgba_luma(std::span<const std::array<float, 4>> pixels, std::span<float> gray) {
    const std::size_t n = std::min(pixels.size(), gray.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 16384),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t i = r.begin(); i != r.end(); ++i) {
                              const auto& p = pixels[i];
                              gray[i] = (0.3f * p[0] + 0.59f * p[1]) + 0.11f * p[2];
                          }
                      });
    return n;
}

}  // namespace velmora::tileops
