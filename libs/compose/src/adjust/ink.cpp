// Ink form of CMYK layers: colours, surfaces (tile batches converted on the pool, written in
// order), Cmyk-space tone adjustments, fills and effect colours.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "velmora/color/color.hpp"
#include "velmora/compose/adjust_ink.hpp"
#include "velmora/compose/rgba_image.hpp"
#include "velmora/doc/adjustment.hpp"
#include "velmora/doc/effects.hpp"
#include "velmora/doc/layer.hpp"

namespace velmora::compose {

namespace {

/// Batches hold at most this many pixels beyond their first tile (128 full tiles).
constexpr std::uint64_t kBatchPixels = 8388607;

std::array<float, 3> ink_values(const float* v, std::size_t count, const InkTriple& inks) {
    std::array<float, 3> out{};
    for (int k = 0; k < 3; ++k) {
        const std::size_t i = inks[k];
        const float x = i < 4 && i < count && std::isfinite(v[i]) ? v[i] : 0.0f;
        out[k] = i > 3 ? 1.0f : 1.0f - x;
    }
    return out;
}

void convert_paint(doc::FxPaint& p, const InkTriple& inks) {
    if (auto* c = std::get_if<Color>(&p.value))
        *c = ink_color(*c, inks);
    else if (auto* g = std::get_if<doc::Gradient>(&p.value))
        for (auto& s : g->stops)
            s.color = ink_color(s.color, inks);
}

void effect_to_ink(doc::Effect& e, const InkTriple& inks) {
    using K = doc::EffectKind;
    if (doc::Shadow* s = e.shadow())
        s->color = ink_color(s->color, inks);
    else if (doc::Glow* g = e.glow())
        convert_paint(g->paint, inks);
    else if (auto* st = e.get<K::Stroke>())
        convert_paint(st->paint, inks);
    else if (auto* co = e.get<K::ColorOverlay>())
        co->color = ink_color(co->color, inks);
    else if (auto* go = e.get<K::GradientOverlay>())
        for (auto& s : go->gradient.stops)
            s.color = ink_color(s.color, inks);
    else if (auto* sa = e.get<K::Satin>())
        sa->color = ink_color(sa->color, inks);
    else if (auto* b = e.get<K::BevelEmboss>()) {
        b->highlight_color = ink_color(b->highlight_color, inks);
        b->shadow_color = ink_color(b->shadow_color, inks);
    }
}

void surface_in_place(raster::Surface& s, const InkTriple& inks) {
    s = surface_to_ink_rgb(s, inks);
}

}  // namespace

Color ink_color(const Color& c, const InkTriple& inks) {
    const Color cmyk = color::convert_to(c, ColorMode::Cmyk);
    const auto v = ink_values(cmyk.c.data(), 4, inks);
    return Color{ColorMode::Rgb, {v[0], v[1], v[2], 0.0f}, c.alpha};
}

raster::Surface surface_to_ink_rgb(const raster::Surface& s, const InkTriple& inks) {
    const PixelFormat& f = s.format();
    if (f.mode != ColorMode::Cmyk)
        return s;
    const PixelFormat to{ColorMode::Rgb, f.sample, f.alpha};
    const std::vector<float> old_def = s.default_pixel_f32();
    const auto def3 = ink_values(old_def.data(), 4, inks);
    std::vector<float> new_def(def3.begin(), def3.end());
    if (f.alpha)
        new_def.push_back(old_def.back());
    raster::Surface out = raster::Surface::new_filled(to, new_def);
    std::vector<Rect> rects;
    for (const auto& [key, tile] : s.tiles()) {
        const auto sat = [](std::int64_t v) {
            return std::int32_t(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
        };
        rects.push_back({sat(std::int64_t(key.tx) * 256), sat(std::int64_t(key.ty) * 256),
                         sat(std::int64_t(key.tx) * 256 + 256),
                         sat(std::int64_t(key.ty) * 256 + 256)});
    }
    const std::size_t in_n = std::size_t(f.samples_per_pixel()), out_n = f.alpha ? 4 : 3;
    std::size_t b0 = 0;
    while (b0 < rects.size()) {
        std::size_t b1 = b0 + 1;
        std::uint64_t total = pixel_count(rects[b0]);
        while (b1 < rects.size() && total <= kBatchPixels)
            total += pixel_count(rects[b1++]);
        std::vector<std::vector<float>> outs(b1 - b0);
        tbb::parallel_for(b0, b1, [&](std::size_t t) {
            const std::vector<float> px = s.read_region(rects[t]);
            std::vector<float>& o = outs[t - b0];
            o.resize(px.size() / in_n * out_n);
            for (std::size_t i = 0; i < px.size() / in_n; ++i) {
                const float* p = &px[i * in_n];
                const auto v = ink_values(p, 4, inks);
                float* q = &o[i * out_n];
                std::copy(v.begin(), v.end(), q);
                if (!f.alpha)
                    continue;
                q[3] = p[4];
                // A transparent pixel that differs from the old default stays distinct.
                if (p[4] == 0.0f && !std::equal(p, p + in_n, old_def.begin()) &&
                    std::equal(q, q + out_n, new_def.begin()))
                    q[0] = q[0] > 0.5f ? 0.0f : 1.0f;
            }
        });
        for (std::size_t t = b0; t < b1; ++t)
            out.write_region(rects[t], outs[t - b0]);
        b0 = b1;
    }
    return out;
}

void adjustment_to_ink_rgb(doc::Adjustment& adj, const InkTriple& inks) {
    if (auto* c = adj.get<doc::Adjustment::Curves>(); c && c->space == doc::AdjustmentSpace::Cmyk) {
        std::array<doc::CurvePoints, 3> next;
        for (int k = 0; k < 3; ++k)
            next[k] = inks[k] < 3    ? c->per_channel[inks[k]]
                      : inks[k] == 3 ? c->black
                                     : doc::CurvePoints{};
        c->per_channel = std::move(next);
        c->black.clear();
        c->space = doc::AdjustmentSpace::Rgb;
    } else if (auto* l = adj.get<doc::Adjustment::Levels>();
               l && l->space == doc::AdjustmentSpace::Cmyk) {
        std::array<doc::LevelsChannel, 3> next;
        for (int k = 0; k < 3; ++k)
            next[k] = inks[k] < 3    ? l->per_channel[inks[k]]
                      : inks[k] == 3 ? l->black
                                     : doc::LevelsChannel{};
        l->per_channel = next;
        l->black = doc::LevelsChannel{};
        l->space = doc::AdjustmentSpace::Rgb;
    }
}

void fill_to_ink_rgb(doc::Fill& fill, const InkTriple& inks) {
    if (const Color* c = fill.solid())
        fill = doc::Fill(ink_color(*c, inks));
    else if (doc::GradientFill* g = fill.gradient())
        for (auto& s : g->stops)
            s.color = ink_color(s.color, inks);
}

void layer_to_ink_rgb(doc::Layer& layer, const InkTriple& inks, SampleFormat depth,
                      const Rect& rect) {
    if (!layer.visible)
        return;
    doc::Content& c = layer.content;
    if (auto* g = c.group()) {
        for (doc::Layer& child : g->children)
            layer_to_ink_rgb(child, inks, depth, rect);
    } else if (doc::Adjustment* a = c.adjustment()) {
        adjustment_to_ink_rgb(*a, inks);
    } else if (doc::Fill* f = c.fill()) {
        if (layer.fill_cache && layer.fill_cache->fill == *f) {
            surface_in_place(layer.fill_cache->surface, inks);
            fill_to_ink_rgb(layer.fill_cache->fill, inks);
        }
        fill_to_ink_rgb(*f, inks);
    } else if (raster::Surface* s = c.raster()) {
        surface_in_place(*s, inks);
    } else if (auto* t = c.text(); t && t->cache) {
        surface_in_place(*t->cache, inks);
    } else if (auto* sh = c.shape(); sh && sh->cache) {
        surface_in_place(*sh->cache, inks);
    } else if (auto* sm = c.smart(); sm && sm->cache) {
        surface_in_place(*sm->cache, inks);
    }
    for (doc::Effect& e : layer.effects.items)
        effect_to_ink(e, inks);
}

}  // namespace velmora::compose
