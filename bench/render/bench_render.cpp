// Converted renders of a 4096 x 4096 CMYK document of three layers (a full ink layer, a
// multiplied half and a Normal layer at 60 % opacity): to CMYK natively in inks, and to 8-bit
// RGB through the document's conversion; and the same document's plain RGBA composite.
#include <benchmark/benchmark.h>

#include "velmora/doc/doc.hpp"
#include "velmora/render/render.hpp"

namespace {

using namespace velmora;

constexpr std::int32_t kSide = 4096;

doc::Layer ink_layer(const Rect& r, std::vector<float> ink, BlendMode mode, float opacity) {
    auto s = raster::Surface::new_transparent({ColorMode::Cmyk, SampleFormat::U8, true});
    s.fill_rect(r, ink);
    auto l = doc::Layer::make("ink", doc::Content{s});
    l.blend = mode;
    l.opacity = opacity;
    return l;
}

const doc::Doc& document() {
    static const doc::Doc d = [] {
        doc::Doc d = doc::Doc::make("bench", {kSide, kSide}, ColorMode::Cmyk, SampleFormat::U8);
        d.layers.push_back(ink_layer({0, 0, kSide, kSide}, {0.1f, 0.2f, 0.3f, 0.05f, 1.0f},
                                     BlendMode::Normal, 1.0f));
        d.layers.push_back(ink_layer({0, 0, kSide / 2, kSide}, {0.6f, 0.0f, 0.1f, 0.0f, 0.8f},
                                     BlendMode::Multiply, 1.0f));
        d.layers.push_back(ink_layer({kSide / 4, kSide / 4, kSide, kSide},
                                     {0.0f, 0.7f, 0.2f, 0.1f, 1.0f}, BlendMode::Normal, 0.6f));
        return d;
    }();
    return d;
}

void run(benchmark::State& state, const PixelFormat& target) {
    const auto& d = document();
    for (auto _ : state) {
        auto s = render::render_composite_converted(d, {0, 0, kSide, kSide}, target, std::nullopt);
        benchmark::DoNotOptimize(s.tile_count());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void BM_CmykToCmykNative4096(benchmark::State& state) {
    run(state, {ColorMode::Cmyk, SampleFormat::U8, true});
}
BENCHMARK(BM_CmykToCmykNative4096)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CmykToRgb8_4096(benchmark::State& state) {
    run(state, {ColorMode::Rgb, SampleFormat::U8, true});
}
BENCHMARK(BM_CmykToRgb8_4096)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CmykComposite4096(benchmark::State& state) {
    const auto& d = document();
    for (auto _ : state) {
        auto img = render::render_document(d);
        benchmark::DoNotOptimize(img.data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_CmykComposite4096)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
