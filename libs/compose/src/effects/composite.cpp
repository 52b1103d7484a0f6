// The effects composite: shadows and outer glows below the layer, the layer's pixels held at
// full shape strength while its interior effects paint over them, strokes and bevels, then the
// merge with the layer's blend mode and the write-back into the backdrop with its opacity.
#include <algorithm>
#include <cmath>

#include "composite_fx.hpp"
#include "paint_kernel.hpp"
#include "pixel_loop.hpp"
#include "stroke_reach.hpp"
#include "velmora/color/color.hpp"
#include "velmora/doc/effects.hpp"

namespace velmora::compose {

using fx::CompositeContext;

PlaneData crop_plane_to_region(std::span<const float> plane, const Rect& from, const Rect& to,
                               float fill) {
    const std::size_t tw = to.is_empty() ? 0 : std::size_t(to.width());
    const std::size_t th = to.is_empty() ? 0 : std::size_t(to.height());
    PlaneData out(tw * th, fill);
    if (from.is_empty() || tw == 0)
        return out;
    const std::size_t fw = std::size_t(from.width());
    const std::int32_t x0 = std::max(from.x0, to.x0), x1 = std::min(from.x1, to.x1);
    const std::int32_t y0 = std::max(from.y0, to.y0), y1 = std::min(from.y1, to.y1);
    for (std::int32_t y = y0; y < y1 && x0 < x1; ++y) {
        const std::size_t src = std::size_t(y - from.y0) * fw + std::size_t(x0 - from.x0);
        const std::size_t dst = std::size_t(y - to.y0) * tw + std::size_t(x0 - to.x0);
        const std::size_t len = std::size_t(x1 - x0);
        if (src + len > plane.size())
            break;
        std::copy_n(plane.begin() + std::ptrdiff_t(src), len, out.begin() + std::ptrdiff_t(dst));
    }
    return out;
}

PlaneData divide_by_coverage(std::span<const float> plane, std::span<const float> cover) {
    PlaneData out(std::min(plane.size(), cover.size()));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = cover[i] > kCoverThreshold ? std::min(plane[i] / cover[i], 1.0f) : 0.0f;
    return out;
}

bool needs_early_content_blend(const doc::Layer& layer) {
    using K = doc::EffectKind;
    if (layer.advanced.blend_interior || layer.blend == BlendMode::PassThrough ||
        layer.blend == BlendMode::Dissolve)
        return false;
    if (layer.blend != BlendMode::Normal)
        return true;
    for (const doc::Effect& e : layer.effects.items) {
        if (!e.enabled())
            continue;
        switch (e.kind()) {
            case K::InnerShadow:
            case K::Satin:
            case K::InnerGlow:
            case K::ColorOverlay:
            case K::GradientOverlay:
            case K::PatternOverlay:
                if (e.common()->blend != BlendMode::Normal)
                    return true;
                break;
            case K::Stroke: {
                const auto* s = e.get<K::Stroke>();
                if (fx::inward_width(*s) && s->common.blend != BlendMode::Normal)
                    return true;
                break;
            }
            case K::BevelEmboss: {
                const auto* b = e.get<K::BevelEmboss>();
                if ((b->style == doc::BevelStyle::InnerBevel ||
                     b->style == doc::BevelStyle::StrokeEmboss) &&
                    (b->highlight.blend != BlendMode::Normal ||
                     b->shadow.blend != BlendMode::Normal))
                    return true;
                break;
            }
            default:
                break;
        }
    }
    return false;
}

namespace {

Rgb rgb_of(const Color& c) {
    const auto v = color::to_rgb(c);
    return {v[0], v[1], v[2]};
}

std::size_t row_width(const Rect& r) {
    return std::max<std::size_t>(r.is_empty() ? 0 : std::size_t(r.width()), 1);
}

/// The overlay's factor at pixel i: 1 without an overlay or factor plane, or past its end.
float factor_at(const ShapeStrokeOverlay* o, std::size_t i) {
    return o && o->factor && i < o->factor->size() ? (*o->factor)[i] : 1.0f;
}

fx::PlaneBuf coverage_plane(const CompositeContext& ctx, const RgbaImage& content,
                            const ShapeStrokeOverlay* overlay) {
    const fx::PlaneView shape = ctx.crop(ctx.prepared.shape.data, 0.0f);
    fx::PlaneBuf c(ctx.count());
    const bool from_alpha = ctx.layer.advanced.transparency_shapes;
    const bool path_shape = ctx.prepared.path_shape;
    fx::for_each_pixel_index(c.size(), row_width(ctx.region), [&](std::size_t i) {
        if (!from_alpha) {
            c[i] = shape.data[i];
            return;
        }
        float a = i < content.pixels.size() ? content.pixels[i][3] : 0.0f;
        if (overlay && i < overlay->stroke.pixels.size()) {
            const float s = overlay->stroke.pixels[i][3];
            a = (a + (1.0f - a) * s) * factor_at(overlay, i);
        }
        c[i] = path_shape ? (std::isnan(a) ? shape.data[i] : std::max(shape.data[i], a)) : a;
    });
    return c;
}

/// `plane` x `factor(i)` into a new buffer, on the pool.
template <class F>
fx::PlaneBuf scaled(const CompositeContext& ctx, std::span<const float> plane, F&& factor) {
    fx::PlaneBuf out(plane.size());
    fx::for_each_pixel_index(out.size(), row_width(ctx.region),
                             [&](std::size_t j) { out[j] = plane[j] * factor(j); });
    return out;
}

/// Enabled effects of one kind, last to first.
template <class F>
void each_of_kind(const CompositeContext& ctx, doc::EffectKind kind, F&& f) {
    for (std::size_t k = ctx.enabled.size(); k-- > 0;)
        if (ctx.enabled[k]->kind() == kind)
            f(k, *ctx.enabled[k]);
}

void paint_below_layer(CompositeContext& ctx) {
    using K = doc::EffectKind;
    const float fill = std::clamp(ctx.layer.fill_opacity, 0.0f, 1.0f);
    const BlendMode lb = ctx.layer.blend;
    const float k =
        (lb == BlendMode::PassThrough || lb == BlendMode::Normal || lb == BlendMode::Dissolve)
            ? 1.0f - fill
            : 1.0f;
    each_of_kind(ctx, K::DropShadow, [&](std::size_t i, const doc::Effect& e) {
        const doc::Shadow& s = *e.shadow();
        const fx::PlaneView plane = ctx.crop(ctx.prepared.planes[i][0].data, 0.0f);
        const Rgb color = rgb_of(s.color);
        const std::size_t n = std::min(plane.data.size(), ctx.count());
        if (!s.knocks_out)
            fx::paint_color_by(
                ctx.below, n, [&](std::size_t j) { return plane.data[j]; }, color, s.common.blend,
                s.common.opacity);
        else
            fx::paint_color_by(
                ctx.below, n,
                [&](std::size_t j) { return plane.data[j] * (1.0f - ctx.coverage[j] * k); }, color,
                s.common.blend, s.common.opacity);
    });
    each_of_kind(ctx, K::OuterGlow, [&](std::size_t i, const doc::Effect& e) {
        const doc::Glow& g = *e.glow();
        const fx::PlaneView plane = ctx.crop(ctx.prepared.planes[i][0].data, 0.0f);
        auto factor = [&](std::size_t j) { return 1.0f - ctx.coverage[j] * (1.0f - fill); };
        if (const Color* c = g.paint.color()) {  // a colour glow paints the product directly
            fx::paint_color_by(
                ctx.below, std::min(plane.data.size(), ctx.count()),
                [&](std::size_t j) { return plane.data[j] * factor(j); }, rgb_of(*c),
                g.common.blend, g.common.opacity);
            return;
        }
        const auto mask = scaled(ctx, plane.data, factor);
        paint_glow(ctx.below, mask, g, ctx.render_bounds, ctx.reference, ctx.patterns);
    });
}

void paint_overlays(CompositeContext& ctx) {
    using K = doc::EffectKind;
    fx::PlaneBuf interior(ctx.count());
    fx::for_each_pixel_index(interior.size(), row_width(ctx.region), [&](std::size_t i) {
        interior[i] = ctx.coverage[i] > kCoverThreshold ? 1.0f : 0.0f;
    });
    each_of_kind(ctx, K::PatternOverlay, [&](std::size_t, const doc::Effect& e) {
        const doc::PatternOverlay& p = *e.get<K::PatternOverlay>();
        PatternTransform t;
        t.origin_x = double(p.phase[0]) + (p.link ? ctx.reference.x : 0.0);
        t.origin_y = double(p.phase[1]) + (p.link ? ctx.reference.y : 0.0);
        const double a = double(p.angle) * 0.017453292519943295;
        t.cos = std::cos(a);
        t.sin = std::sin(a);
        t.e = pattern_inverse_scale(p.scale);
        paint_pattern_through_mask(ctx.layer_acc, interior, ctx.patterns, p.id, p.name, t,
                                   p.common.blend, p.common.opacity);
    });
    each_of_kind(ctx, K::GradientOverlay, [&](std::size_t, const doc::Effect& e) {
        const doc::GradientOverlay& g = *e.get<K::GradientOverlay>();
        paint_fx_through_mask(ctx.layer_acc, interior, doc::FxPaint{g.gradient}, ctx.render_bounds,
                              ctx.reference, g.common.blend, g.common.opacity, ctx.patterns);
    });
    each_of_kind(ctx, K::ColorOverlay, [&](std::size_t, const doc::Effect& e) {
        const doc::ColorOverlay& c = *e.get<K::ColorOverlay>();
        paint_color_through_mask(ctx.layer_acc, interior, rgb_of(c.color), c.common.blend,
                                 c.common.opacity);
    });
    each_of_kind(ctx, K::Satin, [&](std::size_t i, const doc::Effect& e) {
        const doc::Satin& s = *e.get<K::Satin>();
        const auto plane =
            divide_by_coverage(ctx.crop(ctx.prepared.planes[i][0].data, 0.0f).data, ctx.coverage);
        paint_color_through_mask(ctx.layer_acc, plane, rgb_of(s.color), s.common.blend,
                                 s.common.opacity);
    });
    each_of_kind(ctx, K::InnerGlow, [&](std::size_t i, const doc::Effect& e) {
        const auto plane =
            divide_by_coverage(ctx.crop(ctx.prepared.planes[i][0].data, 0.0f).data, ctx.coverage);
        paint_glow(ctx.layer_acc, plane, *e.glow(), ctx.render_bounds, ctx.reference, ctx.patterns);
    });
}

void paint_inner_shadows(CompositeContext& ctx, const ShapeStrokeOverlay* overlay) {
    each_of_kind(ctx, doc::EffectKind::InnerShadow, [&](std::size_t i, const doc::Effect& e) {
        const doc::Shadow& s = *e.shadow();
        const auto plane =
            divide_by_coverage(ctx.crop(ctx.prepared.planes[i][0].data, 0.0f).data, ctx.coverage);
        paint_color_through_mask(ctx.layer_acc, plane, rgb_of(s.color), s.common.blend,
                                 s.common.opacity);
    });
    if (!overlay)
        return;
    const float fill = ctx.layer.fill_opacity;
    const std::size_t n = std::min(ctx.count(), overlay->stroke.pixels.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Rgba& s = overlay->stroke.pixels[i];
        const float c = ctx.coverage[i];
        if (!(s[3] > 0.0f) || !(c > kCoverThreshold))
            continue;
        const float a = std::min(s[3] * factor_at(overlay, i) / c, 1.0f) * fill;
        ctx.layer_acc.pixels[i] = blend_rgba_over(BlendMode::Normal, ctx.layer_acc.pixels[i],
                                                  {s[0], s[1], s[2], a}, 1.0f);
    }
}

/// Premultiplied move from the backdrop O toward the result R by the layer's opacity (or the
/// Dissolve choice), over the backdrop's whole rectangle.
void write_back(const CompositeContext& ctx, RgbaImage& backdrop) {
    const float p = ctx.layer.opacity;
    const bool dissolve = ctx.layer.blend == BlendMode::Dissolve;
    const std::size_t bw = row_width(backdrop.rect), rw = row_width(ctx.region);
    fx::for_each_pixel_index(backdrop.pixels.size(), bw, [&](std::size_t i) {
        const std::int32_t x = backdrop.rect.x0 + std::int32_t(i % bw);
        const std::int32_t y = backdrop.rect.y0 + std::int32_t(i / bw);
        Rgba& o = backdrop.pixels[i];
        const bool inside = x >= ctx.region.x0 && x < ctx.region.x1 && y >= ctx.region.y0 &&
                            y < ctx.region.y1 && !ctx.below.pixels.empty();
        const Rgba r =
            inside
                ? ctx.below
                      .pixels[std::size_t(y - ctx.region.y0) * rw + std::size_t(x - ctx.region.x0)]
                : o;
        if (dissolve) {
            if (p > dissolve_hash(x, y))
                o = r;
            return;
        }
        const float A = o[3] + (r[3] - o[3]) * p;
        if (!(A > 0.0f)) {
            o = {0, 0, 0, 0};
            return;
        }
        Rgba out;
        for (int c = 0; c < 3; ++c)
            out[c] = (o[c] * o[3] + (r[c] * r[3] - o[c] * o[3]) * p) / A;
        out[3] = A;
        o = out;
    });
}

}  // namespace

void render_layer_effects(const doc::Layer& layer, const RgbaImage& content, RgbaImage& backdrop,
                          const PreparedEffects& prepared, const Rect& render_bounds,
                          const EffectPatterns& patterns, const ShapeStrokeOverlay* overlay) {
    CompositeContext ctx{layer, prepared, {}, content.rect, render_bounds,
                         {},    patterns, {}, {},           {}};
    for (const doc::Effect& e : layer.effects.items)
        if (e.enabled())
            ctx.enabled.push_back(&e);
    if (ctx.enabled.size() != prepared.planes.size() ||
        prepared.bevel_regions.size() != ctx.enabled.size())
        return;  // prepared from other effects: nothing sound to paint
    ctx.reference = layer.effects.reference
                        ? *layer.effects.reference
                        : Point{double(render_bounds.x0), double(render_bounds.y0)};
    ctx.coverage = coverage_plane(ctx, content, overlay);
    const std::size_t n = ctx.count(), w = row_width(ctx.region);

    // What lies below: the backdrop over the composite region, transparent elsewhere.
    const std::size_t bw = row_width(backdrop.rect);
    ctx.below = fx::make_image(ctx.region, [&](std::size_t i) {
        const std::int32_t x = ctx.region.x0 + std::int32_t(i % w);
        const std::int32_t y = ctx.region.y0 + std::int32_t(i / w);
        if (x >= backdrop.rect.x0 && x < backdrop.rect.x1 && y >= backdrop.rect.y0 &&
            y < backdrop.rect.y1)
            return backdrop
                .pixels[std::size_t(y - backdrop.rect.y0) * bw + std::size_t(x - backdrop.rect.x0)];
        return Rgba{0, 0, 0, 0};
    });
    paint_below_layer(ctx);

    // The layer at full shape strength; coverage is multiplied back in after the interior.
    const bool interior = layer.advanced.blend_interior && layer.fill_opacity < 1.0f;
    const float f = interior ? 1.0f : layer.fill_opacity;
    const float gamma = layer.content.text() ? blend_text_gamma() : 1.0f;
    const bool early = needs_early_content_blend(layer);
    ctx.layer_acc = fx::make_image(ctx.region, [&](std::size_t i) {
        if (i >= content.pixels.size())
            return Rgba{0, 0, 0, 0};
        const Rgba& p = content.pixels[i];
        const float c = ctx.coverage[i];
        const float a =
            c > kCoverThreshold ? std::min(p[3] * factor_at(overlay, i) / c, 1.0f) * f : 0.0f;
        const Rgba px{p[0], p[1], p[2], a};
        return early ? blend_rgba_opacity(layer.blend, ctx.below.pixels[i], px, 1.0f, gamma) : px;
    });
    paint_overlays(ctx);
    if (interior)
        fx::for_each_pixel_index(n, w, [&](std::size_t i) {
            ctx.layer_acc.pixels[i][3] *= std::max(layer.fill_opacity, 0.0f);
        });
    paint_inner_shadows(ctx, overlay);
    fx::paint_inside_strokes(ctx);
    fx::paint_bevel_planes(ctx, ctx.layer_acc, BevelRegion::Inside, &ctx.coverage);
    fx::for_each_pixel_index(n, w, [&](std::size_t i) {
        ctx.layer_acc.pixels[i][3] *= std::min(ctx.coverage[i], 1.0f);
    });
    fx::paint_outside_strokes(ctx);
    fx::paint_bevel_planes(ctx, ctx.below, BevelRegion::Outside, nullptr);

    const BlendMode merge =
        early || layer.blend == BlendMode::PassThrough ? BlendMode::Normal : layer.blend;
    fx::for_each_pixel_index(n, w, [&](std::size_t i) {
        const Rgba& l = ctx.layer_acc.pixels[i];
        if (l[3] > 0.0f)
            ctx.below.pixels[i] = blend_rgba_opacity(merge, ctx.below.pixels[i], l, 1.0f, gamma);
    });
    fx::paint_bevel_planes(ctx, ctx.below, BevelRegion::Both, nullptr);
    write_back(ctx, backdrop);
}

}  // namespace velmora::compose
