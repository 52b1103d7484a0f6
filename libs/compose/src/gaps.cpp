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
