// Stand-ins for the stages of compositing that are not built yet. Each renders the layer
// without that stage, so a document still composites; none invents a result of its own.
#include "gaps.hpp"

#include "composite_detail.hpp"
#include "velmora/doc/adjustment.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/doc/fill.hpp"

namespace velmora::compose {

Rgba multichannel_base_pixel() {
    return {1.0f, 1.0f, 1.0f, 1.0f};
}

void drop_region_bound_renders(const Compositor&) {}

void prerender_layer_effects(const Compositor&, const Rect&) {}

void adjustment_pixel_kernel(const Compositor& comp, const doc::Adjustment& adj, RgbaImage& image) {
    if (adj.kind() != doc::Adjustment::Kind::Invert || comp.color_mode() == ColorMode::Cmyk ||
        comp.color_mode() == ColorMode::Lab)
        return;
    for (auto& p : image.pixels)
        for (int c = 0; c < 3; ++c)
            p[c] = 1.0f - p[c];
}

void composite_with_layer_effects(const doc::Layer& base, LayerRun run, RgbaImage& acc,
                                  const Compositor& comp) {
    // The effects road blends the layer's content image (a group's isolated image) with its run;
    // without the effects that is the plain road's picture.
    detail::composite_plain(base, run, acc, comp);
}

bool draw_clipped_member_effects(const doc::Layer&, RgbaImage&, const Compositor&) {
    return false;
}

std::optional<ShapeParts> render_shape_parts(const doc::Layer&, const Rect&, const Compositor&) {
    return std::nullopt;
}

std::optional<std::vector<float>> feathered_mask_coverage(const doc::Layer&, const Rect&,
                                                          const Compositor&) {
    return std::nullopt;
}

RgbaImage pattern_fill_rgba(const doc::PatternFill&, const Rect& rect) {
    return RgbaImage::transparent(rect);
}

}  // namespace velmora::compose
