// Pre-reduction of documents: a copy whose surfaces keep one pixel of every f x f block, so that
// thumbnails of very large documents composite at about twice their output size. Only copies
// are changed; tiles shared with the source are never written.
#include <algorithm>
#include <cstring>
#include <span>

#include <tbb/parallel_for.h>

#include "velmora/compose/extents.hpp"
#include "velmora/compose/reduced.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/doc/layer.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::compose {

namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t f) {
    const std::int64_t q = a / f;
    return (a % f != 0 && a < 0) ? q - 1 : q;
}

std::int64_t ceil_div(std::int64_t a, std::int64_t f) {
    const std::int64_t q = a / f;
    return (a % f != 0 && a > 0) ? q + 1 : q;
}

std::int32_t sat32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

/// The top-left pixel of each block of source row `sy` (or the default pixel where no tile is
/// stored), for destination columns dx0 .. dx0 + dw.
void gather_row(const raster::Surface& surface, std::span<const std::uint8_t> fallback,
                std::int64_t sy64, std::int64_t dx0, std::int64_t f, std::size_t dw,
                std::uint8_t* out) {
    const std::int32_t sy = sat32(sy64);
    const auto bpp = fallback.size();
    std::int32_t last_tx = 0;
    const std::uint8_t* tile = nullptr;
    bool looked = false;
    for (std::size_t i = 0; i < dw; ++i) {
        const std::int32_t sx = sat32((dx0 + std::int64_t(i)) * f);
        const std::int32_t tx = raster::tile_of(sx);
        if (!looked || tx != last_tx) {
            const raster::SharedTile* t = surface.tile(tx, raster::tile_of(sy));
            tile = t && *t ? (*t)->data() : nullptr;
            last_tx = tx;
            looked = true;
        }
        const std::uint8_t* px = fallback.data();
        if (tile)
            px = tile + (std::size_t(sy & 255) * 256 + std::size_t(sx & 255)) * bpp;
        std::memcpy(out + i * bpp, px, bpp);
    }
}

void reduce_optional(std::optional<raster::Surface>& s, std::uint32_t factor) {
    if (s)
        *s = reduced_surface_copy(*s, factor);
}

}  // namespace

std::vector<const doc::Layer*> collect_visible_layers(const doc::Doc& doc) {
    std::vector<const doc::Layer*> out;
    collect_visible_layers(doc.layers, out);
    return out;
}

bool supports_prereduction(const doc::Doc& doc) {
    for (const doc::Layer* layer : collect_visible_layers(doc)) {
        if (effects_active(*layer))
            return false;
        if (layer->vector_mask && layer->vector_mask->enabled &&
            layer->vector_mask->path.has_knots())
            return false;
    }
    return true;
}

raster::Surface reduced_surface_copy(const raster::Surface& surface, std::uint32_t factor) {
    if (factor <= 1)
        return surface;
    const auto def = surface.default_pixel_f32();
    raster::Surface out = raster::Surface::new_filled(surface.format(), def);
    const Rect b = surface.content_bounds();
    if (b.is_empty())
        return out;
    const std::int64_t f = std::min(factor, kMaxReductionFactor);
    const std::int64_t dx0 = floor_div(b.x0, f), dx1 = ceil_div(b.x1, f);
    const std::int64_t dy0 = floor_div(b.y0, f), dy1 = ceil_div(b.y1, f);
    const auto bpp = static_cast<std::size_t>(surface.bytes_per_pixel());
    const auto dw = static_cast<std::size_t>(dx1 - dx0);
    const auto fallback = surface.default_pixel();
    // Destination rows are gathered in groups of 16 on the pool (a thumbnail's few hundred rows
    // still make enough tasks for every core), each group into its own buffer, then written in
    // order on the calling thread, 64 groups at a time.
    constexpr std::int64_t kGroupRows = 16, kBatch = 64;
    const std::int64_t groups = (dy1 - dy0 + kGroupRows - 1) / kGroupRows;
    for (std::int64_t g0 = 0; g0 < groups; g0 += kBatch) {
        const std::int64_t g1 = std::min<std::int64_t>(groups, g0 + kBatch);
        std::vector<std::vector<std::uint8_t>> bands(std::size_t(g1 - g0));
        tbb::parallel_for(g0, g1, [&](std::int64_t g) {
            auto& buf = bands[std::size_t(g - g0)];
            const std::int64_t r0 = dy0 + g * kGroupRows, r1 = std::min(dy1, r0 + kGroupRows);
            buf.resize(std::size_t(r1 - r0) * dw * bpp);
            for (std::int64_t r = r0; r < r1; ++r)
                gather_row(surface, fallback, r * f, dx0, f, dw,
                           buf.data() + std::size_t(r - r0) * dw * bpp);
        });
        for (std::int64_t g = g0; g < g1; ++g) {
            const auto& buf = bands[std::size_t(g - g0)];
            const std::int64_t r0 = dy0 + g * kGroupRows;
            const auto rows = std::int64_t(buf.size() / std::max<std::size_t>(dw * bpp, 1));
            out.write_interleaved(Rect{sat32(dx0), sat32(r0), sat32(dx1), sat32(r0 + rows)}, buf);
        }
    }
    return out;
}

void reduce_layer(doc::Layer& layer, std::uint32_t factor) {
    if (layer.mask)
        layer.mask->surface = reduced_surface_copy(layer.mask->surface, factor);
    if (layer.fill_cache)
        layer.fill_cache->surface = reduced_surface_copy(layer.fill_cache->surface, factor);
    auto& c = layer.content;
    const double inv = 1.0 / static_cast<double>(std::max<std::uint32_t>(factor, 1));
    if (auto* s = c.raster()) {
        *s = reduced_surface_copy(*s, factor);
    } else if (auto* g = c.group()) {
        if (g->artboard) {
            Rect& r = g->artboard->rect;
            r = Rect{sat32(ceil_div(r.x0, factor)), sat32(ceil_div(r.y0, factor)),
                     sat32(ceil_div(r.x1, factor)), sat32(ceil_div(r.y1, factor))};
        }
        for (auto& child : g->children)
            reduce_layer(child, factor);
    } else if (auto* t = c.text()) {
        reduce_optional(t->cache, factor);
    } else if (auto* sh = c.shape()) {
        reduce_optional(sh->cache, factor);
    } else if (auto* so = c.smart()) {
        reduce_optional(so->cache, factor);
        for (double& v : so->transform.m)
            v *= inv;
        if (so->perspective)
            for (double& v : *so->perspective)
                v *= inv;
    }
}

doc::Doc reduced_doc_copy(const doc::Doc& doc, std::uint32_t factor) {
    doc::Doc copy = doc;
    if (factor <= 1)
        return copy;
    copy.size.width = static_cast<std::uint32_t>(ceil_div(doc.size.width, factor));
    copy.size.height = static_cast<std::uint32_t>(ceil_div(doc.size.height, factor));
    for (auto& layer : copy.layers)
        reduce_layer(layer, factor);
    for (auto& ch : copy.channels)
        ch.surface = reduced_surface_copy(ch.surface, factor);
    reduce_optional(copy.selection, factor);
    if (copy.quick_mask)
        copy.quick_mask->surface = reduced_surface_copy(copy.quick_mask->surface, factor);
    return copy;
}

}  // namespace velmora::compose
