// Filling a whole 8192 x 8192 RGBA8 layer beside a 256 MiB memcpy: at opacity 1 every tile
// shares one uniform tile; at opacity 0.5 every pixel is blended into new tiles.
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "velmora/raster/surface.hpp"
#include "velmora/tileops/fill_pixels.hpp"

namespace {

using velmora::Rect;
using velmora::raster::Surface;

constexpr std::int32_t kSide = 8192;
constexpr std::size_t kBytes = std::size_t{kSide} * kSide * 4;  // 256 MiB

const Surface& layer() {
    static const Surface s = [] {
        Surface out;
        const float px[4] = {0.2f, 0.4f, 0.6f, 1.0f};
        const float dot[4] = {0.9f, 0.1f, 0.1f, 1.0f};
        out.fill_rect({0, 0, kSide, kSide}, px);
        // Give every tile its own allocation, as a painted layer has.
        for (std::int32_t ty = 0; ty < kSide / 256; ++ty)
            for (std::int32_t tx = 0; tx < kSide / 256; ++tx)
                out.set_pixel(tx * 256, ty * 256, dot);
        return out;
    }();
    return s;
}

void fill(benchmark::State& state, float opacity) {
    const Surface& base = layer();
    for (auto _ : state) {
        state.PauseTiming();
        Surface s = base;  // shares the tiles, as the history would
        state.ResumeTiming();
        auto r = velmora::tileops::fill_layer_pixels(s, Rect{0, 0, kSide, kSide},
                                                     {0.1f, 0.8f, 0.3f, opacity}, nullptr, false);
        if (!r)
            state.SkipWithError(r.error().text().c_str());
        benchmark::DoNotOptimize(s);
        state.PauseTiming();
        s = Surface();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kBytes));
}

void BM_FillLayerPixels8192_Opaque(benchmark::State& state) {
    fill(state, 1.0f);
}
void BM_FillLayerPixels8192_Half(benchmark::State& state) {
    fill(state, 0.5f);
}

void BM_MemcpyReference(benchmark::State& state) {
    std::vector<std::uint8_t> a(kBytes, 1), b(kBytes, 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), kBytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kBytes));
}

}  // namespace

BENCHMARK(BM_MemcpyReference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FillLayerPixels8192_Opaque)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FillLayerPixels8192_Half)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
