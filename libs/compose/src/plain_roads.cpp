// The plain roads of a layer without active effects: copying its surface into an empty
// accumulator, streaming its rows through the row blend, or blending a full content image.
#include <algorithm>

#include "composite_detail.hpp"
#include "velmora/compose/blend.hpp"
#include "velmora/compose/composite.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/compose/content.hpp"
#include "velmora/compose/extents.hpp"
#include "velmora/doc/layer.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::compose::detail {

namespace {

bool copy_road(const doc::Layer& base, const raster::Surface& surface, RgbaImage& acc,
               float gamma) {
    if (base.blend != BlendMode::Normal || !(base.opacity * base.fill_opacity >= 1.0f) ||
        base.mask || base.vector_mask || gamma != 1.0f || thread_render_lab())
        return false;
    if (std::any_of(acc.pixels.begin(), acc.pixels.end(),
                    [](const Rgba& p) { return p[3] > 0.0f; }))
        return false;
    surface.read_region_rgba(acc.rect, acc.pixels);
    for (auto& p : acc.pixels)
        if (!(p[3] > 0.0f))
            p = {0.0f, 0.0f, 0.0f, 0.0f};
    return true;
}

// One layer of a streamed group: its surface, coverage and blend settings.
struct StreamedLayer {
    const raster::Surface* surface;
    RowCoverage coverage;
    BlendMode mode;
    float opacity;
    float fill;
    float gamma;
    TileRow pixel_tiles{};
    TileRow coverage_tiles{};
};

void stream_row(StreamedLayer& l, Rgba* dst, std::vector<Rgba>& row, const Rect& rect,
                std::size_t r) {
    thread_local std::vector<float> cov_buffer;
    const auto y = static_cast<std::int32_t>(rect.y0 + static_cast<std::int64_t>(r));
    const float* c = l.coverage.any()
                         ? coverage_row(l.coverage, rect, r, cov_buffer, l.coverage_tiles)
                         : nullptr;
    // Pixels the masks hide entirely give the blend a source alpha of 0, which never changes
    // the accumulator in any mode: the hidden ends of the row are neither read nor blended.
    std::size_t lo = 0, hi = rect.width();
    if (c) {
        while (lo < hi && c[lo] == 0.0f)
            ++lo;
        while (hi > lo && c[hi - 1] == 0.0f)
            --hi;
        if (lo == hi)
            return;
        c += lo;
    }
    const std::size_t w = hi - lo;
    const auto x0 = static_cast<std::int32_t>(rect.x0 + static_cast<std::int64_t>(lo));
    dst += lo;
    std::span<Rgba> src{row.data() + lo, w};
    read_row_rgba(*l.surface, x0, y, src, l.pixel_tiles);
    if (c && l.mode == BlendMode::Normal && l.gamma == 1.0f && !thread_render_lab()) {
        blend_normal_row_covered({dst, w}, src, c, l.opacity * l.fill);
        return;
    }
    if (c)
        for (std::size_t i = 0; i < w; ++i)
            src[i][3] *= c[i];
    if (l.fill >= 1.0f || !is_special_eight(l.mode)) {
        blend_row({dst, w}, src, x0, y, l.mode, l.opacity * l.fill, l.gamma);
        return;
    }
    for (std::size_t i = 0; i < w; ++i)
        if (src[i][3] > 0.0f)
            dst[i] = blend_pixel_with_fill(l.mode, dst[i], src[i], l.opacity, l.fill, l.gamma);
}

StreamedLayer streamed(const doc::Layer& base, const raster::Surface& surface, const Rect& rect,
                       const Compositor& comp) {
    return {&surface,          row_coverage(base, rect, comp), base.blend, base.opacity,
            base.fill_opacity, layer_blend_gamma(base)};
}

void stream_rows(std::vector<StreamedLayer>& layers, RgbaImage& acc) {
    thread_local std::vector<Rgba> row;
    row.resize(acc.width());
    for (std::size_t r = 0; r < acc.height(); ++r)
        for (auto& l : layers)
            stream_row(l, acc.pixels.data() + r * acc.width(), row, acc.rect, r);
}

}  // namespace

// A stroked shape with clipped members: they clip to the fill, the stroke stays on top.
static void clipped_shape(const doc::Layer& base, LayerRun run, RgbaImage& acc,
                          const Compositor& comp, ShapeParts& parts) {
    composite_clipped_members(run, parts.fill, comp);
    for (std::size_t i = 0; i < parts.fill.pixels.size(); ++i) {
        Rgba p =
            blend_rgba_over(BlendMode::Normal, parts.fill.pixels[i], parts.stroke.pixels[i], 1.0f);
        if (parts.coverage && i < parts.coverage->size())
            p[3] *= (*parts.coverage)[i];
        parts.fill.pixels[i] = p;
    }
    blend_image_into_accumulator(acc, parts.fill, base, comp, 1.0f);
}

bool streams_rows(const doc::Layer& l, const Compositor& comp) {
    if (!l.visible || l.clipped || l.is_group() || l.advanced.knockout != doc::Knockout::none ||
        effects_active(l) || channel_exclusion_weights(l.excluded_channels, comp.color_mode()) ||
        blend_if_active(l, comp.color_mode()) || !pixel_surface(l))
        return false;
    if (!l.advanced.transparency_shapes && is_special_eight(l.blend))
        return false;
    const bool may_copy = l.blend == BlendMode::Normal && l.opacity * l.fill_opacity >= 1.0f &&
                          !l.mask && !l.vector_mask && layer_blend_gamma(l) == 1.0f &&
                          !thread_render_lab();
    return !may_copy;
}

void stream_layers(std::span<const doc::Layer* const> layers, RgbaImage& acc,
                   const Compositor& comp) {
    std::vector<StreamedLayer> list;
    list.reserve(layers.size());
    for (const auto* l : layers)
        if (!is_empty_in(*l, acc.rect))
            list.push_back(streamed(*l, *pixel_surface(*l), acc.rect, comp));
    stream_rows(list, acc);
}

void composite_plain(const doc::Layer& base, LayerRun run, RgbaImage& acc, const Compositor& comp) {
    const float gamma = layer_blend_gamma(base);
    const bool has_run = any_visible(run);
    const raster::Surface* surface = pixel_surface(base);
    if (surface && !has_run && !base.is_group()) {
        if (copy_road(base, *surface, acc, gamma))
            return;
        if (base.advanced.transparency_shapes || !is_special_eight(base.blend)) {
            std::vector<StreamedLayer> one;
            one.push_back(streamed(base, *surface, acc.rect, comp));
            return stream_rows(one, acc);
        }
    }
    if (has_run && base.content.shape() && base.content.shape()->stroke)
        if (auto parts = render_shape_parts(base, acc.rect, comp))
            return clipped_shape(base, run, acc, comp, *parts);
    auto image = render_content_image(base, acc.rect, comp);
    if (!image)
        return;
    composite_clipped_members(run, *image, comp);
    blend_image_into_accumulator(acc, *image, base, comp, gamma);
    release_rgba_buffer(std::move(*image));
}

}  // namespace velmora::compose::detail
