// One base layer and its clipped run into the accumulator, by the cheapest road that gives the
// same picture: skipping, pass-through groups, adjustments, artboards, copying into an empty
// accumulator, streaming rows from the layer's surface, or a full content image.
#include <algorithm>

#include "composite_detail.hpp"
#include "effects_cache.hpp"
#include "velmora/color/color.hpp"
#include "velmora/compose/adjust.hpp"
#include "velmora/compose/blend.hpp"
#include "velmora/compose/composite.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/compose/content.hpp"
#include "velmora/compose/extents.hpp"
#include "velmora/doc/layer.hpp"

namespace velmora::compose {

namespace {

bool holds_visible_adjustment(const doc::Layer& layer) {
    const auto* kids = layer.children();
    return kids && std::any_of(kids->begin(), kids->end(), [](const doc::Layer& l) {
               return l.visible && l.content.adjustment();
           });
}

float amount_of(const doc::Layer& l) {
    return l.opacity * l.fill_opacity;
}

// Adds to the pass-through result exactly the change the run makes to the group's isolated
// image: out = C - B + A in premultiplied form.
void pass_through_run(const doc::Layer& group, LayerRun run, RgbaImage& acc,
                      const RgbaImage& before, const Compositor& comp, float y) {
    auto isolated = render_content_image(group, acc.rect, comp);
    if (!isolated)
        return;
    RgbaImage clipped = *isolated;
    composite_clipped_members(run, clipped, comp);
    RgbaImage b = before, c = before;
    const std::size_t w = acc.width();
    for (std::size_t r = 0; r < acc.height(); ++r) {
        const auto yy = static_cast<std::int32_t>(acc.rect.y0 + static_cast<std::int64_t>(r));
        blend_row({b.pixels.data() + r * w, w}, {isolated->pixels.data() + r * w, w}, acc.rect.x0,
                  yy, BlendMode::Normal, y, 1.0f);
        blend_row({c.pixels.data() + r * w, w}, {clipped.pixels.data() + r * w, w}, acc.rect.x0, yy,
                  BlendMode::Normal, y, 1.0f);
    }
    for (std::size_t i = 0; i < acc.pixels.size(); ++i) {
        Rgba& a = acc.pixels[i];
        const Rgba& bp = b.pixels[i];
        const Rgba& cp = c.pixels[i];
        const float alpha = std::clamp(cp[3] - bp[3] + a[3], 0.0f, 1.0f);
        if (!(alpha > 0.0f)) {
            a = {0.0f, 0.0f, 0.0f, 0.0f};
            continue;
        }
        for (int k = 0; k < 3; ++k)
            a[k] = std::clamp((cp[3] * cp[k] - bp[3] * bp[k] + a[3] * a[k]) / alpha, 0.0f, 1.0f);
        a[3] = alpha;
    }
}

void blend_image_rows(RgbaImage& acc, const RgbaImage& image, BlendMode mode, float amount,
                      float gamma) {
    const std::size_t w = acc.width();
    const std::size_t n = std::min(acc.pixels.size(), image.pixels.size());
    for (std::size_t at = 0, r = 0; at < n; at += w, ++r)
        blend_row({acc.pixels.data() + at, std::min(w, n - at)},
                  {image.pixels.data() + at, std::min(w, n - at)}, acc.rect.x0,
                  static_cast<std::int32_t>(acc.rect.y0 + static_cast<std::int64_t>(r)), mode,
                  amount, gamma);
}

void composite_pass_through(const doc::Layer& group, LayerRun run, RgbaImage& acc,
                            const Compositor& comp, bool ktt) {
    const float y = amount_of(group);
    const bool mask_step = y < 1.0f || group.mask || group.vector_mask;
    const bool has_run = detail::any_visible(run);
    std::optional<RgbaImage> before;
    if (mask_step || has_run)
        before = acc;
    composite_layers(*group.children(), acc, comp, false, ktt);
    if (mask_step) {
        const auto cov = mask_coverage(group, acc.rect, comp);
        for (std::size_t i = 0; i < acc.pixels.size(); ++i) {
            const float m = cov && i < cov->size() ? y * (*cov)[i] : y;
            const Rgba& p = before->pixels[i];
            Rgba& q = acc.pixels[i];
            const float a = m * q[3] + (1.0f - m) * p[3];
            if (!(a > 0.0f)) {
                q = {0.0f, 0.0f, 0.0f, 0.0f};
                continue;
            }
            for (int c = 0; c < 3; ++c)
                q[c] = (m * q[3] * q[c] + (1.0f - m) * p[3] * p[c]) / a;
            q[3] = a;
        }
    }
    if (auto stroke = detail::frame_stroke_image(group, acc.rect, comp))
        blend_image_rows(acc, *stroke, BlendMode::Normal, y, 1.0f);
    if (has_run)
        pass_through_run(group, run, acc, *before, comp, y);
}

void composite_adjustment(const doc::Layer& base, LayerRun run, RgbaImage& acc,
                          const Compositor& comp) {
    const float y = amount_of(base);
    const auto cov = mask_coverage(base, acc.rect, comp);
    if (cov && std::none_of(cov->begin(), cov->end(), [&](float c) { return c * y > 0.0f; }))
        return;
    RgbaImage adj = acquire_rgba_buffer(acc.rect);
    std::copy(acc.pixels.begin(), acc.pixels.end(), adj.pixels.begin());
    detail::adjustment_pixel_kernel(comp, *base.content.adjustment(), adj);
    composite_clipped_members(run, adj, comp);
    const std::size_t w = acc.width();
    for (std::size_t i = 0; i < acc.pixels.size(); ++i) {
        const float t = cov && i < cov->size() ? (*cov)[i] * y : y;
        if (!(t > 0.0f))
            continue;
        Rgba& p = acc.pixels[i];
        const Rgba& q = adj.pixels[i];
        if (base.blend == BlendMode::Dissolve) {
            const auto x =
                static_cast<std::int32_t>(acc.rect.x0 + static_cast<std::int64_t>(i % w));
            const auto yy =
                static_cast<std::int32_t>(acc.rect.y0 + static_cast<std::int64_t>(i / w));
            if (t > dissolve_hash(x, yy))
                p = {q[0], q[1], q[2], p[3]};
            continue;
        }
        Rgb target{q[0], q[1], q[2]};
        if (base.blend != BlendMode::Normal)
            target = blend_mode_color(base.blend, {p[0], p[1], p[2]}, target);
        for (int c = 0; c < 3; ++c)
            p[c] = p[c] + t * (target[c] - p[c]);
    }
    release_rgba_buffer(std::move(adj));
}

}  // namespace

void detail::adjustment_pixel_kernel(const Compositor& comp, const doc::Adjustment& adj,
                                     RgbaImage& image) {
    apply_adjustment_rows(comp, adj, image, comp.adjustment_tables());
}

float layer_blend_gamma(const doc::Layer& layer) {
    return layer.content.text() ? blend_text_gamma() : 1.0f;
}

void blend_image_into_accumulator(RgbaImage& acc, const RgbaImage& image, const doc::Layer& layer,
                                  const Compositor& comp, float gamma) {
    const bool special = is_special_eight(layer.blend);
    if (!layer.advanced.transparency_shapes && special) {
        const auto cov = mask_coverage(layer, acc.rect, comp);
        const float fill = std::clamp(layer.fill_opacity, 0.0f, 1.0f);
        const std::size_t n = std::min(acc.pixels.size(), image.pixels.size());
        for (std::size_t i = 0; i < n; ++i) {
            const float o = cov && i < cov->size() ? (*cov)[i] : 1.0f;
            const float t = image.pixels[i][3];
            if (!(o > 0.0f) || !(t > 0.0f))
                continue;
            const Rgba s{image.pixels[i][0], image.pixels[i][1], image.pixels[i][2], o};
            acc.pixels[i] = blend_pixel_with_fill(layer.blend, acc.pixels[i], s, layer.opacity,
                                                  std::min(1.0f, t / o) * fill, gamma);
        }
        return;
    }
    if (layer.fill_opacity >= 1.0f || !special)
        return blend_image_rows(acc, image, layer.blend, amount_of(layer), gamma);
    const std::size_t n = std::min(acc.pixels.size(), image.pixels.size());
    for (std::size_t i = 0; i < n; ++i)
        if (image.pixels[i][3] > 0.0f)
            acc.pixels[i] = blend_pixel_with_fill(layer.blend, acc.pixels[i], image.pixels[i],
                                                  layer.opacity, layer.fill_opacity, gamma);
}

void composite_base_layer(const doc::Layer& base, LayerRun run, RgbaImage& acc,
                          const Compositor& comp, bool knock_to_transparent) {
    const auto* group = base.content.group();
    if (group && group->artboard)
        return composite_artboard_group(base, *group->artboard, run, acc, comp,
                                        knock_to_transparent);
    composite_layer(base, run, acc, comp, knock_to_transparent);
}

void composite_layer(const doc::Layer& base, LayerRun run, RgbaImage& acc, const Compositor& comp,
                     bool knock_to_transparent) {
    if (is_empty_in(base, acc.rect) && !(!run.empty() && stroke_only_source_bounds(base)))
        return;
    const bool effects = effects_active(base);
    const bool isolate =
        detail::any_visible(run) && base.is_group() && holds_visible_adjustment(base);
    if (!isolate && base.fill_opacity >= 1.0f && base.is_group() &&
        base.blend == BlendMode::PassThrough) {
        if (effects)
            return composite_with_layer_effects(base, run, acc, comp);
        return composite_pass_through(base, run, acc, comp, knock_to_transparent);
    }
    if (!isolate && base.content.adjustment())
        return composite_adjustment(base, run, acc, comp);
    if (effects)
        return composite_with_layer_effects(base, run, acc, comp);
    detail::composite_plain(base, run, acc, comp);
}

void composite_artboard_group(const doc::Layer& group, const doc::Artboard& artboard, LayerRun run,
                              RgbaImage& acc, const Compositor& comp, bool knock_to_transparent) {
    const Rect r = rect_intersect(artboard.rect, acc.rect);
    if (r.is_empty())
        return;
    RgbaImage sub = RgbaImage::transparent(r);
    const std::size_t w = r.width();
    auto acc_row = [&](std::size_t row) {
        return acc.pixels.data() +
               (static_cast<std::size_t>(r.y0 - acc.rect.y0) + row) * acc.width() +
               static_cast<std::size_t>(r.x0 - acc.rect.x0);
    };
    for (std::size_t row = 0; row < r.height(); ++row)
        std::copy_n(acc_row(row), w, sub.pixels.data() + row * w);
    std::optional<Rgba> bg;
    using Kind = doc::ArtboardBackground::Kind;
    switch (artboard.background.kind) {
        case Kind::White:
            bg = Rgba{1.0f, 1.0f, 1.0f, 1.0f};
            break;
        case Kind::Black:
            bg = Rgba{0.0f, 0.0f, 0.0f, 1.0f};
            break;
        case Kind::Transparent:
            break;
        case Kind::Custom: {
            const Color& c = artboard.background.custom;
            if (c.alpha > 0.0f) {
                const auto rgb = color::to_rgb(c);
                bg = Rgba{rgb[0], rgb[1], rgb[2], c.alpha};
            }
            break;
        }
    }
    if (bg)
        blend_image_rows(sub, RgbaImage::filled(r, *bg), BlendMode::Normal, 1.0f, 1.0f);
    composite_layer(group, run, sub, comp, knock_to_transparent);
    for (std::size_t row = 0; row < r.height(); ++row)
        std::copy_n(sub.pixels.data() + row * w, w, acc_row(row));
}

}  // namespace velmora::compose
