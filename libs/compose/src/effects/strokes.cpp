// Strokes and bevels of the effects composite: inside parts painted onto the layer's pixels
// through the inner distance field, outside parts sharing the coverage around the shape in list
// order and each coloured against what lay below before the first of them, and the bevel
// planes of one region.
#include <algorithm>
#include <bit>
#include <cmath>

#include "composite_fx.hpp"
#include "pixel_loop.hpp"
#include "stroke_reach.hpp"
#include "velmora/color/color.hpp"
#include "velmora/doc/effects.hpp"

namespace velmora::compose::fx {

namespace {

constexpr float kWideReach = 20.0f;

Rect box_for(const CompositeContext& ctx, float reach) {
    for (const StrokeBox& b : ctx.prepared.stroke_boxes)
        if (std::bit_cast<std::uint32_t>(b.reach) == std::bit_cast<std::uint32_t>(reach))
            return b.box;
    return ctx.render_bounds;
}

Rgb rgb_of(const Color& c) {
    const auto v = color::to_rgb(c);
    return {v[0], v[1], v[2]};
}

const PlaneData* pick(const std::optional<PlaneData>& f) {
    return f ? &*f : nullptr;
}

}  // namespace

void paint_bevel_planes(const CompositeContext& ctx, RgbaImage& acc, BevelRegion region,
                        const PlaneBuf* coverage) {
    for (std::size_t k = ctx.enabled.size(); k-- > 0;) {
        const auto* b = ctx.enabled[k]->get<doc::EffectKind::BevelEmboss>();
        if (!b || ctx.prepared.bevel_regions[k] != std::uint8_t(region) ||
            ctx.prepared.planes[k].size() < 2)
            continue;
        for (int which = 0; which < 2; ++which) {
            const PlaneView view = ctx.crop(ctx.prepared.planes[k][which].data, 0.0f);
            PlaneData divided;
            std::span<const float> plane = view.data;
            if (coverage) {
                divided = divide_by_coverage(plane, *coverage);
                plane = divided;
            }
            const doc::FxCommon& fxc = which == 0 ? b->highlight : b->shadow;
            const Color& col = which == 0 ? b->highlight_color : b->shadow_color;
            paint_color_through_mask(acc, plane, rgb_of(col), fxc.blend, fxc.opacity);
        }
    }
}

void paint_inside_strokes(CompositeContext& ctx) {
    const PlaneData* field = pick(ctx.prepared.inner_field);
    for (std::size_t k = ctx.enabled.size(); k-- > 0;) {
        const auto* s = ctx.enabled[k]->get<doc::EffectKind::Stroke>();
        const auto w = s ? inward_width(*s) : std::nullopt;
        if (!w || !field)
            continue;
        const PlaneView d = ctx.crop(*field, 0.0f);
        PlaneBuf mask(ctx.count());
        for_each_pixel_index(mask.size(), std::max<std::size_t>(ctx.region.width(), 1),
                             [&](std::size_t i) {
                                 mask[i] = ctx.coverage[i] > kCoverThreshold
                                               ? std::clamp(*w + 0.5f - d.data[i], 0.0f, 1.0f)
                                               : 0.0f;
                             });
        const float reach = s->position == doc::StrokePosition::Center ? *w : 0.0f;
        paint_fx_through_mask(ctx.layer_acc, mask, s->paint, box_for(ctx, reach), ctx.reference,
                              s->common.blend, s->common.opacity, ctx.patterns);
    }
}

namespace {

/// Coverage of one outside stroke at every pixel, before the share left by earlier strokes.
PlaneBuf outside_coverage(const CompositeContext& ctx, const doc::StrokeFx& s, float r) {
    const bool is_shape = ctx.layer.content.shape() != nullptr;
    const bool plain = !is_shape || ctx.prepared.path_shape;
    const bool wide = r >= kWideReach;
    const PlaneData* src =
        plain ? pick(wide ? ctx.prepared.outer_exact : ctx.prepared.outer_chamfer)
              : pick(wide ? ctx.prepared.norm_outer_exact : ctx.prepared.norm_outer_chamfer);
    PlaneBuf v(ctx.count());
    const std::size_t width = std::max<std::size_t>(ctx.region.width(), 1);
    if (!src) {
        for_each_pixel_index(v.size(), width, [&](std::size_t i) { v[i] = 0.0f; });
        return v;
    }
    const PlaneView d = ctx.crop(*src, 1e9f);
    const bool dissolve = s.common.blend == BlendMode::Dissolve;
    for_each_pixel_index(v.size(), width, [&](std::size_t i) {
        float x = std::clamp(r + 0.5f - d.data[i], 0.0f, 1.0f);
        const float c = ctx.coverage[i];
        if (x > 0.0f && c > kCoverThreshold) {
            if (!plain) {
                x = 0.0f;
            } else {
                const float u = std::max(1.0f - std::min(c, 1.0f), 0.0f);
                if (u <= 0.000001f) {
                    x = 0.0f;
                } else {
                    const float t =
                        1.0f - std::min(std::max(ctx.layer_acc.pixels[i][3], 0.0f), 1.0f);
                    if (t > 0.000001f)
                        x *= std::min(u / t, 1.0f);
                }
            }
        }
        x *= s.common.opacity;
        if (dissolve && x > 0.0f)
            x = x > dissolve_hash(ctx.region.x0 + std::int32_t(i % width),
                                  ctx.region.y0 + std::int32_t(i / width))
                    ? 1.0f
                    : 0.0f;
        v[i] = x;
    });
    return v;
}

/// Calls `add(i, C)` for every pixel the stroke covers (v > 0), C being the stroke's paint
/// applied at full strength onto what lies below.
template <class Add>
void each_stroke_colour(const CompositeContext& ctx, const doc::StrokeFx& s, float r,
                        const PlaneBuf& v, Add&& add) {
    const std::size_t n = ctx.count(), width = std::max<std::size_t>(ctx.region.width(), 1);
    const BlendMode mode =
        s.common.blend == BlendMode::Dissolve ? BlendMode::Normal : s.common.blend;
    if (const Color* col = s.paint.color()) {
        // A colour paints every marked pixel alike: no copy of what lies below is needed.
        const Rgb rgb = rgb_of(*col);
        for_each_pixel_index(n, width, [&](std::size_t i) {
            if (v[i] > 0.0f)
                add(i, blend_rgba_over(mode, ctx.below.pixels[i], {rgb[0], rgb[1], rgb[2], 1.0f},
                                       1.0f));
        });
        return;
    }
    PlaneBuf on(n);
    for_each_pixel_index(n, width, [&](std::size_t i) { on[i] = v[i] > 0.0f ? 1.0f : 0.0f; });
    RgbaImage painted = make_image(ctx.region, [&](std::size_t i) { return ctx.below.pixels[i]; });
    paint_fx_through_mask(painted, on, s.paint, box_for(ctx, r), ctx.reference, mode, 1.0f,
                          ctx.patterns);
    for_each_pixel_index(n, width, [&](std::size_t i) {
        if (v[i] > 0.0f)
            add(i, painted.pixels[i]);
    });
}

/// Below pixel b takes the strokes' total coverage t and premultiplied colour sum s.
inline void settle(Rgba& b, float t, const Rgba& s) {
    const float q = 1.0f - std::min(t, 1.0f);
    const float A = q * b[3] + s[3];
    if (A > 0.0f)
        b = {(b[0] * b[3] * q + s[0]) / A, (b[1] * b[3] * q + s[1]) / A,
             (b[2] * b[3] * q + s[2]) / A, std::min(A, 1.0f)};
}

}  // namespace

void paint_outside_strokes(CompositeContext& ctx) {
    // The below accumulator is not written until every outside stroke has been summed, so each
    // stroke is coloured against it as it was before the first.
    const std::size_t n = ctx.count(), width = std::max<std::size_t>(ctx.region.width(), 1);
    std::vector<std::pair<const doc::StrokeFx*, float>> strokes;
    for (const doc::Effect* e : ctx.enabled)
        if (const auto* s = e->get<doc::EffectKind::Stroke>())
            if (const auto r = outward_reach(*s))
                strokes.emplace_back(s, *r);
    if (strokes.empty() || n == 0)
        return;
    if (strokes.size() == 1) {
        // One stroke: its coverage is the total and its colour the sum, so each pixel settles
        // as soon as its colour is known (the same arithmetic as the general case).
        const auto [s, r] = strokes.front();
        const PlaneBuf v = outside_coverage(ctx, *s, r);
        each_stroke_colour(ctx, *s, r, v, [&](std::size_t i, const Rgba& c) {
            const float a = v[i] * c[3];
            settle(ctx.below.pixels[i], v[i], {c[0] * a, c[1] * a, c[2] * a, a});
        });
        return;
    }
    PlaneBuf total(n);
    RgbaPixels sum(n);
    for_each_pixel_index(n, width, [&](std::size_t i) {
        total[i] = 0.0f;
        sum[i] = {0, 0, 0, 0};
    });
    for (const auto& [s, r] : strokes) {
        PlaneBuf v = outside_coverage(ctx, *s, r);
        for_each_pixel_index(n, width, [&](std::size_t i) {
            v[i] *= 1.0f - total[i];
            total[i] += v[i];
        });
        each_stroke_colour(ctx, *s, r, v, [&](std::size_t i, const Rgba& c) {
            const float a = v[i] * c[3];
            sum[i] = {sum[i][0] + c[0] * a, sum[i][1] + c[1] * a, sum[i][2] + c[2] * a,
                      sum[i][3] + a};
        });
    }
    for_each_pixel_index(n, width, [&](std::size_t i) {
        if (total[i] > 0.0f)
            settle(ctx.below.pixels[i], total[i], sum[i]);
    });
}

}  // namespace velmora::compose::fx
