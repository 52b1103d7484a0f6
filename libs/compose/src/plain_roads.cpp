// The plain roads of a layer without active effects: copying its surface into an empty
// accumulator, streaming its rows through the row blend, or blending a full content image.
#include <algorithm>

#include "composite_detail.hpp"
#include "velmora/compose/blend.hpp"
#include "velmora/compose/composite.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/compose/content.hpp"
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

void stream_rows(const doc::Layer& base, const raster::Surface& surface, RgbaImage& acc,
                 const Compositor& comp, float gamma) {
    const auto cov = mask_coverage(base, acc.rect, comp);
    const std::size_t w = acc.width();
    const bool per_pixel = base.fill_opacity < 1.0f && is_special_eight(base.blend);
    const float amount = base.opacity * base.fill_opacity;
    thread_local std::vector<Rgba> row;
    row.resize(w);
    for (std::size_t r = 0; r < acc.height(); ++r) {
        const auto y = static_cast<std::int32_t>(acc.rect.y0 + static_cast<std::int64_t>(r));
        read_row_rgba(surface, acc.rect.x0, y, row);
        if (cov && cov->size() >= (r + 1) * w) {
            const float* c = cov->data() + r * w;
            for (std::size_t i = 0; i < w; ++i)
                row[i][3] *= c[i];
        }
        Rgba* dst = acc.pixels.data() + r * w;
        if (!per_pixel) {
            blend_row({dst, w}, row, acc.rect.x0, y, base.blend, amount, gamma);
            continue;
        }
        for (std::size_t i = 0; i < w; ++i)
            if (row[i][3] > 0.0f)
                dst[i] = blend_pixel_with_fill(base.blend, dst[i], row[i], base.opacity,
                                               base.fill_opacity, gamma);
    }
}

}  // namespace

void composite_plain(const doc::Layer& base, LayerRun run, RgbaImage& acc, const Compositor& comp) {
    const float gamma = layer_blend_gamma(base);
    const bool has_run = any_visible(run);
    const raster::Surface* surface = pixel_surface(base);
    if (surface && !has_run && !base.is_group()) {
        if (copy_road(base, *surface, acc, gamma))
            return;
        if (base.advanced.transparency_shapes || !is_special_eight(base.blend))
            return stream_rows(base, *surface, acc, comp, gamma);
    }
    auto image = render_content_image(base, acc.rect, comp);
    if (!image)
        return;
    composite_clipped_members(run, *image, comp);
    blend_image_into_accumulator(acc, *image, base, comp, gamma);
    release_rgba_buffer(std::move(*image));
}

}  // namespace velmora::compose::detail
