// Extended box blur of coverage planes, on threads of its own.
#include "velmora/vector/feather.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <future>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace velmora::vector {
namespace {

constexpr std::size_t kThreadedSamples = 65536;
constexpr unsigned kMaxBandThreads = 16;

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

void blur_lines_serial(float* plane, std::size_t len, std::size_t line_len,
                       const FeatherKernel& k) {
    if (len == 0 || line_len == 0) {
        return;
    }
    std::vector<float> copy(line_len);
    for (std::size_t start = 0; start + line_len <= len; start += line_len) {
        blur_line(plane + start, line_len, copy.data(), k);
    }
}

void blur_lines(float* plane, std::size_t len, std::size_t line_len, const FeatherKernel& k) {
    if (len == 0 || line_len == 0) {
        return;
    }
    const std::size_t lines = std::max<std::size_t>(len / line_len, 1);
    std::size_t threads = std::max(std::thread::hardware_concurrency(), 1u);
    threads = std::min({threads, static_cast<std::size_t>(kMaxBandThreads), lines});
    if (len < kThreadedSamples || threads == 1) {
        blur_lines_serial(plane, len, line_len, k);
        return;
    }
    const std::size_t band = (lines + threads - 1) / threads * line_len;
    std::vector<std::future<void>> running;
    for (std::size_t start = 0; start < len; start += band) {
        const std::size_t n = std::min(band, len - start);
        running.push_back(std::async(std::launch::async, [plane, start, n, line_len, k] {
            blur_lines_serial(plane + start, n, line_len, k);
        }));
    }
    for (auto& f : running) {
        f.wait();
    }
    for (auto& f : running) {
        f.get();  // a failed band is raised here, once every band has ended
    }
}

void transpose_plane(const float* src, std::size_t src_len, float* dst, std::size_t dst_len,
                     std::size_t width, std::size_t height) {
    if (width == 0 || height == 0 || src_len / width < height || dst_len / width < height) {
        return;
    }
    constexpr std::size_t kBlock = 32;
    for (std::size_t by = 0; by < height; by += kBlock) {
        const std::size_t ey = std::min(by + kBlock, height);
        for (std::size_t bx = 0; bx < width; bx += kBlock) {
            const std::size_t ex = std::min(bx + kBlock, width);
            for (std::size_t y = by; y < ey; ++y) {
                for (std::size_t x = bx; x < ex; ++x) {
                    dst[x * height + y] = src[y * width + x];
                }
            }
        }
    }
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
    std::unique_ptr<float[]> scratch(new (std::nothrow) float[len]());
    if (!scratch) {
        feather_coverage_low_memory(plane, len, width, height, *k);
        return;
    }
    blur_lines(plane, len, width, *k);
    transpose_plane(plane, len, scratch.get(), len, width, height);
    blur_lines(scratch.get(), len, height, *k);
    transpose_plane(scratch.get(), len, plane, len, height, width);
}

}  // namespace velmora::vector
