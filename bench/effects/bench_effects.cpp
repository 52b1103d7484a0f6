// Layer effects on a large layer: a 4096 x 4096 RGBA8 layer holding an anti-aliased filled
// circle of radius 1500, with a drop shadow of size 20, an outside stroke of 3 and an outer glow
// of 15, prepared by the effects stage and composited onto a transparent backdrop.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "velmora/compose/effects.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/doc/effects.hpp"
#include "velmora/doc/layer.hpp"

namespace {

using namespace velmora;
using K = doc::EffectKind;

constexpr std::int32_t kSide = 4096;
constexpr Rect kRegion{0, 0, kSide, kSide};

/// The circle's pixels as the compositor hands them over: 8-bit coverage decoded to floats.
compose::RgbaImage circle_content() {
    compose::RgbaImage img = compose::RgbaImage::transparent(kRegion);
    const double c = kSide / 2.0;
    for (std::int32_t y = 0; y < kSide; ++y)
        for (std::int32_t x = 0; x < kSide; ++x) {
            const double d = std::hypot(x + 0.5 - c, y + 0.5 - c);
            const double cover = std::clamp(1500.0 + 0.5 - d, 0.0, 1.0);
            const float a = float(std::lround(cover * 255.0)) / 255.0f;
            img.pixels[std::size_t(y) * kSide + std::size_t(x)] = {0.2f, 0.4f, 0.8f, a};
        }
    return img;
}

doc::Layer effects_layer() {
    doc::Layer l = doc::Layer::make("circle", doc::Content{raster::Surface()});
    doc::Effect shadow = doc::Effect::make(K::DropShadow);
    shadow.shadow()->size = 20;
    doc::Effect stroke = doc::Effect::make(K::Stroke);
    stroke.get<K::Stroke>()->size = 3;
    stroke.get<K::Stroke>()->position = doc::StrokePosition::Outside;
    doc::Effect glow = doc::Effect::make(K::OuterGlow);
    glow.glow()->size = 15;
    l.effects.items = {shadow, stroke, glow};
    return l;
}

void BM_DropShadowStrokeGlow4096(benchmark::State& state) {
    const compose::RgbaImage content = circle_content();
    compose::PlaneData shape(content.pixels.size());
    for (std::size_t i = 0; i < shape.size(); ++i)
        shape[i] = content.pixels[i][3];
    const doc::Layer layer = effects_layer();
    const compose::EffectPatterns patterns({}, ColorMode::Rgb);
    const Rect bounds{548, 548, 3548, 3548};
    compose::RgbaImage backdrop = compose::RgbaImage::transparent(kRegion);
    for (auto _ : state) {
        const auto prepared = compose::render_layer_effects_stage(
            layer, shape, kRegion, doc::GlobalLight{}, Point{548, 548}, patterns);
        compose::render_layer_effects(layer, content, backdrop, *prepared, bounds, patterns);
        benchmark::DoNotOptimize(backdrop.pixels.data());
        state.PauseTiming();
        std::fill(backdrop.pixels.begin(), backdrop.pixels.end(), compose::Rgba{0, 0, 0, 0});
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kSide) * kSide);
}
// Five repetitions with their minimum, to set beside the best of five libvips runs.
BENCHMARK(BM_DropShadowStrokeGlow4096)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
    });

/// The serial part of a stroke's preparation: the chamfer outer field of the circle.
void BM_OuterChamferField4096(benchmark::State& state) {
    const compose::RgbaImage content = circle_content();
    compose::EffectMask shape{compose::PlaneData(content.pixels.size()), kSide, kSide};
    for (std::size_t i = 0; i < shape.size(); ++i)
        shape.data[i] = content.pixels[i][3];
    for (auto _ : state)
        benchmark::DoNotOptimize(
            compose::outer_distance_field(shape, compose::DistanceMethod::Chamfer).data());
}
BENCHMARK(BM_OuterChamferField4096)->Unit(benchmark::kMillisecond)->UseRealTime();

/// One tent blur of size 20 over the whole plane.
void BM_Blur20Plane4096(benchmark::State& state) {
    const compose::RgbaImage content = circle_content();
    compose::EffectMask shape{compose::PlaneData(content.pixels.size()), kSide, kSide};
    for (std::size_t i = 0; i < shape.size(); ++i)
        shape.data[i] = content.pixels[i][3];
    for (auto _ : state) {
        compose::EffectMask p = shape;
        compose::blur_mask(p, 20.0f);
        benchmark::DoNotOptimize(p.data.data());
    }
}
BENCHMARK(BM_Blur20Plane4096)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
