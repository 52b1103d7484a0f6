// The fixed-order walk over every shared item a document holds: pixel tiles of every surface and
// the embedded files of smart objects. Only identities and lengths are read, never the bytes.
#include <cstdint>

#include "velmora/doc/doc.hpp"
#include "velmora/doc/layer.hpp"
#include "velmora/ops/tile_ledger.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::ops {
namespace {

using Visit = std::function<void(std::uint64_t, std::uint64_t)>;

void walk_surface(const raster::Surface& s, const Visit& visit) {
    for (const auto& [key, tile] : s.tiles()) {
        if (tile) {
            visit(reinterpret_cast<std::uintptr_t>(tile.get()), tile->size());
        }
    }
}

void walk_optional(const std::optional<raster::Surface>& s, const Visit& visit) {
    if (s) {
        walk_surface(*s, visit);
    }
}

void walk_content(const doc::Content& c, const Visit& visit) {
    if (const auto* r = c.raster()) {
        walk_surface(*r, visit);
    } else if (const auto* t = c.text()) {
        walk_optional(t->cache, visit);
    } else if (const auto* sh = c.shape()) {
        walk_optional(sh->cache, visit);
    } else if (const auto* so = c.smart()) {
        walk_optional(so->cache, visit);
    }
}

void walk_layer(const doc::Layer& l, const Visit& visit) {
    walk_content(l.content, visit);
    if (l.mask) {
        walk_surface(l.mask->surface, visit);
    }
    if (l.fill_cache) {
        walk_surface(l.fill_cache->surface, visit);
    }
    if (const auto* so = l.content.smart(); so && so->filter_mask) {
        walk_surface(so->filter_mask->surface, visit);
    }
    if (l.video) {
        for (const auto& f : l.video->frames) {
            walk_surface(f, visit);
        }
        if (l.video->original_frames) {
            for (const auto& f : *l.video->original_frames) {
                walk_surface(f, visit);
            }
        }
    }
}

}  // namespace

void walk_document_items(const doc::Doc& d, const Visit& visit) {
    const auto flat = d.flat_layers();
    for (const auto& fl : flat) {
        walk_layer(*fl.layer, visit);
    }
    for (const auto& ch : d.channels) {
        walk_surface(ch.surface, visit);
    }
    if (d.quick_mask) {
        walk_surface(d.quick_mask->surface, visit);
    }
    for (const auto& p : d.patterns) {
        walk_surface(p.surface, visit);
    }
    walk_optional(d.selection, visit);
    for (const auto& fl : flat) {
        const auto* so = fl.layer->content.smart();
        if (!so) {
            continue;
        }
        if (const auto* e = std::get_if<doc::SmartSource::Embedded>(&so->source.value)) {
            visit(reinterpret_cast<std::uintptr_t>(e->blob.bytes().data()), e->blob.size());
        }
    }
}

}  // namespace velmora::ops
