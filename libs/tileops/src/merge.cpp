// Merge compositing: the rectangle each merge helper covers, rendered by the compositor.
#include "velmora/tileops/merge.hpp"

#include <algorithm>
#include <limits>

#include "velmora/compose/extents.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/render/render.hpp"

namespace velmora::tileops {

namespace {

Rect canvas_of(const doc::Doc& doc) {
    constexpr std::uint32_t kMax = std::numeric_limits<std::int32_t>::max();
    return Rect{0, 0, static_cast<std::int32_t>(std::min(doc.size.width, kMax)),
                static_cast<std::int32_t>(std::min(doc.size.height, kMax))};
}

bool empty(const Rect& r) {
    return r.x0 >= r.x1 || r.y0 >= r.y1;
}

/// Union of the visible root layers' style bounds within `within`; no bounds counts as `canvas`.
Rect style_union(const doc::Doc& doc, const Rect& within, const Rect& canvas) {
    Rect u{0, 0, 0, 0};
    for (const doc::Layer& layer : doc.layers) {
        if (!layer.visible)
            continue;
        const Rect b = compose::style_bounds(layer, within).value_or(canvas);
        if (!empty(b))
            u = compose::rect_union(u, b);
    }
    return u;
}

raster::Surface render_or_empty(const doc::Doc& doc, const Rect& r, const PixelFormat& target,
                                std::optional<std::array<float, 3>> matte) {
    if (empty(r))
        return raster::Surface::new_transparent(target);
    return render::render_composite_converted(doc, r, target, matte);
}

}  // namespace

Rect union_of_visible_layers(const doc::Doc& doc) {
    const Rect canvas = canvas_of(doc);
    const Rect u = style_union(doc, canvas, canvas);
    if (empty(u))
        return Rect{0, 0, 0, 0};
    const Rect c{std::max(u.x0, 0), std::max(u.y0, 0), std::min(u.x1, canvas.x1),
                 std::min(u.y1, canvas.y1)};
    return empty(c) ? Rect{0, 0, 0, 0} : c;
}

Rect union_of_group_layers(const doc::Doc& doc) {
    const Rect canvas = canvas_of(doc);
    Rect r = empty(canvas) ? Rect{0, 0, 0, 0} : canvas;
    for (const doc::Layer& layer : doc.layers) {
        if (!layer.visible)
            continue;
        Rect b = compose::render_bounds(layer, canvas);
        if (compose::effects_active(layer))
            b = compose::rect_grow(b, compose::effects_margin(layer));
        if (!empty(b))
            r = compose::rect_union(r, b);
    }
    return style_union(doc, r, canvas);
}

raster::Surface composite_layers_over_union(const doc::Doc& doc, const PixelFormat& target,
                                            std::optional<std::array<float, 3>> matte) {
    return render_or_empty(doc, union_of_visible_layers(doc), target, matte);
}

raster::Surface composite_group_layers(const doc::Doc& doc, const PixelFormat& target) {
    return render_or_empty(doc, union_of_group_layers(doc), target, std::nullopt);
}

}  // namespace velmora::tileops
