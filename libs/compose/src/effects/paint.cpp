// The painters of layer effects: a colour, a gradient or a pattern blended through a coverage
// plane into an accumulator with a blend mode and opacity, and the glow painter with its
// gradient-by-coverage form.
#include <algorithm>
#include <cmath>

#include "paint_kernel.hpp"
#include "velmora/color/color.hpp"
#include "velmora/compose/effects_paint.hpp"
#include "velmora/doc/effects.hpp"

namespace velmora::compose {

namespace {

struct PaintSite {
    std::size_t count;
    std::size_t width;
};

PaintSite site(const RgbaImage& acc, std::span<const float> mask) {
    return {std::min(acc.pixels.size(), mask.size()), std::max<std::size_t>(acc.width(), 1)};
}

}  // namespace

void paint_color_through_mask(RgbaImage& acc, std::span<const float> mask, const Rgb& color,
                              BlendMode mode, float opacity) {
    const PaintSite s = site(acc, mask);
    fx::paint_color_by(
        acc, s.count, [&](std::size_t i) { return mask[i]; }, color, mode, opacity);
}

void paint_pattern_through_mask(RgbaImage& acc, std::span<const float> mask,
                                const EffectPatterns& patterns, std::string_view id,
                                std::string_view name, const PatternTransform& transform,
                                BlendMode mode, float opacity) {
    const auto pattern = patterns.get(id, name);
    if (!pattern)
        return;
    const PaintSite s = site(acc, mask);
    fx::for_each_pixel_index(s.count, s.width, [&](std::size_t i) {
        const float amount = mask[i] * opacity;
        if (!(amount > 0.0f))
            return;
        const double x = double(acc.rect.x0) + double(i % s.width) + 0.5;
        const double y = double(acc.rect.y0) + double(i / s.width) + 0.5;
        const Rgba p = sample_pattern_at(*pattern, transform, x, y);
        fx::put(acc, i, s.width, {p[0], p[1], p[2]}, amount * p[3], mode);
    });
}

namespace {

void paint_gradient(RgbaImage& acc, std::span<const float> mask, const doc::Gradient& g,
                    const Rect& box, BlendMode mode, float opacity) {
    const GradientRamp ramp = GradientRamp::from_gradient(g);
    const GradientGeometry geo =
        snap_gradient_geometry(g.style, g.angle, g.scale, g.offset[0], g.offset[1], box);
    const PaintSite s = site(acc, mask);
    fx::for_each_pixel_index(s.count, s.width, [&](std::size_t i) {
        const float amount = mask[i] * opacity;
        if (!(amount > 0.0f))
            return;
        const float cx = float(acc.rect.x0 + std::int64_t(i % s.width)) + 0.5f;
        const float cy = float(acc.rect.y0 + std::int64_t(i / s.width)) + 0.5f;
        const float t = gradient_position(g.style, geo.angle, geo.scale, g.reverse, geo.offset_x,
                                          geo.offset_y, cx, cy, box);
        const Rgba c = ramp.eval(t);
        fx::put(acc, i, s.width, {c[0], c[1], c[2]}, amount * c[3], mode);
    });
}

}  // namespace

void paint_fx_through_mask(RgbaImage& acc, std::span<const float> mask, const doc::FxPaint& paint,
                           const Rect& gradient_box, Point reference, BlendMode mode, float opacity,
                           const EffectPatterns& patterns) {
    if (const Color* c = paint.color()) {
        const auto rgb = color::to_rgb(*c);
        paint_color_through_mask(acc, mask, {rgb[0], rgb[1], rgb[2]}, mode, opacity);
    } else if (const auto* p = paint.pattern()) {
        PatternTransform t;
        t.origin_x = reference.x;
        t.origin_y = reference.y;
        t.e = pattern_inverse_scale(p->scale);
        paint_pattern_through_mask(acc, mask, patterns, p->id, p->name, t, mode, opacity);
    } else if (const doc::Gradient* g = paint.gradient()) {
        paint_gradient(acc, mask, *g, gradient_box, mode, opacity);
    }
}

void paint_glow(RgbaImage& acc, std::span<const float> plane, const doc::Glow& glow,
                const Rect& gradient_box, Point reference, const EffectPatterns& patterns) {
    const doc::Gradient* g = glow.paint.gradient();
    if (!g) {
        paint_fx_through_mask(acc, plane, glow.paint, gradient_box, reference, glow.common.blend,
                              glow.common.opacity, patterns);
        return;
    }
    const GradientRamp ramp = GradientRamp::from_gradient(*g);
    const float r = std::isfinite(glow.range) ? std::clamp(glow.range, 0.01f, 1.0f) : 1.0f;
    const float opacity = glow.common.opacity;
    const BlendMode mode = glow.common.blend;
    const PaintSite s = site(acc, plane);
    fx::for_each_pixel_index(s.count, s.width, [&](std::size_t i) {
        const float v = plane[i];
        const float amount = std::min(v / (r * r), 1.0f);
        if (!(amount * opacity > 0.0f))
            return;
        const Rgba c = ramp.eval(1.0f - std::clamp(v, 0.0f, 1.0f));
        fx::put(acc, i, s.width, {c[0], c[1], c[2]}, amount * opacity * c[3], mode);
    });
}

}  // namespace velmora::compose
