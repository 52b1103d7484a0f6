// Rasterizing a scene of random circles and cubic paths into an 8-bit coverage canvas with the
// non-zero rule: velmora's exact-area rasterizer against cairo's image backend, side by side.
// After the benchmarks, the program times both again and prints their ratio.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "scene.hpp"
#include "velmora/vector/raster.hpp"

namespace {

using velmora::Rect;
using velmora::bench::kCanvas;
namespace vec = velmora::vector;

const std::vector<velmora::doc::Path>& scene() {
    static const auto s = velmora::bench::random_scene(0x5EED);
    return s;
}

struct Prepared {
    vec::EdgeTable table;
    Rect rect;
};

Rect pixel_bounds(const vec::EdgeTable& t) {
    if (!t.bounds) {
        return {};
    }
    const auto& b = *t.bounds;
    auto clampi = [](double v) {
        return static_cast<std::int32_t>(std::clamp(v, 0.0, double(kCanvas)));
    };
    return {clampi(std::floor(b[0])), clampi(std::floor(b[1])), clampi(std::ceil(b[2]) + 1),
            clampi(std::ceil(b[3]) + 1)};
}

// Composites coverage over canvas rows [y0, y1): d = c + d·(1 − c), in 8 bits with rounding.
void composite_rows(std::uint8_t* canvas, const std::vector<float>& cov, const Rect& r,
                    std::int32_t y0, std::int32_t y1) {
    const std::size_t w = r.width();
    for (std::int32_t y = std::max(y0, r.y0); y < std::min(y1, r.y1); ++y) {
        std::uint8_t* __restrict__ d = canvas + std::size_t(y) * kCanvas + r.x0;
        const float* __restrict__ c = cov.data() + std::size_t(y - r.y0) * w;
        for (std::size_t x = 0; x < w; ++x) {
            // 16-bit arithmetic so that the loop vectorises with plain SSE2 multiplies.
            const auto a = static_cast<std::uint16_t>(static_cast<int>(c[x] * 255.0f + 0.5f));
            const auto t =
                static_cast<std::uint16_t>(static_cast<std::uint16_t>(255 - a) * d[x] + 128);
            d[x] = static_cast<std::uint8_t>(a + static_cast<std::uint16_t>((t + (t >> 8)) >> 8));
        }
    }
}

// Coverage of shapes in batches on the pool; each batch is composited in scene order within
// bands of canvas rows, so the bytes do not depend on the thread count.
void render_velmora(std::vector<std::uint8_t>& canvas) {
    const auto& shapes = scene();
    constexpr std::size_t kBatch = 64;
    constexpr std::int32_t kBandRows = 64;
    std::vector<Prepared> prepared(kBatch);
    std::vector<std::vector<float>> covs(kBatch);
    for (std::size_t first = 0; first < shapes.size(); first += kBatch) {
        const std::size_t n = std::min(kBatch, shapes.size() - first);
        tbb::parallel_for(std::size_t(0), n, [&](std::size_t i) {
            prepared[i].table = vec::flatten_path(shapes[first + i], vec::kFillTolerance);
            prepared[i].rect = pixel_bounds(prepared[i].table);
            covs[i] = vec::coverage_for_rect(prepared[i].table, prepared[i].rect);
        });
        tbb::parallel_for(0, kCanvas / kBandRows, [&](int band) {
            for (std::size_t i = 0; i < n; ++i) {
                composite_rows(canvas.data(), covs[i], prepared[i].rect, band * kBandRows,
                               (band + 1) * kBandRows);
            }
        });
    }
}

void render_cairo(std::vector<std::uint8_t>& canvas, double tolerance) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, kCanvas);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(canvas.data(), CAIRO_FORMAT_A8,
                                                                   kCanvas, kCanvas, stride);
    cairo_t* cr = cairo_create(surface);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_tolerance(cr, tolerance);
    for (const auto& path : scene()) {
        for (const auto& s : path.subpaths) {
            const auto& k = s.knots;
            cairo_move_to(cr, k[0].anchor.x, k[0].anchor.y);
            for (std::size_t i = 0; i < k.size(); ++i) {
                const auto& a = k[i];
                const auto& b = k[(i + 1) % k.size()];
                cairo_curve_to(cr, a.out_ctrl.x, a.out_ctrl.y, b.in_ctrl.x, b.in_ctrl.y, b.anchor.x,
                               b.anchor.y);
            }
            cairo_close_path(cr);
        }
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

void BM_RasterizeCircles4096(benchmark::State& state) {
    std::vector<std::uint8_t> canvas(std::size_t(kCanvas) * kCanvas);
    for (auto _ : state) {
        std::fill(canvas.begin(), canvas.end(), 0);
        render_velmora(canvas);
        benchmark::DoNotOptimize(canvas.data());
    }
}
BENCHMARK(BM_RasterizeCircles4096)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The same work on one thread, for the per-core comparison with cairo.
void BM_RasterizeCircles4096_OneThread(benchmark::State& state) {
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    std::vector<std::uint8_t> canvas(std::size_t(kCanvas) * kCanvas);
    for (auto _ : state) {
        std::fill(canvas.begin(), canvas.end(), 0);
        render_velmora(canvas);
        benchmark::DoNotOptimize(canvas.data());
    }
}
BENCHMARK(BM_RasterizeCircles4096_OneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RasterizeCircles4096_Cairo(benchmark::State& state) {
    std::vector<std::uint8_t> canvas(std::size_t(kCanvas) * kCanvas);
    for (auto _ : state) {
        std::fill(canvas.begin(), canvas.end(), 0);
        render_cairo(canvas, static_cast<double>(state.range(0)) / 1000.0);
        benchmark::DoNotOptimize(canvas.data());
    }
}
// Cairo at our flattening tolerance (0.01 px) and at its default (0.1 px).
BENCHMARK(BM_RasterizeCircles4096_Cairo)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

template <typename F>
double best_seconds(F&& f, int runs) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::vector<std::uint8_t> a(std::size_t(kCanvas) * kCanvas), b(a.size());
    const double ours = best_seconds(
        [&] {
            std::fill(a.begin(), a.end(), 0);
            render_velmora(a);
        },
        5);
    const double cairo_fine = best_seconds(
        [&] {
            std::fill(b.begin(), b.end(), 0);
            render_cairo(b, 0.01);
        },
        5);
    const double cairo_default = best_seconds(
        [&] {
            std::fill(b.begin(), b.end(), 0);
            render_cairo(b, 0.1);
        },
        5);
    double diff = 0, total = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = std::abs(double(a[i]) - double(b[i]));
        diff = std::max(diff, d);
        total += d;
    }
    std::printf(
        "BM_RasterizeCircles4096: velmora %.1f ms, cairo %.1f ms at tolerance 0.01 "
        "(ratio %.2fx), cairo %.1f ms at tolerance 0.1 (ratio %.2fx); canvas difference "
        "from cairo: largest %.0f/255, mean %.4f/255\n",
        ours * 1e3, cairo_fine * 1e3, ours / cairo_fine, cairo_default * 1e3, ours / cairo_default,
        diff, total / double(a.size()));
    return 0;
}
