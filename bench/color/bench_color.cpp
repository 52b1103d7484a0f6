// Colour pixel work beside memory bandwidth: flattening an 8192 x 8192 float RGBA image (1 GiB)
// to 8-bit, and painting an 8192 x 8192 linear gradient (1 GiB of float RGBA), each against a
// 1 GiB copy. The copy runs once with memcpy on one thread and once split over the pool.
#include <benchmark/benchmark.h>

#include <cstring>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "velmora/render/flatten.hpp"
#include "velmora/render/gradient_fill.hpp"

namespace {

using namespace velmora;

constexpr std::int32_t kSide = 8192;
constexpr std::size_t kGiB = std::size_t{1} << 30;

compose::RgbaImage& source_image() {
    static compose::RgbaImage img = [] {
        compose::RgbaImage i;
        i.rect = {0, 0, kSide, kSide};
        i.pixels.resize(compose::pixel_count(i.rect));
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, i.pixels.size(), 65536),
                          [&](const auto& r) {
                              for (std::size_t p = r.begin(); p != r.end(); ++p) {
                                  const float v = static_cast<float>(p % 1021) / 1000.0f - 0.01f;
                                  i.pixels[p] = {v, 1.0f - v, 0.5f * v, 1.0f};
                              }
                          });
        return i;
    }();
    return img;
}

struct Buffers {
    std::vector<std::uint8_t, compose::UninitAllocator<std::uint8_t>> src, dst;
    Buffers() {
        src.resize(kGiB);
        dst.resize(kGiB);
        std::memset(src.data(), 7, kGiB);
        std::memset(dst.data(), 0, kGiB);
    }
};

Buffers& buffers() {
    static Buffers b;
    return b;
}

void BM_MemcpyReference(benchmark::State& state) {
    auto& b = buffers();
    for (auto _ : state) {
        std::memcpy(b.dst.data(), b.src.data(), kGiB);
        benchmark::DoNotOptimize(b.dst.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kGiB));
}
BENCHMARK(BM_MemcpyReference)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyReferenceParallel(benchmark::State& state) {
    auto& b = buffers();
    constexpr std::size_t kBlock = 4 << 20;
    for (auto _ : state) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, kGiB / kBlock, 1), [&](const auto& r) {
            for (std::size_t i = r.begin(); i != r.end(); ++i)
                std::memcpy(b.dst.data() + i * kBlock, b.src.data() + i * kBlock, kBlock);
        });
        benchmark::DoNotOptimize(b.dst.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kGiB));
}
BENCHMARK(BM_MemcpyReferenceParallel)->Unit(benchmark::kMillisecond)->UseRealTime();

// Into an image whose storage is reused, like the copy into its existing buffer.
void BM_FlattenRgbaF32ToRgba8_8192(benchmark::State& state) {
    const auto& img = source_image();
    render::Rgba8Image out;
    for (auto _ : state) {
        render::flatten_rgba_f32_to_rgba8_into(img.rect, img.pixels, out);
        benchmark::DoNotOptimize(out.bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kGiB));
}
BENCHMARK(BM_FlattenRgbaF32ToRgba8_8192)->Unit(benchmark::kMillisecond)->UseRealTime();

// A fresh 256 MiB result every time: the page faults of first touch included.
void BM_FlattenRgbaF32ToRgba8_8192_Fresh(benchmark::State& state) {
    const auto& img = source_image();
    for (auto _ : state) {
        auto out = render::flatten_rgba_f32_to_rgba8(img);
        benchmark::DoNotOptimize(out.bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kGiB));
}
BENCHMARK(BM_FlattenRgbaF32ToRgba8_8192_Fresh)->Unit(benchmark::kMillisecond)->UseRealTime();

doc::Fill bench_gradient() {
    doc::GradientFill g;
    g.angle = 30.0f;
    g.stops = {{0.0f, Color{ColorMode::Rgb, {0.9f, 0.2f, 0.1f, 0.0f}, 1.0f}},
               {0.4f, Color{ColorMode::Rgb, {0.1f, 0.8f, 0.3f, 0.0f}, 1.0f}},
               {1.0f, Color{ColorMode::Rgb, {0.0f, 0.1f, 0.9f, 0.0f}, 0.7f}}};
    return doc::Fill(g);
}

// Into an image whose storage is reused, like the copy into its existing buffer.
void BM_LinearGradient8192(benchmark::State& state) {
    const doc::Fill fill = bench_gradient();
    const Rect r{0, 0, kSide, kSide};
    compose::RgbaImage img;
    for (auto _ : state) {
        render::render_gradient_pixels_into(fill, r, r, false, 0.0f, img);
        benchmark::DoNotOptimize(img.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kGiB));
}
BENCHMARK(BM_LinearGradient8192)->Unit(benchmark::kMillisecond)->UseRealTime();

// A fresh 1 GiB result every time: the page faults of first touch included.
void BM_LinearGradient8192_Fresh(benchmark::State& state) {
    const doc::Fill fill = bench_gradient();
    const Rect r{0, 0, kSide, kSide};
    for (auto _ : state) {
        auto img = render::render_gradient_pixels(fill, r, r, false, 0.0f);
        benchmark::DoNotOptimize(img.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kGiB));
}
BENCHMARK(BM_LinearGradient8192_Fresh)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
