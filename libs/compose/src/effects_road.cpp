// Layers with active effects: the content (with its clipped run) and the effects-stage render
// go through the effects composite into the accumulator, or over a clipping base's image for a
// clipped member. Masks that hide effects are taken off first and laid over the result.
#include <algorithm>

#include <tbb/parallel_for_each.h>

#include "composite_detail.hpp"
#include "effects_cache.hpp"
#include "velmora/compose/blend.hpp"
#include "velmora/compose/content.hpp"
#include "velmora/compose/extents.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/doc/layer.hpp"

namespace velmora::compose {

namespace {

bool hides_with_layer_mask(const doc::Layer& l) {
    return l.advanced.layer_mask_hides_effects && l.mask && l.mask->enabled;
}
bool hides_with_vector_mask(const doc::Layer& l) {
    return l.advanced.vector_mask_hides_effects && l.vector_mask && l.vector_mask->enabled;
}

// The content the effects composite takes, with the stroke overlay of a stroked shape.
struct EffectContent {
    std::optional<RgbaImage> image;
    std::optional<ShapeStrokeOverlay> overlay;
};

EffectContent effect_content(const doc::Layer& w, const Rect& rect, const Compositor& comp) {
    EffectContent out;
    if (const auto* s = w.content.shape(); s && s->stroke)
        if (auto parts = render_shape_parts(w, rect, comp)) {
            out.image = std::move(parts->fill);
            out.overlay = ShapeStrokeOverlay{std::move(parts->stroke), std::move(parts->coverage)};
            return out;
        }
    out.image = render_content_image(w, rect, comp);
    return out;
}

void draw_effects(const doc::Layer& w, const RgbaImage& content, RgbaImage& target,
                  const EffectContent& parts, const Compositor& comp) {
    const auto prepared = render_layer_content(w, target.rect, comp);
    if (!prepared)
        return;
    const Rect bounds = effects_paint_bounds(w, comp);
    render_layer_effects(w, content, target, *prepared, bounds, comp.effects_state().patterns(),
                         parts.overlay ? &*parts.overlay : nullptr);
}

}  // namespace

void collect_effect_layers(std::span<const doc::Layer> layers, const Rect& region,
                           std::size_t depth, std::vector<const doc::Layer*>& out) {
    bool base_visible = true;
    for (const auto& l : layers) {
        if (!l.clipped)
            base_visible = l.visible;
        if (!l.visible || !base_visible)
            continue;
        if (effects_active(l) && !is_empty_in(l, region))
            out.push_back(&l);
        if (const auto* kids = l.children(); kids && depth < kMaxWalkDepth)
            collect_effect_layers(*kids, region, depth + 1, out);
        base_visible = true;
    }
}

bool hides_effects(const doc::Layer& l) {
    return effects_active(l) && (hides_with_layer_mask(l) || hides_with_vector_mask(l));
}

doc::Layer strip_effect_hiding_masks(const doc::Layer& layer) {
    doc::Layer copy = layer;
    if (layer.advanced.layer_mask_hides_effects)
        copy.mask.reset();
    if (layer.advanced.vector_mask_hides_effects)
        copy.vector_mask.reset();
    return copy;
}

std::optional<std::vector<float>> effect_hiding_mask_coverage(const doc::Layer& layer,
                                                              const Rect& rect,
                                                              const Compositor& comp) {
    if (!hides_effects(layer))
        return std::nullopt;
    doc::Layer blank = doc::Layer::make(layer.name, doc::Content{});
    blank.id = layer.id;
    if (layer.advanced.layer_mask_hides_effects)
        blank.mask = layer.mask;
    if (layer.advanced.vector_mask_hides_effects)
        blank.vector_mask = layer.vector_mask;
    return mask_coverage(blank, rect, comp);
}

void composite_with_layer_effects(const doc::Layer& base, LayerRun run, RgbaImage& acc,
                                  const Compositor& comp) {
    const doc::Layer& w = comp.effects_state().effect_source(base);
    const auto hide = effect_hiding_mask_coverage(base, acc.rect, comp);
    std::optional<RgbaImage> before;
    if (hide)
        before = acc;
    EffectContent parts = effect_content(w, acc.rect, comp);
    if (!parts.image)
        return;
    composite_clipped_members(run, *parts.image, comp);
    draw_effects(w, *parts.image, acc, parts, comp);
    release_rgba_buffer(std::move(*parts.image));
    if (!hide)
        return;
    const std::size_t n = std::min(acc.pixels.size(), hide->size());
    for (std::size_t i = 0; i < n; ++i) {
        const float k = (*hide)[i];
        if (!(k < 1.0f))
            continue;
        acc.pixels[i] = mix_premultiplied(before->pixels[i], acc.pixels[i], std::max(k, 0.0f));
    }
}

bool draw_clipped_member_effects(const doc::Layer& member, RgbaImage& image,
                                 const Compositor& comp) {
    const doc::Layer& w = comp.effects_state().effect_source(member);
    const auto hide = effect_hiding_mask_coverage(member, image.rect, comp);
    EffectContent parts = effect_content(w, image.rect, comp);
    if (!parts.image)
        return true;
    RgbaImage opaque = image;
    for (auto& p : opaque.pixels)
        p[3] = 1.0f;
    RgbaImage result = opaque;
    draw_effects(w, *parts.image, result, parts, comp);
    release_rgba_buffer(std::move(*parts.image));
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        Rgba r = result.pixels[i];
        if (hide && i < hide->size() && (*hide)[i] < 1.0f)
            r = mix_premultiplied(opaque.pixels[i], r, std::max((*hide)[i], 0.0f));
        Rgba& p = image.pixels[i];
        if (p[3] > 0.0f)
            p = {r[0], r[1], r[2], p[3]};
    }
    return true;
}

void prerender_region_effects(const Compositor& comp, const Rect& rect) {
    comp.begin_region(rect);
    std::vector<const doc::Layer*> jobs;
    collect_effect_layers(comp.doc().layers, rect, 0, jobs);
    auto one = [&](const doc::Layer* l) {
        RenderFlagsGuard flags(false, false);
        render_layer_content(comp.effects_state().effect_source(*l), rect, comp);
    };
    if (jobs.size() == 1)
        return one(jobs.front());
    tbb::parallel_for_each(jobs.begin(), jobs.end(), one);
}

}  // namespace velmora::compose
