// Layer extents: effect margins, render and style bounds, shape bounds and the emptiness test
// that lets the compositor skip a layer before any pixel work.
#include "velmora/compose/extents.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "composite_detail.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/doc/layer.hpp"
#include "velmora/raster/surface.hpp"
#include "velmora/vector/coverage_surface.hpp"
#include "velmora/vector/flatten.hpp"
#include "velmora/vector/shape_render.hpp"

namespace velmora::compose {

namespace {

std::int32_t sat(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int32_t to_i32(double v) {
    if (std::isnan(v))
        return 0;
    return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

Rect normalised(const Rect& r) {
    return r.is_empty() ? Rect{} : r;
}

float item_reach(const doc::Effect& e) {
    using K = doc::EffectKind;
    switch (e.kind()) {
        case K::DropShadow:
        case K::InnerShadow:
            return e.shadow()->distance + e.shadow()->size;
        case K::OuterGlow:
        case K::InnerGlow:
            return e.glow()->size;
        case K::Stroke:
            return e.get<K::Stroke>()->size;
        case K::Satin: {
            const auto* s = e.get<K::Satin>();
            return std::max(s->distance, 1.0f) + s->size;
        }
        case K::BevelEmboss: {
            const auto* b = e.get<K::BevelEmboss>();
            return b->size + b->soften;
        }
        case K::ColorOverlay:
        case K::GradientOverlay:
        case K::PatternOverlay:
            return 0.0f;
    }
    return 0.0f;
}

bool item_plain(const doc::Effect& e) {
    using K = doc::EffectKind;
    if (const auto* c = e.common(); c && c->blend == BlendMode::Dissolve)
        return false;
    switch (e.kind()) {
        case K::DropShadow:
        case K::InnerShadow:
            return !(e.shadow()->noise > 0.0f);
        case K::OuterGlow:
        case K::InnerGlow:
            return e.glow()->technique == doc::GlowTechnique::Softer && !(e.glow()->noise > 0.0f);
        case K::Stroke:
            return e.get<K::Stroke>()->paint.gradient() == nullptr;
        case K::BevelEmboss: {
            const auto* b = e.get<K::BevelEmboss>();
            return b->highlight.blend != BlendMode::Dissolve &&
                   b->shadow.blend != BlendMode::Dissolve &&
                   b->technique == doc::BevelTechnique::Smooth;
        }
        case K::ColorOverlay:
        case K::GradientOverlay:
        case K::PatternOverlay:
        case K::Satin:
            return true;
    }
    return true;
}

bool default_alpha_clear(const raster::Surface& s) {
    if (!s.format().alpha)
        return false;
    const auto def = s.default_pixel_f32();
    return !def.empty() && def.back() <= 0.0f;
}

Rect surface_content_bounds(const doc::Layer& layer) {
    const auto* s = detail::pixel_surface(layer);
    return s ? s->content_bounds() : Rect{};
}

bool is_group_without_artboard(const doc::Layer& l) {
    const auto* g = l.content.group();
    return g && !g->artboard;
}

}  // namespace

Rect rect_union(const Rect& a, const Rect& b) {
    if (a.is_empty())
        return normalised(b);
    if (b.is_empty())
        return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

Rect rect_intersect(const Rect& a, const Rect& b) {
    return normalised(
        {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)});
}

Rect rect_grow(const Rect& r, std::int32_t by) {
    return {sat(std::int64_t{r.x0} - by), sat(std::int64_t{r.y0} - by),
            sat(std::int64_t{r.x1} + by), sat(std::int64_t{r.y1} + by)};
}

bool rects_overlap(const Rect& a, const Rect& b) {
    return !rect_intersect(a, b).is_empty();
}

bool effects_active(const doc::Layer& layer) {
    return layer.effects.any_enabled();
}

std::int32_t effects_margin(const doc::Layer& layer) {
    float m = 0.0f;
    for (const auto& e : layer.effects.items) {
        if (!e.enabled())
            continue;
        const float r = item_reach(e);
        if (std::isfinite(r))
            m = std::max(m, r);
    }
    return static_cast<std::int32_t>(std::ceil(std::clamp(m, 0.0f, 512.0f))) + 2;
}

bool effects_all_plain(const doc::Effects& effects) {
    return std::all_of(effects.items.begin(), effects.items.end(),
                       [](const doc::Effect& e) { return !e.enabled() || item_plain(e); });
}

std::optional<Rect> shape_paint_bounds(const doc::ShapeContent& shape) {
    const auto* st = shape.stroke ? &*shape.stroke : nullptr;
    const bool stroke_paints = st && st->width > 0.0f && st->opacity > 0.0f;
    if (!shape.fill && !stroke_paints)
        return std::nullopt;
    const auto b = shape.path.bounds();
    if (!b)
        return std::nullopt;
    const std::int64_t s = st && st->opacity > 0.0f ? to_i32(std::ceil(double{st->width})) : 0;
    const Rect base{sat(to_i32(std::floor((*b)[0])) - s), sat(to_i32(std::floor((*b)[1])) - s),
                    sat(to_i32(std::ceil((*b)[2])) + s), sat(to_i32(std::ceil((*b)[3])) + s)};
    if (base.is_empty())
        return std::nullopt;
    if (!shape.fill)
        return base;
    if (std::isfinite(shape.density) && shape.density < 1.0f)
        return kUnboundedRect;
    if (std::isfinite(shape.feather) && shape.feather > 0.0f) {
        const auto f = to_i32(std::ceil(3.0 * std::min(double{shape.feather}, 1000.0)));
        Rect grown = rect_grow({to_i32(std::floor((*b)[0])), to_i32(std::floor((*b)[1])),
                                to_i32(std::ceil((*b)[2])), to_i32(std::ceil((*b)[3]))},
                               2);
        if (grown.is_empty())
            return base;
        return rect_union(base, rect_grow(grown, sat(std::int64_t{f} + 2)));
    }
    return base;
}

namespace {

// Doubling strip search from one edge: `strip(offset, size)` gives the k-th strip, `found`
// probes it and reports the content edge; none when the strips run out.
template <class Strip, class Probe>
std::optional<std::int32_t> search_edge(std::int64_t span, Strip strip, Probe probe) {
    std::int64_t done = 0, size = 1;
    while (done < span) {
        const std::int64_t n = std::min(size, span - done);
        if (const auto edge = probe(strip(done, n)))
            return edge;
        done += n;
        size = std::min<std::int64_t>(size * 2, std::int64_t{1} << 31);
    }
    return std::nullopt;
}

}  // namespace

std::optional<Rect> probe_painted_bounds(const doc::ShapeContent& shape, const PixelFormat& format,
                                         const Rect& rect) {
    doc::Path path = shape.path;
    path.inverted = false;
    const vector::ShapeSource src{&path, shape.fill ? &*shape.fill : nullptr,
                                  shape.stroke ? &*shape.stroke : nullptr, 1.0f, 0.0f};
    const auto render = vector::prepare_shape_render(src, vector::kFillTolerance, rect, rect);
    if (!render.bounds)
        return std::nullopt;
    const Rect b = rect_intersect(*render.bounds, rect);
    if (b.is_empty())
        return std::nullopt;
    auto content = [&](const Rect& strip) -> std::optional<Rect> {
        const Rect cb = vector::render_shape_surface(render, format, strip).content_bounds();
        const Rect hit = rect_intersect(cb, strip);
        return hit.is_empty() ? std::nullopt : std::optional<Rect>(hit);
    };
    auto i32 = [](std::int64_t v) { return static_cast<std::int32_t>(v); };
    const auto top = search_edge(
        std::int64_t{b.y1} - b.y0,
        [&](auto o, auto n) {
            return Rect{b.x0, i32(b.y0 + o), b.x1, i32(b.y0 + o + n)};
        },
        [&](const Rect& s) {
            auto c = content(s);
            return c ? std::optional<std::int32_t>(c->y0) : std::nullopt;
        });
    if (!top)
        return std::nullopt;
    const auto bottom = search_edge(
        std::int64_t{b.y1} - *top,
        [&](auto o, auto n) {
            return Rect{b.x0, i32(b.y1 - o - n), b.x1, i32(b.y1 - o)};
        },
        [&](const Rect& s) {
            auto c = content(s);
            return c ? std::optional<std::int32_t>(c->y1) : std::nullopt;
        });
    const std::int32_t y1 = bottom.value_or(*top + 1);
    const auto left = search_edge(
        std::int64_t{b.x1} - b.x0,
        [&](auto o, auto n) {
            return Rect{i32(b.x0 + o), *top, i32(b.x0 + o + n), y1};
        },
        [&](const Rect& s) {
            auto c = content(s);
            return c ? std::optional<std::int32_t>(c->x0) : std::nullopt;
        });
    const std::int32_t x0 = left.value_or(b.x1);
    const auto right = search_edge(
        std::int64_t{b.x1} - x0,
        [&](auto o, auto n) {
            return Rect{i32(b.x1 - o - n), *top, i32(b.x1 - o), y1};
        },
        [&](const Rect& s) {
            auto c = content(s);
            return c ? std::optional<std::int32_t>(c->x1) : std::nullopt;
        });
    if (!right)
        return std::nullopt;
    return Rect{x0, *top, *right, y1};
}

std::optional<Rect> shape_path_pixel_bounds(const doc::Layer& layer) {
    const auto* s = layer.content.shape();
    if (!s)
        return std::nullopt;
    const auto b = s->path.bounds();
    if (!b)
        return std::nullopt;
    const Rect r{to_i32(std::floor((*b)[0])), to_i32(std::floor((*b)[1])),
                 to_i32(std::floor((*b)[2])), to_i32(std::floor((*b)[3]))};
    return r.is_empty() ? std::nullopt : std::optional<Rect>(r);
}

bool is_hard_edged_filled_shape(const doc::Layer& layer) {
    const auto* s = layer.content.shape();
    if (!s || !s->fill || !s->path.has_knots() || s->path.inverted)
        return false;
    if (s->stroke && s->stroke->width > 0.0f && s->stroke->align != doc::StrokeAlign::Inside)
        return false;
    if (std::isfinite(s->density) && s->density < 1.0f)
        return false;
    return !(std::isfinite(s->feather) && s->feather > 0.0f);
}

Rect frame_stroke_bounds(const doc::Layer& layer, const Rect& rect) {
    const auto* g = layer.content.group();
    if (!g || !g->frame_stroke || !(g->frame_stroke->width > 0.0f) ||
        !(g->frame_stroke->opacity > 0.0f) || !layer.vector_mask || !layer.vector_mask->enabled ||
        !layer.vector_mask->path.has_knots())
        return {};
    const vector::ShapeSource src{&layer.vector_mask->path, nullptr, &*g->frame_stroke, 1.0f, 0.0f};
    const auto render = vector::prepare_shape_render(src, vector::kFillTolerance, rect, rect);
    return render.bounds ? rect_intersect(*render.bounds, rect) : Rect{};
}

Rect render_bounds(const doc::Layer& layer, const Rect& rect) {
    if (!layer.advanced.transparency_shapes &&
        (layer.advanced.knockout != doc::Knockout::none || effects_active(layer)))
        return rect;
    const auto& c = layer.content;
    if (const auto* g = c.group()) {
        if (g->artboard)
            return g->artboard->rect;
        Rect r = frame_stroke_bounds(layer, rect);
        for (const auto& child : g->children)
            if (child.visible)
                r = rect_union(r, render_bounds(child, rect));
        return r;
    }
    if (c.fill())
        return rect;
    if (c.adjustment())
        return {};
    if (const auto* s = c.shape()) {
        const auto pb = shape_paint_bounds(*s);
        const Rect sb = pb ? rect_intersect(*pb, rect) : Rect{};
        Rect r = rect_union(sb, s->cache ? s->cache->content_bounds() : Rect{});
        if (is_hard_edged_filled_shape(layer) && effects_active(layer))
            if (const auto p = shape_path_pixel_bounds(layer))
                r = rect_union(r, *p);
        return r;
    }
    return surface_content_bounds(layer);
}

bool transparent_outside_tiles(const doc::Layer& layer) {
    if (const auto* g = layer.content.group())
        return std::all_of(g->children.begin(), g->children.end(), [](const doc::Layer& l) {
            return !l.visible || transparent_outside_tiles(l);
        });
    if (const auto* s = detail::pixel_surface(layer))
        return default_alpha_clear(*s);
    return true;
}

bool transparent_outside_tiles_all(const doc::Layer& layer) {
    if (const auto* g = layer.content.group())
        return std::all_of(g->children.begin(), g->children.end(),
                           [](const doc::Layer& l) { return transparent_outside_tiles_all(l); });
    if (const auto* s = detail::pixel_surface(layer))
        return default_alpha_clear(*s);
    return true;
}

std::optional<Rect> style_bounds(const doc::Layer& layer, const Rect& rect) {
    if (!transparent_outside_tiles(layer))
        return std::nullopt;
    Rect r;
    if (is_group_without_artboard(layer)) {
        r = frame_stroke_bounds(layer, rect);
        for (const auto& child : *layer.children()) {
            if (!child.visible)
                continue;
            const auto cb = style_bounds(child, rect);
            if (!cb)
                return std::nullopt;
            r = rect_union(r, *cb);
        }
    } else if (!layer.content.adjustment()) {
        r = render_bounds(layer, rect);
    }
    if (r.is_empty())
        return Rect{};
    return rect_intersect(rect_grow(r, effects_active(layer) ? effects_margin(layer) : 0), rect);
}

Rect effect_source_bounds(const doc::Layer& layer, const Rect& rect) {
    if (!is_group_without_artboard(layer))
        return render_bounds(layer, rect);
    if (!layer.advanced.transparency_shapes &&
        (layer.advanced.knockout != doc::Knockout::none || effects_active(layer)))
        return render_bounds(layer, rect);
    Rect r = frame_stroke_bounds(layer, rect);
    for (const auto& child : *layer.children()) {
        if (!child.visible)
            continue;
        Rect cb = effect_source_bounds(child, rect);
        if (effects_active(child) && !cb.is_empty())
            cb = rect_grow(cb, effects_margin(child));
        r = rect_union(r, cb);
    }
    return r;
}

std::optional<Rect> stroke_only_source_bounds(const doc::Layer& layer) {
    const auto& a = layer.advanced;
    if (a.transparency_shapes || a.knockout != doc::Knockout::none || a.blend_interior ||
        layer.clipped || layer.blend_if.limits())
        return std::nullopt;
    if ((layer.mask && layer.mask->enabled) || (layer.vector_mask && layer.vector_mask->enabled))
        return std::nullopt;
    const auto kind = layer.content.kind();
    if (kind != doc::ContentKind::Raster && kind != doc::ContentKind::Text &&
        kind != doc::ContentKind::Shape && kind != doc::ContentKind::Smart)
        return std::nullopt;
    if (!transparent_outside_tiles(layer) || !effects_all_plain(layer.effects) ||
        !effects_active(layer))
        return std::nullopt;
    if (EffectRun run{layer.effects.items}; has_enabled_non_stroke_effect(run))
        return std::nullopt;
    Rect r = surface_content_bounds(layer);
    if (is_hard_edged_filled_shape(layer))
        if (const auto p = shape_path_pixel_bounds(layer))
            r = rect_union(r, *p);
    return r;
}

bool is_empty_in(const doc::Layer& layer, const Rect& rect) {
    if (effects_active(layer)) {
        const auto so = stroke_only_source_bounds(layer);
        const Rect b = so ? *so : effect_source_bounds(layer, kUnboundedRect);
        if (!transparent_outside_tiles(layer))
            return false;
        return !rects_overlap(rect_grow(b, effects_margin(layer)), rect);
    }
    const auto& c = layer.content;
    if (c.group() || c.adjustment() || c.fill())
        return false;
    const auto* s = detail::pixel_surface(layer);
    if (!s)
        return true;
    if (s->has_tile_in(rect))
        return false;
    return default_alpha_clear(*s);
}

// ---- Change tracking ----------------------------------------------------------------------------

namespace {

bool is_adjustment(const doc::Layer& l) {
    return l.content.adjustment() != nullptr;
}

bool follows_bounds(const doc::Effect& e, bool has_reference) {
    using K = doc::EffectKind;
    if (!e.enabled())
        return false;
    if (e.kind() == K::GradientOverlay)
        return true;
    if (e.kind() == K::Stroke) {
        const auto& paint = e.get<K::Stroke>()->paint;
        return paint.gradient() || (!has_reference && paint.pattern());
    }
    if (has_reference)
        return false;
    if (e.kind() == K::OuterGlow || e.kind() == K::InnerGlow)
        return e.glow()->paint.pattern() != nullptr;
    if (e.kind() == K::PatternOverlay)
        return e.get<K::PatternOverlay>()->link;
    if (e.kind() == K::BevelEmboss) {
        const auto& tex = e.get<K::BevelEmboss>()->texture;
        return tex && tex->link;
    }
    return false;
}

Rect canvas_of(const doc::Doc& d) {
    auto side = [](std::uint32_t v) {
        return static_cast<std::int32_t>(std::min<std::uint32_t>(v, 2147483647u));
    };
    return {0, 0, side(d.size.width), side(d.size.height)};
}

}  // namespace

bool effects_follow_bounds(const doc::Layer& layer) {
    if (!effects_active(layer))
        return false;
    const bool reference = layer.effects.reference.has_value();
    return std::any_of(layer.effects.items.begin(), layer.effects.items.end(),
                       [&](const doc::Effect& e) { return follows_bounds(e, reference); });
}

Rect change_bounds(const doc::Layer& layer, const Rect& rect) {
    if (const auto p = shape_path_pixel_bounds(layer))
        return *p;
    return render_bounds(layer, rect);
}

std::optional<Rect> own_style_bounds(const doc::Layer& layer, const Rect& rect) {
    if (is_adjustment(layer) || affects_layers_below(layer))
        return std::nullopt;
    return style_bounds(layer, rect);
}

std::optional<Rect> layer_change_reach(std::span<const doc::Layer> layers, std::size_t index,
                                       std::optional<ParentList> parent, const Rect& rect) {
    if (index >= layers.size())
        return std::nullopt;
    const doc::Layer& layer = layers[index];
    if (!is_adjustment(layer)) {
        if (affects_layers_below(layer))
            return std::nullopt;
        return style_bounds(layer, rect);
    }
    if (!layer.clipped || index == 0)
        return std::nullopt;
    std::size_t b = index;
    while (b > 0 && layers[b - 1].clipped)
        --b;
    if (b == 0)
        return std::nullopt;  // every layer below is clipped
    const doc::Layer& base = layers[b - 1];
    if (is_adjustment(base))
        return std::nullopt;
    if (parent && parent->index < parent->layers.size()) {
        const doc::Layer& group = parent->layers[parent->index];
        const bool above_clipped =
            parent->index + 1 < parent->layers.size() && parent->layers[parent->index + 1].clipped;
        if (group.is_group() && group.blend == BlendMode::PassThrough && !group.clipped &&
            above_clipped)
            return own_style_bounds(group, rect);
    }
    return own_style_bounds(base, rect);
}

Rect effect_update_bounds(const doc::Doc& old_doc, const doc::Doc& new_doc) {
    const Rect old_canvas = canvas_of(old_doc), new_canvas = canvas_of(new_doc);
    Rect out;
    auto reach = [](const doc::Layer& l, const Rect& canvas) {
        if (is_adjustment(l) || affects_layers_below(l))
            return canvas;
        const auto sb = style_bounds(l, canvas);
        return sb ? rect_intersect(*sb, canvas) : canvas;
    };
    for (const auto& flat : new_doc.flat_layers()) {
        const doc::Layer& now = *flat.layer;
        if (!now.visible || !effects_follow_bounds(now))
            continue;
        const doc::Layer* before = doc::find_layer_by_id(old_doc.layers, now.id);
        if (!before)
            continue;
        if (change_bounds(*before, old_canvas) == change_bounds(now, new_canvas))
            continue;
        out = rect_union(out, reach(*before, old_canvas));
        out = rect_union(out, reach(now, new_canvas));
    }
    return out;
}

}  // namespace velmora::compose
