// Thumbnails of a large document beside its full render: a 256-pixel thumbnail of an 8192 x 8192
// document (pre-reduced, then box-averaged), the same reduction without pre-reduction, and the
// full-size composite it replaces.
#include <random>

#include <benchmark/benchmark.h>

#include "velmora/compose/compositor.hpp"
#include "velmora/compose/reduced.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/raster/surface.hpp"

namespace {

using namespace velmora;

constexpr std::int32_t kSide = 8192;

/// Two layers: seeded RGBA8 noise over the whole canvas and a half-transparent band above it.
const doc::Doc& big_doc() {
    static const doc::Doc d = [] {
        auto doc = doc::Doc::make("bench", {kSide, kSide}, ColorMode::Rgb, SampleFormat::U8);
        const PixelFormat f{ColorMode::Rgb, SampleFormat::U8, true};
        std::vector<std::uint8_t> bytes(std::size_t(kSide) * kSide * 4);
        std::mt19937 rng(5);
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            const auto v = rng();
            bytes[i] = std::uint8_t(v);
            bytes[i + 1] = std::uint8_t(v >> 8);
            bytes[i + 2] = std::uint8_t(v >> 16);
            bytes[i + 3] = std::uint8_t(128 + ((v >> 24) & 127));
        }
        auto noise = raster::Surface::from_samples(f, Rect{0, 0, kSide, kSide}, bytes);
        doc.layers.push_back(doc::Layer::make("noise", doc::Content{noise}));
        auto band = raster::Surface::new_transparent(f);
        band.fill_rect(Rect{0, 2000, kSide, 5000}, std::vector<float>{0.2f, 0.5f, 0.9f, 0.5f});
        doc.layers.push_back(doc::Layer::make("band", doc::Content{band}));
        return doc;
    }();
    return d;
}

void BM_FullRender8192(benchmark::State& state) {
    const auto& d = big_doc();
    for (auto _ : state) {
        auto img = compose::render_document(d);
        benchmark::DoNotOptimize(img.pixels.data());
    }
}

void BM_Thumbnail256_Of8192(benchmark::State& state) {
    const auto& d = big_doc();
    for (auto _ : state) {
        auto img = compose::render_thumbnail(d, 256);
        benchmark::DoNotOptimize(img.pixels.data());
    }
}

void BM_Reduced256_Of8192_NoPrereduction(benchmark::State& state) {
    const auto& d = big_doc();
    for (auto _ : state) {
        auto img = compose::render_reduced(d, Rect{0, 0, kSide, kSide}, 256, 256);
        benchmark::DoNotOptimize(img.pixels.data());
    }
}

}  // namespace

BENCHMARK(BM_FullRender8192)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Thumbnail256_Of8192)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reduced256_Of8192_NoPrereduction)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
