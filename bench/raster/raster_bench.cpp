// Surface throughput on all cores: region writes and reads between an 8192 x 8192 RGBA8 surface
// and normalised f32 (1 GiB of floats), and a fill of the whole surface, beside a parallel copy
// of 1 GiB as the yardstick; and whole-surface format conversion and translation.
#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstring>
#include <memory>
#include <vector>

#include "velmora/raster/surface.hpp"

namespace {

using velmora::ColorMode;
using velmora::PixelFormat;
using velmora::Rect;
using velmora::SampleFormat;
using velmora::raster::Surface;

constexpr std::int32_t kSide = 8192;
constexpr std::size_t kFloats = std::size_t{kSide} * kSide * 4;  // 1 GiB of f32
const PixelFormat kRgba8{ColorMode::Rgb, SampleFormat::U8, true};

// Buffers touched once up front, so page faults stay out of the timings.
std::unique_ptr<float[]> touched_floats(std::size_t n) {
    std::unique_ptr<float[]> p(new float[n]);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1 << 20), [&](const auto& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i)
            p[i] = static_cast<float>(i % 255) / 255.0f;
    });
    return p;
}

void BM_MemcpyReference(benchmark::State& state) {
    auto src = touched_floats(kFloats);
    auto dst = touched_floats(kFloats);
    constexpr std::size_t kChunk = 1 << 20;
    for (auto _ : state) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, kFloats / kChunk, 1),
                          [&](const auto& r) {
                              for (std::size_t c = r.begin(); c != r.end(); ++c)
                                  std::memcpy(dst.get() + c * kChunk, src.get() + c * kChunk,
                                              kChunk * sizeof(float));
                          });
        benchmark::DoNotOptimize(dst.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFloats * 4));
}

void BM_WriteRegionF32_8192(benchmark::State& state) {
    auto src = touched_floats(kFloats);
    Surface s = Surface::new_transparent(kRgba8);
    const Rect r{0, 0, kSide, kSide};
    s.write_region(r, {src.get(), kFloats});  // tiles exist and are exclusive from here on
    for (auto _ : state) {
        s.write_region(r, {src.get(), kFloats});
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFloats * 4));
}

void BM_ReadRegionF32_8192(benchmark::State& state) {
    auto buf = touched_floats(kFloats);
    Surface s = Surface::new_transparent(kRgba8);
    const Rect r{0, 0, kSide, kSide};
    s.write_region(r, {buf.get(), kFloats});
    for (auto _ : state) {
        s.read_region_into(r, {buf.get(), kFloats});
        benchmark::DoNotOptimize(buf.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFloats * 4));
}

void BM_FillSurface8192(benchmark::State& state) {
    Surface s = Surface::new_transparent(kRgba8);
    const std::vector<float> px{0.2f, 0.4f, 0.6f, 1.0f};
    for (auto _ : state) {
        s.fill_rect({0, 0, kSide, kSide}, px);
        benchmark::DoNotOptimize(s.tile_count());
    }
}

// Whole-surface conversion of 1024 distinct tiles, RGBA8 to RGBA16 and to Gray8.
void BM_ConvertFormat8192(benchmark::State& state) {
    auto buf = touched_floats(kFloats);
    Surface s = Surface::new_transparent(kRgba8);
    s.write_region({0, 0, kSide, kSide}, {buf.get(), kFloats});
    buf.reset();
    const PixelFormat to = state.range(0) == 0
                               ? PixelFormat{ColorMode::Rgb, SampleFormat::U16, true}
                               : PixelFormat{ColorMode::Grayscale, SampleFormat::U8, false};
    for (auto _ : state) {
        Surface out = s.convert_format(to);
        benchmark::DoNotOptimize(out.tile_count());
    }
}

// Translation of a surface of 1024 distinct tiles by an unaligned offset.
void BM_Translate8192(benchmark::State& state) {
    auto buf = touched_floats(kFloats);
    Surface s = Surface::new_transparent(kRgba8);
    const Rect r{0, 0, kSide, kSide};
    s.write_region(r, {buf.get(), kFloats});
    buf.reset();
    for (auto _ : state) {
        Surface out = s.translated(7, 9, r);
        benchmark::DoNotOptimize(out.tile_count());
    }
}

}  // namespace

BENCHMARK(BM_MemcpyReference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteRegionF32_8192)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadRegionF32_8192)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FillSurface8192)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertFormat8192)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Translate8192)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
