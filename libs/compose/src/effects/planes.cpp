// The planes of shadows, glows and satin: fixed sequences of whole-plane passes (shift, spread,
// blur, distance field, lookup table, noise, and a final multiplication by the shape for the
// interior effects), and the dispatch over a layer's enabled effects.
#include <algorithm>
#include <cmath>

#include <tbb/parallel_for.h>

#include "parallel.hpp"
#include "velmora/compose/blend.hpp"
#include "velmora/compose/effects.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/doc/effects.hpp"

namespace velmora::compose {

namespace {

/// A new plane of f(i) for every sample of `like`, by chunks on the pool.
template <class F>
EffectMask map_samples(const EffectMask& like, F&& f) {
    EffectMask out{PlaneData(like.size()), like.width, like.height};
    constexpr std::size_t kChunk = 16384;
    fx::parallel_lines((out.size() + kChunk - 1) / kChunk, out.size(), fx::kParallelPixels,
                       [&](std::size_t a, std::size_t b) {
                           for (std::size_t i = a * kChunk; i < std::min(b * kChunk, out.size());
                                ++i)
                               out.data[i] = f(i);
                       });
    return out;
}

void multiply_by_shape(EffectMask& plane, const EffectMask& shape) {
    const std::size_t n = std::min(plane.size(), shape.size());
    for (std::size_t i = 0; i < n; ++i)
        plane.data[i] *= shape.data[i];
}

EffectMask inverted(const EffectMask& shape) {
    return map_samples(shape, [&](std::size_t i) { return 1.0f - shape.data[i]; });
}

EffectMask copied(const EffectMask& shape) {
    return map_samples(shape, [&](std::size_t i) { return shape.data[i]; });
}

/// Spread by round(spread x size), then blur by size x (1 - spread) when finite.
void spread_and_blur(EffectMask& plane, float spread, float size) {
    const float amount = std::round(spread * size);
    if (amount > 0.0f)
        plane = spread_mask(plane, amount);
    const float blur = size * (1.0f - spread);
    if (std::isfinite(blur))
        blur_mask(plane, blur);
}

void apply_contour(EffectMask& plane, const doc::Contour& contour) {
    if (contour.is_linear())
        return;
    const std::optional<Lut> t = contour_lut(contour);
    apply_lut(plane.data, t ? &*t : nullptr);
}

}  // namespace

std::array<float, 2> light_offset(float angle, float distance) {
    const float a = angle * 0.017453292f;
    return {std::round(-std::cos(a) * distance), std::round(std::sin(a) * distance)};
}

void apply_effect_noise(EffectMask& plane, float noise, std::int32_t x0, std::int32_t y0) {
    if (!(noise > 0.0f) || !std::isfinite(noise))
        return;
    const std::size_t w = std::max<std::size_t>(plane.width, 1);
    for (std::size_t i = 0; i < plane.size(); ++i) {
        float& v = plane.data[i];
        if (!(v > 0.0f))
            continue;
        const float u = dissolve_hash(x0 + std::int32_t(i % w), y0 + std::int32_t(i / w));
        v = std::clamp(v * (1.0f + noise * (2.0f * u - 1.0f)), 0.0f, 1.0f);
    }
}

EffectMask render_shadow_plane(const EffectMask& shape, const doc::Shadow& s, float global_angle,
                               bool inner, std::int32_t x0, std::int32_t y0) {
    const auto [dx, dy] = light_offset(s.use_global_light ? global_angle : s.angle, s.distance);
    EffectMask plane =
        inner ? shift_plane(inverted(shape), dx, dy, 1.0f) : shift_plane(shape, dx, dy, 0.0f);
    spread_and_blur(plane, s.spread, s.size);
    apply_contour(plane, s.contour);
    apply_effect_noise(plane, s.noise, x0, y0);
    if (inner)
        multiply_by_shape(plane, shape);
    return plane;
}

EffectMask render_glow_plane(const EffectMask& shape, const doc::Glow& g, bool inner,
                             std::int32_t x0, std::int32_t y0) {
    EffectMask plane;
    if (g.technique == doc::GlowTechnique::Softer) {
        plane = inner ? inverted(shape) : copied(shape);
        spread_and_blur(plane, g.spread, g.size);
    } else {
        const PlaneData field = inner ? inner_distance_field(shape, DistanceMethod::Exact)
                                      : outer_distance_field(shape, DistanceMethod::Exact);
        const float m = g.spread * g.size, l = std::max(g.size + 1.0f - m, 0.001f);
        plane = EffectMask{PlaneData(field.size()), shape.width, shape.height};
        for (std::size_t i = 0; i < field.size(); ++i) {
            const float w = field[i];
            plane.data[i] =
                w + 0.5f <= m ? 1.0f : 0.5f * std::clamp(1.0f - (w + 0.5f - m) / l, 0.0f, 1.0f);
        }
    }
    const std::optional<Lut> t = glow_range_table(g.contour, g.range);
    apply_lut(plane.data, t ? &*t : nullptr);
    if (inner && g.source == doc::GlowSource::Center)
        for (float& v : plane.data)
            v = 1.0f - v;
    apply_effect_noise(plane, g.noise, x0, y0);
    if (inner)
        multiply_by_shape(plane, shape);
    return plane;
}

EffectMask render_satin_plane(const EffectMask& shape, const doc::Satin& s) {
    const auto [dx, dy] = light_offset(s.angle, s.distance > 1.0f ? s.distance : 1.0f);
    EffectMask a = shift_plane(shape, dx, dy, 0.0f), b = shift_plane(shape, -dx, -dy, 0.0f);
    blur_mask(a, s.size);
    blur_mask(b, s.size);
    const std::size_t n = std::min(a.size(), b.size());
    EffectMask plane{PlaneData(shape.size(), 0.0f), shape.width, shape.height};
    for (std::size_t i = 0; i < n; ++i) {
        const float v = std::fabs(a.data[i] - b.data[i]);
        plane.data[i] = s.invert ? 1.0f - v : v;
    }
    if (!s.contour.is_linear()) {
        const std::optional<Lut> t = satin_contour_table(s.contour);
        apply_lut(plane.data, t ? &*t : nullptr);
    }
    multiply_by_shape(plane, shape);
    return plane;
}

std::vector<std::vector<EffectMask>> render_effect_planes(
    std::span<const doc::Effect* const> enabled, const EffectMask& shape, std::int32_t x0,
    std::int32_t y0, const doc::GlobalLight& light, Point reference, const EffectPatterns& patterns,
    std::vector<std::uint8_t>& bevel_regions) {
    using K = doc::EffectKind;
    std::vector<std::vector<EffectMask>> out(enabled.size());
    bevel_regions.resize(std::max(bevel_regions.size(), enabled.size()), 0);
    // Texture patterns are converted here, on the calling thread, which carries the render's
    // CMYK conversion; each effect then writes only its own entry, so they may run side by side.
    for (const doc::Effect* e : enabled)
        if (const auto* b = e->get<K::BevelEmboss>(); b && b->texture)
            patterns.get(b->texture->id, b->texture->name);
    tbb::parallel_for(std::size_t{0}, enabled.size(), [&](std::size_t k) {
        const doc::Effect& e = *enabled[k];
        switch (e.kind()) {
            case K::DropShadow:
            case K::InnerShadow:
                out[k].push_back(render_shadow_plane(shape, *e.shadow(), light.angle,
                                                     e.kind() == K::InnerShadow, x0, y0));
                break;
            case K::OuterGlow:
            case K::InnerGlow:
                out[k].push_back(
                    render_glow_plane(shape, *e.glow(), e.kind() == K::InnerGlow, x0, y0));
                break;
            case K::Satin:
                out[k].push_back(render_satin_plane(shape, *e.get<K::Satin>()));
                break;
            case K::BevelEmboss: {
                BevelPlanes b = render_bevel(*e.get<K::BevelEmboss>(), shape, x0, y0, light,
                                             reference, patterns);
                out[k].push_back(std::move(b.planes.highlight));
                out[k].push_back(std::move(b.planes.shadow));
                bevel_regions[k] = static_cast<std::uint8_t>(b.region);
                break;
            }
            default:
                break;
        }
    });
    return out;
}

}  // namespace velmora::compose
