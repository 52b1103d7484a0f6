// Layer-tree walkers and clipping groups.
#include "velmora/engine/layer_tree.hpp"

#include <algorithm>

#include "velmora/doc/doc.hpp"

namespace velmora::engine {

using doc::Layer;

void visit_layers(const std::vector<Layer>& list, const std::function<void(const Layer&)>& visit) {
    for (const auto& l : list) {
        visit(l);
        if (const auto* c = l.children()) {
            visit_layers(*c, visit);
        }
    }
}

void for_each_layer_surface(const std::vector<Layer>& list, bool include_masks,
                            const std::function<void(const raster::Surface&, bool)>& visit) {
    for (const auto& l : list) {
        if (include_masks && l.mask) {
            visit(l.mask->surface, true);
        }
        if (l.fill_cache) {
            visit(l.fill_cache->surface, false);
        }
        if (l.video) {
            for (const auto& f : l.video->frames) {
                visit(f, false);
            }
            if (l.video->original_frames) {
                for (const auto& f : *l.video->original_frames) {
                    visit(f, false);
                }
            }
        }
        const doc::Content& c = l.content;
        if (const auto* r = c.raster()) {
            visit(*r, false);
        } else if (const auto* g = c.group()) {
            for_each_layer_surface(g->children, include_masks, visit);
        } else if (const auto* t = c.text()) {
            if (t->cache) {
                visit(*t->cache, false);
            }
        } else if (const auto* s = c.shape()) {
            if (s->cache) {
                visit(*s->cache, false);
            }
        } else if (const auto* so = c.smart()) {
            if (so->cache) {
                visit(*so->cache, false);
            }
            if (include_masks && so->filter_mask) {
                visit(so->filter_mask->surface, true);
            }
        }
    }
}

namespace {

// The list holding the layer at `path` and its index there.
std::pair<const std::vector<Layer>*, std::size_t> place_of(const doc::Doc& d,
                                                           const doc::IndexPath& path) {
    const std::vector<Layer>* list = &d.layers;
    for (std::size_t k = 0; k + 1 < path.size(); ++k) {
        list = (*list)[path[k]].children();
    }
    return {list, path.back()};
}

}  // namespace

std::vector<std::uint64_t> clipping_group_ids(const doc::Doc& d, std::uint64_t id) {
    auto path = d.layer_index_path(id);
    if (!path || path->empty()) {
        return {};
    }
    auto [list, i] = place_of(d, *path);
    std::size_t base = i;
    while ((*list)[base].clipped) {
        if (base == 0) {
            return {};
        }
        --base;
    }
    if (base + 1 >= list->size() || !(*list)[base + 1].clipped) {
        return {};
    }
    std::vector<std::uint64_t> out{(*list)[base].id};
    for (std::size_t k = base + 1; k < list->size() && (*list)[k].clipped; ++k) {
        out.push_back((*list)[k].id);
    }
    return out;
}

const Layer* sibling_layer(const doc::Doc& d, std::uint64_t id, std::int64_t offset) {
    auto path = d.layer_index_path(id);
    if (!path || path->empty()) {
        return nullptr;
    }
    auto [list, i] = place_of(d, *path);
    std::int64_t at = static_cast<std::int64_t>(i) + offset;
    if (at < 0 || at >= static_cast<std::int64_t>(list->size())) {
        return nullptr;
    }
    return &(*list)[static_cast<std::size_t>(at)];
}

void update_clipping_after_reorder(doc::Doc& d, const std::vector<std::uint64_t>& moved,
                                   const ReorderPlan& plan, bool default_flag) {
    std::vector<std::pair<doc::IndexPath, std::uint64_t>> placed;
    for (auto id : moved) {
        if (auto p = d.layer_index_path(id)) {
            placed.emplace_back(*p, id);
        }
    }
    std::sort(placed.begin(), placed.end());
    auto contains = [](const std::vector<std::uint64_t>& v, std::uint64_t id) {
        return std::find(v.begin(), v.end(), id) != v.end();
    };
    for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
        std::uint64_t id = it->second;
        bool clipped = default_flag;
        std::vector<std::uint64_t> group;
        for (const auto& [gid, ids] : plan.groups) {
            if (gid == id) {
                group = ids;
            }
        }
        const Layer* above = sibling_layer(d, id, 1);
        if (above && above->clipped &&
            !(contains(plan.requested, above->id) && contains(group, above->id))) {
            clipped = true;
        }
        const Layer* below = sibling_layer(d, id, -1);
        if (contains(plan.clipped_before, id) && below &&
            (below->clipped || contains(group, below->id))) {
            clipped = true;
        }
        if (Layer* l = d.layer_mut_by_id(id)) {
            l->clipped = clipped;
        }
    }
}

}  // namespace velmora::engine
