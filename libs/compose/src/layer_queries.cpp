// Layer render queries: visibility walks, the layers that change what lies beneath them, the
// memory the effects stage needs, and the test that lets Cmyk documents composite ink by ink.

#include "velmora/compose/layer_queries.hpp"

#include <cmath>
#include <limits>

#include "velmora/compose/extents.hpp"
#include "velmora/compose/rgba_image.hpp"
#include "velmora/doc/layer.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::compose {

namespace {

using K = doc::EffectKind;

constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint64_t>::max();

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    return a > kMaxBytes - b ? kMaxBytes : a + b;
}

bool is_adjustment(const doc::Layer& layer) {
    return layer.content.adjustment() != nullptr;
}

// Modes that mix the channels of a colour, for layers and effects; groups leave PassThrough out.
bool mixes_channels(BlendMode m) {
    return m == BlendMode::DarkerColor || m == BlendMode::LighterColor || m == BlendMode::Hue ||
           m == BlendMode::Saturation || m == BlendMode::Color || m == BlendMode::Luminosity;
}

bool non_separable_mode(BlendMode m) {
    return m == BlendMode::PassThrough || mixes_channels(m);
}

bool is_cmyk(const raster::Surface& s) {
    return s.format().mode == ColorMode::Cmyk;
}

bool cache_missing_or_cmyk(const std::optional<raster::Surface>& cache) {
    return !cache || is_cmyk(*cache);
}

// An enabled effect item that can be drawn ink by ink.
bool effect_is_separable(const doc::Effect& e) {
    if (const auto* b = e.get<K::BevelEmboss>())
        return !non_separable_mode(b->highlight.blend) && !non_separable_mode(b->shadow.blend) &&
               !b->texture;
    if (e.kind() == K::PatternOverlay)
        return false;
    if (const auto* c = e.common(); c && non_separable_mode(c->blend))
        return false;
    if (const auto* g = e.glow(); g && g->paint.pattern())
        return false;
    if (const auto* s = e.get<K::Stroke>(); s && s->paint.pattern())
        return false;
    return true;
}

bool effects_separable(const doc::Layer& layer) {
    if (!layer.effects.any_enabled())
        return true;
    if (is_adjustment(layer))
        return false;
    for (const auto& e : layer.effects.items)
        if (e.enabled() && !effect_is_separable(e))
            return false;
    return true;
}

bool adjustment_separable(const doc::Adjustment& adj) {
    if (const auto* l = adj.get<doc::Adjustment::Levels>())
        return l->space == doc::AdjustmentSpace::Cmyk;
    if (const auto* c = adj.get<doc::Adjustment::Curves>())
        return c->space == doc::AdjustmentSpace::Cmyk;
    return adj.kind() == doc::Adjustment::Kind::Invert ||
           adj.kind() == doc::Adjustment::Kind::Posterize;
}

bool group_separable(std::size_t depth, const doc::Layer& layer, const doc::GroupContent& g) {
    if (g.artboard || mixes_channels(layer.blend) || depth + 1 > 64)
        return false;
    for (const auto& child : g.children)
        if (child.visible && !layer_is_channel_separable(depth + 1, child))
            return false;
    return true;
}

bool content_separable(const doc::Layer& layer) {
    const auto& c = layer.content;
    if (const auto* s = c.raster())
        return is_cmyk(*s);
    if (const auto* a = c.adjustment())
        return adjustment_separable(*a);
    if (const auto* f = c.fill()) {
        const bool cached = layer.fill_cache && layer.fill_cache->fill == *f;
        return cached ? is_cmyk(layer.fill_cache->surface) : f->pattern() == nullptr;
    }
    if (const auto* t = c.text())
        return cache_missing_or_cmyk(t->cache);
    if (const auto* s = c.smart())
        return cache_missing_or_cmyk(s->cache);
    if (const auto* s = c.shape())
        return !s->stroke && cache_missing_or_cmyk(s->cache);
    return false;
}

bool default_blend_if(const doc::Layer& layer) {
    for (const auto& [own, under] : layer.blend_if.ranges)
        if (!own.is_full() || !under.is_full())
            return false;
    return true;
}

}  // namespace

void collect_visible_layers(std::span<const doc::Layer> layers,
                            std::vector<const doc::Layer*>& out) {
    for (const auto& layer : layers) {
        if (!layer.visible)
            continue;
        out.push_back(&layer);
        if (const auto* kids = layer.children())
            collect_visible_layers(*kids, out);
    }
}

bool affects_layers_below(const doc::Layer& layer) {
    if (is_adjustment(layer))
        return !layer.clipped;
    const auto* kids = layer.children();
    if (!kids || layer.blend != BlendMode::PassThrough)
        return false;
    bool base_below = false;
    for (const auto& child : *kids) {
        if (is_adjustment(child) && child.clipped && !base_below)
            return true;
        if (affects_layers_below(child))
            return true;
        base_below = base_below || !child.clipped;
    }
    return false;
}

bool has_enabled_effect(EffectRun& run) {
    while (!run.empty()) {
        const doc::Effect& e = run.front();
        run = run.subspan(1);
        if (e.enabled())
            return true;
    }
    return false;
}

bool has_enabled_non_stroke_effect(EffectRun& run) {
    while (!run.empty()) {
        const doc::Effect& e = run.front();
        run = run.subspan(1);
        if (e.enabled() && e.kind() != K::Stroke)
            return true;
    }
    return false;
}

std::uint64_t effect_plane_count(const doc::Layer& layer) {
    std::uint64_t planes = 1;
    bool stroke = false, near = false, far = false;
    for (const auto& e : layer.effects.items) {
        if (!e.enabled())
            continue;
        switch (e.kind()) {
            case K::DropShadow:
            case K::InnerShadow:
            case K::OuterGlow:
            case K::InnerGlow:
            case K::Satin:
                planes += 1;
                break;
            case K::BevelEmboss:
                planes += 2;
                break;
            case K::Stroke: {
                stroke = true;
                const auto* s = e.get<K::Stroke>();
                const float reach = s->position == doc::StrokePosition::Outside  ? s->size
                                    : s->position == doc::StrokePosition::Center ? s->size / 2
                                                                                 : 0.0f;
                if (reach > 0.0f)
                    (reach < 20.0f ? near : far) = true;
                break;
            }
            default:
                break;
        }
    }
    if (!stroke)
        return planes;
    const std::uint64_t e = (near ? 1 : 0) + (far ? 1 : 0);
    planes += 1 + e;
    if (layer.content.shape() && !is_hard_edged_filled_shape(layer))
        planes += e;
    return planes;
}

std::uint64_t estimate_effect_render_memory(std::span<const doc::Layer> layers, const Rect& rect,
                                            std::size_t depth) {
    std::uint64_t total = 0;
    for (const auto& l : layers) {
        if (!l.visible)
            continue;
        if (effects_active(l)) {
            const std::int32_t m = effects_margin(l);
            const Rect grown = rect_grow(rect, m);
            const Rect r = rect_intersect(grown, rect_grow(effect_source_bounds(l, grown), m));
            if (!r.is_empty()) {
                const unsigned __int128 v =
                    static_cast<unsigned __int128>(pixel_count(r)) * effect_plane_count(l);
                total =
                    sat_add(total, v > 4611686018427387903ULL ? kMaxBytes
                                                              : static_cast<std::uint64_t>(v) * 4);
            }
        }
        if (const auto* kids = l.children(); kids && depth <= 63)
            total = sat_add(total, estimate_effect_render_memory(*kids, rect, depth + 1));
    }
    return total;
}

bool layer_is_channel_separable(std::size_t depth, const doc::Layer& layer) {
    bool ok = std::isfinite(layer.opacity) && std::isfinite(layer.fill_opacity) &&
              layer.excluded_channels == 0 && default_blend_if(layer) && effects_separable(layer);
    bool passing_group = false;
    if (const auto* g = layer.content.group()) {
        passing_group = group_separable(depth, layer, *g);
        ok = ok && passing_group;
    } else {
        ok = ok && content_separable(layer);
    }
    if (!passing_group && non_separable_mode(layer.blend))
        ok = false;
    if (!ok)
        return false;
    if (layer.effects.any_enabled() || layer.advanced.knockout != doc::Knockout::none)
        return transparent_outside_tiles_all(layer);
    return true;
}

}  // namespace velmora::compose
