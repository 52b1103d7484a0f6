// Clipped members over their base's own image: each member changes the colour of the base image
// and never its alpha, so the base's alpha stays the shape of the whole clipping group.
#include <algorithm>

#include "composite_detail.hpp"
#include "effects_cache.hpp"
#include "velmora/compose/blend.hpp"
#include "velmora/compose/composite.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/compose/content.hpp"
#include "velmora/compose/extents.hpp"
#include "velmora/doc/layer.hpp"

namespace velmora::compose {

namespace {

std::int32_t col_of(const RgbaImage& img, std::size_t i) {
    return static_cast<std::int32_t>(img.rect.x0 + static_cast<std::int64_t>(i % img.width()));
}
std::int32_t row_of(const RgbaImage& img, std::size_t i) {
    return static_cast<std::int32_t>(img.rect.y0 + static_cast<std::int64_t>(i / img.width()));
}

void adjustment_member(const doc::Layer& member, RgbaImage& image, const Compositor& comp) {
    RgbaImage adj = image;
    detail::adjustment_pixel_kernel(comp, *member.content.adjustment(), adj);
    const auto cov = mask_coverage(member, image.rect, comp);
    const float amount = member.opacity * member.fill_opacity;
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const float u = cov && i < cov->size() ? (*cov)[i] * amount : amount;
        Rgba& p = image.pixels[i];
        const Rgba& q = adj.pixels[i];
        if (member.blend == BlendMode::Dissolve) {
            if (u > dissolve_hash(col_of(image, i), row_of(image, i)))
                p = {q[0], q[1], q[2], p[3]};
            continue;
        }
        const Rgb b = blend_mode_color(member.blend, {p[0], p[1], p[2]}, {q[0], q[1], q[2]});
        for (int c = 0; c < 3; ++c)
            p[c] = p[c] + u * (b[c] - p[c]);
    }
}

void pixel_member(const doc::Layer& member, RgbaImage& image, const Compositor& comp) {
    auto content = render_content_image(member, image.rect, comp);
    if (!content)
        return;
    const float amount = member.opacity * member.fill_opacity;
    const float gamma = layer_blend_gamma(member);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        Rgba& p = image.pixels[i];
        if (!(p[3] > 0.0f))
            continue;
        const Rgba& s = content->pixels[i];
        if (member.blend == BlendMode::Dissolve) {
            if (s[3] * amount > dissolve_hash(col_of(image, i), row_of(image, i)))
                p = {s[0], s[1], s[2], p[3]};
            continue;
        }
        const Rgba r = blend_rgba_opacity(member.blend, {p[0], p[1], p[2], 1.0f}, s, amount, gamma);
        p = {r[0], r[1], r[2], p[3]};
    }
    release_rgba_buffer(std::move(*content));
}

}  // namespace

void composite_clipped_member(const doc::Layer& member, RgbaImage& image, const Compositor& comp) {
    const auto weights = channel_exclusion_weights(member.excluded_channels, comp.color_mode());
    const bool blend_if = blend_if_active(member, comp.color_mode());
    std::optional<RgbaImage> before;
    if (weights || blend_if)
        before = image;
    if (member.content.adjustment())
        adjustment_member(member, image, comp);
    else if (!effects_active(member) || !draw_clipped_member_effects(member, image, comp))
        pixel_member(member, image, comp);
    if (weights)
        detail::restore_excluded(image, *before, *weights);
    if (blend_if)
        apply_blend_if(member, *before, image, comp);
}

void composite_clipped_members(LayerRun members, RgbaImage& image, const Compositor& comp) {
    std::optional<RgbaImage> copy;
    if (std::any_of(members.begin(), members.end(), [](const doc::Layer& l) {
            return l.visible && l.advanced.knockout != doc::Knockout::none;
        }))
        copy = image;
    for (const auto& member : members) {
        if (!member.visible)
            continue;
        if (!copy || member.advanced.knockout == doc::Knockout::none) {
            composite_clipped_member(member, image, comp);
            continue;
        }
        const auto shape = knockout_shape(member, image.rect, comp);
        if (shape.size() != image.pixels.size()) {
            composite_clipped_member(member, image, comp);
            continue;
        }
        const RgbaImage pre = image;
        detail::knock_out(image, *copy, shape, &pre);
        std::optional<RgbaImage> knocked;
        if (member.opacity < 1.0f)
            knocked = image;
        composite_clipped_member(member, image, comp);
        if (knocked)
            detail::give_back(image, pre, *knocked, shape, member.opacity);
    }
}

}  // namespace velmora::compose
