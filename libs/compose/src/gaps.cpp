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

void adjustment_pixel_kernel(const Compositor& comp, const doc::Adjustment& adj, RgbaImage& image) {
    if (adj.kind() != doc::Adjustment::Kind::Invert || comp.color_mode() == ColorMode::Cmyk ||
        comp.color_mode() == ColorMode::Lab)
        return;
    for (auto& p : image.pixels)
        for (int c = 0; c < 3; ++c)
            p[c] = 1.0f - p[c];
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
