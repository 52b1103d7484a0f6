// Compositing benchmark: 20 RGBA8 layers of 4096 x 4096 at varied opacity in Normal mode,
// rendered whole, on 1 thread and on every core; the same with 8-bit layer masks, sharp and
// feathered (feathered: renders after the first, the mask coverage cache warm). With
// VELMORA_BENCH_DIR set, the plain layers are also written there as raw RGBA (opacity folded
// into alpha) for the libvips comparison script.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "velmora/compose/blend.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/raster/surface.hpp"

namespace {

using namespace velmora;

constexpr std::int32_t kSide = 4096;
constexpr int kLayers = 20;

float opacity_of(int layer) {
    return 0.35f + 0.03f * static_cast<float>(layer);
}

// Layer pixels: colour ramps that differ per layer, alpha running from clear to opaque in bands
// so that every blend does real work.
std::vector<std::uint8_t> layer_bytes(int layer) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(kSide) * kSide * 4);
    tbb::parallel_for(0, kSide, [&](int y) {
        std::uint8_t* row = px.data() + static_cast<std::size_t>(y) * kSide * 4;
        for (int x = 0; x < kSide; ++x) {
            row[4 * x] = static_cast<std::uint8_t>(x * (layer + 1) + y);
            row[4 * x + 1] = static_cast<std::uint8_t>(y * 3 + layer * 40);
            row[4 * x + 2] = static_cast<std::uint8_t>((x ^ y) + layer * 13);
            row[4 * x + 3] = static_cast<std::uint8_t>(
                (x + y * 2 + layer * 97) % 320 > 255 ? 255 : (x + y * 2 + layer * 97) % 320);
        }
    });
    return px;
}

void write_raw(const std::string& dir, int layer, std::vector<std::uint8_t> px) {
    const float op = opacity_of(layer);
    for (std::size_t i = 3; i < px.size(); i += 4)
        px[i] = static_cast<std::uint8_t>(px[i] * op + 0.5f);
    std::ofstream f(dir + "/layer" + std::to_string(layer) + ".raw", std::ios::binary);
    f.write(reinterpret_cast<const char*>(px.data()), static_cast<std::streamsize>(px.size()));
}

// The thread counts every whole-document render is measured at, in wall-clock milliseconds.
void thread_counts(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(4)->Arg(16)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
}

const doc::Doc& bench_doc() {
    static const doc::Doc d = [] {
        auto doc = doc::Doc::make("bench", {kSide, kSide}, ColorMode::Rgb, SampleFormat::U8);
        const char* dir = std::getenv("VELMORA_BENCH_DIR");
        for (int i = 0; i < kLayers; ++i) {
            auto px = layer_bytes(i);
            auto s = raster::Surface::from_samples({ColorMode::Rgb, SampleFormat::U8, true},
                                                   {0, 0, kSide, kSide}, px);
            auto layer = doc::Layer::make("layer " + std::to_string(i), doc::Content{std::move(s)});
            layer.opacity = opacity_of(i);
            doc.layers.push_back(std::move(layer));
            if (dir)
                write_raw(dir, i, std::move(px));
        }
        return doc;
    }();
    return d;
}

void BM_Composite20x4096(benchmark::State& state) {
    const auto& d = bench_doc();
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto img = compose::render_document(d);
        benchmark::DoNotOptimize(img.pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * kLayers * static_cast<std::int64_t>(kSide) *
                            kSide);
}
BENCHMARK(BM_Composite20x4096)->Apply(thread_counts);

// 8-bit mask content that differs per layer: hidden and revealed bands, ramps between them and
// a fine checker, so the mask multiply sees every kind of value.
raster::Surface mask_surface(int layer) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(kSide) * kSide);
    tbb::parallel_for(0, kSide, [&](int y) {
        std::uint8_t* row = px.data() + static_cast<std::size_t>(y) * kSide;
        for (int x = 0; x < kSide; ++x) {
            const int band = ((x + layer * 211) / 512 + y / 768) % 4;
            row[x] = band == 0   ? 0
                     : band == 1 ? 255
                     : band == 2 ? static_cast<std::uint8_t>(x * (layer + 1) + y)
                                 : static_cast<std::uint8_t>(((x >> 3) ^ (y >> 3)) & 1 ? 200 : 40);
        }
    });
    return raster::Surface::from_samples({ColorMode::Grayscale, SampleFormat::U8, false},
                                         {0, 0, kSide, kSide}, px);
}

// The plain document with an 8-bit layer mask on every layer but the bottom one.
doc::Doc masked_doc(float feather) {
    doc::Doc d = bench_doc();  // shares the layer tiles
    for (int i = 1; i < kLayers; ++i) {
        doc::Mask m;
        m.surface = mask_surface(i);
        m.feather = feather;
        d.layers[static_cast<std::size_t>(i)].mask = std::move(m);
    }
    return d;
}

void render_loop(benchmark::State& state, const doc::Doc& d, bool warm) {
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                static_cast<std::size_t>(state.range(0)));
    if (warm) {
        auto first = compose::render_document(d);  // fills the mask coverage cache
        benchmark::DoNotOptimize(first.pixels.data());
    }
    for (auto _ : state) {
        auto img = compose::render_document(d);
        benchmark::DoNotOptimize(img.pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * kLayers * static_cast<std::int64_t>(kSide) *
                            kSide);
}

// As BM_Composite20x4096 with 19 of the 20 layers masked.
void BM_Composite20x4096_Masked(benchmark::State& state) {
    static const doc::Doc d = masked_doc(0.0f);
    render_loop(state, d, false);
}
BENCHMARK(BM_Composite20x4096_Masked)->Apply(thread_counts);

// Masks feathered by 10: the renders after the first, which read the cached mask coverage.
void BM_Composite20x4096_FeatheredSecond(benchmark::State& state) {
    static const doc::Doc d = masked_doc(10.0f);
    render_loop(state, d, true);
}
BENCHMARK(BM_Composite20x4096_FeatheredSecond)->Apply(thread_counts);

// The Normal row blend on one cached row of 256 pixels: the inner loop of every render.
void BM_BlendRowNormal(benchmark::State& state) {
    std::vector<compose::Rgba> dst(256, compose::Rgba{0.2f, 0.3f, 0.4f, 0.5f});
    std::vector<compose::Rgba> src(256);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = {0.5f, 0.6f, 0.7f, static_cast<float>(i % 256) / 255.0f};
    for (auto _ : state) {
        compose::blend_row(dst, src, 0, 0, BlendMode::Normal, 0.5f, 1.0f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_BlendRowNormal);

}  // namespace

BENCHMARK_MAIN();
