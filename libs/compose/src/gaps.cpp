// Stand-ins for the stages of compositing that are not built yet. Each renders the layer
// without that stage, so a document still composites; none invents a result of its own.
#include "gaps.hpp"

#include "composite_detail.hpp"
#include "velmora/doc/adjustment.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/doc/fill.hpp"
#include "velmora/vector/shape_render.hpp"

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
    if (base.is_group() && base.blend == BlendMode::PassThrough && base.fill_opacity >= 1.0f &&
        !detail::any_visible(run)) {
        composite_layers(*base.children(), acc, comp, false, false);
        return;
    }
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

RgbaImage gradient_fill_rgba(const doc::GradientFill& gradient, const Rect& rect,
                             const Rect& extent, const Rect& canvas) {
    const vector::Frame frame{double(extent.x0), double(extent.y0), double(extent.x1),
                              double(extent.y1)};
    const vector::Frame cframe{double(canvas.x0), double(canvas.y0), double(canvas.x1),
                               double(canvas.y1)};
    const auto paint = vector::prepare_paint(doc::Fill(gradient), frame, cframe);
    RgbaImage img = RgbaImage::transparent(rect);
    std::size_t i = 0;
    for (std::int64_t y = rect.y0; y < rect.y1; ++y)
        for (std::int64_t x = rect.x0; x < rect.x1; ++x)
            img.pixels[i++] = paint.color_at(double(x), double(y));
    return img;
}

RgbaImage pattern_fill_rgba(const doc::PatternFill&, const Rect& rect) {
    return RgbaImage::transparent(rect);
}

}  // namespace velmora::compose
