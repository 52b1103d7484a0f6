// Placement of new layers, the clipping snapshot of structural edits, and lengths with units.
#include "velmora/engine/layer_place.hpp"

#include <fmt/format.h>

#include <cmath>

#include "velmora/doc/doc.hpp"
#include "velmora/engine/layer_tree.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::engine {

namespace {

bool is_artboard(const doc::Layer& l) {
    const auto* g = l.content.group();
    return g && g->artboard.has_value();
}

std::size_t subtree_depth(const doc::Layer& l) {
    std::size_t deepest = 0;
    std::vector<std::pair<const doc::Layer*, std::size_t>> stack{{&l, 0}};
    while (!stack.empty()) {
        auto [layer, depth] = stack.back();
        stack.pop_back();
        const auto* kids = layer->children();
        if (kids && !kids->empty()) {
            deepest = std::max(deepest, depth + 1);
            for (const auto& k : *kids) {
                stack.emplace_back(&k, depth + 1);
            }
        }
    }
    return deepest;
}

std::optional<Rect> content_bounds_of(const doc::Layer& l) {
    const raster::Surface* s = l.content.raster();
    if (s == nullptr) {
        return std::nullopt;
    }
    Rect b = s->content_bounds();
    return b.is_empty() ? std::nullopt : std::optional<Rect>(b);
}

std::vector<doc::Layer>* list_at(doc::Doc& d, const std::vector<std::size_t>& path) {
    std::vector<doc::Layer>* list = &d.layers;
    for (std::size_t i : path) {
        if (i >= list->size() || !(*list)[i].is_group()) {
            return nullptr;
        }
        list = (*list)[i].children();
    }
    return list;
}

}  // namespace

bool can_nest_in_group(const doc::Layer& group, std::size_t depth, const doc::Layer& layer) {
    const auto* g = group.content.group();
    if (g == nullptr) {
        return false;
    }
    if (g->artboard) {
        if (auto b = content_bounds_of(layer)) {
            std::int32_t cx = b->x0 / 2 + b->x1 / 2, cy = b->y0 / 2 + b->y1 / 2;
            const Rect& a = g->artboard->rect;
            if (!(a.x0 <= cx && cx < a.x1 && a.y0 <= cy && cy < a.y1)) {
                return false;
            }
        }
    } else if (!g->expanded) {
        return false;
    }
    if (is_artboard(layer)) {
        return false;
    }
    return depth + subtree_depth(layer) < doc::kMaxGroupDepth + 1;
}

InsertionPoint insertion_point(const doc::Doc& d, std::optional<std::uint64_t> anchor,
                               const doc::Layer& layer, LayerPlacement mode) {
    InsertionPoint top{{}, d.layers.size()};
    if (!anchor) {
        return top;
    }
    auto path = d.layer_index_path(*anchor);
    if (!path || path->empty()) {
        return top;
    }
    if (is_artboard(layer)) {
        path->resize(1);
    }
    std::vector<std::size_t> parent(path->begin(), path->end() - 1);
    const std::size_t i = path->back();
    const doc::Layer* a = d.layer_at_path(*path);
    if (a == nullptr) {
        return top;
    }
    const bool locked =
        a->locks.all || a->locks.pixels || a->locks.transparency || a->locks.position;
    switch (mode) {
        case LayerPlacement::Auto:
        case LayerPlacement::AutoUnlessLocked:
            if (can_nest_in_group(*a, parent.size() + 1, layer) &&
                !(mode == LayerPlacement::AutoUnlessLocked && locked)) {
                std::vector<std::size_t> inside = *path;
                return {inside, a->children()->size()};
            }
            break;
        case LayerPlacement::Below: {
            bool background = parent.empty() && i == 0 && a->content.raster() && !a->clipped &&
                              a->locks.transparency && a->locks.position;
            if (!background) {
                return {parent, i};
            }
            break;
        }
        case LayerPlacement::Above:
            break;
    }
    return {parent, i + 1};
}

std::uint64_t place_new_layer(doc::Doc& d, std::optional<std::uint64_t> anchor, doc::Layer layer,
                              LayerPlacement mode) {
    const std::uint64_t id = layer.id;
    InsertionPoint at = insertion_point(d, anchor, layer, mode);
    std::vector<doc::Layer>* list = list_at(d, at.parent);
    if (list == nullptr) {
        d.layers.push_back(std::move(layer));
        return id;
    }
    const std::size_t n = list->size();
    std::size_t k = std::min(at.index, n);
    if (is_artboard(layer)) {
        while (at.index < n && k < n && (*list)[k].clipped) {
            ++k;
        }
        layer.clipped = false;
    } else if (at.index < n && (*list)[k].clipped) {
        layer.clipped = true;
    } else if (k == 0) {
        layer.clipped = false;
    }
    list->insert(list->begin() + static_cast<std::ptrdiff_t>(k), std::move(layer));
    return id;
}

ClippingSnapshot ClippingSnapshot::capture(const doc::Doc& d,
                                           const std::vector<std::uint64_t>& ids) {
    ClippingSnapshot s;
    s.ids = ids;
    for (auto id : ids) {
        const doc::Layer* l = d.layer_by_id(id);
        if (l && l->clipped) {
            s.clipped_ids.push_back(id);
        }
    }
    for (auto id : ids) {
        auto group = clipping_group_ids(d, id);
        if (group.empty()) {
            continue;
        }
        if (group.front() == id) {
            for (std::size_t k = 1; k < group.size(); ++k) {
                if (std::find(ids.begin(), ids.end(), group[k]) == ids.end() &&
                    (s.orphans.empty() || s.orphans.back() != group[k])) {
                    s.orphans.push_back(group[k]);
                }
            }
        }
        s.groups.emplace_back(id, std::move(group));
    }
    return s;
}

namespace {

void unclip_list_bottoms(std::vector<doc::Layer>& list) {
    for (auto& l : list) {
        if (!l.clipped) {
            break;
        }
        l.clipped = false;
    }
    for (auto& l : list) {
        if (auto* kids = l.children()) {
            unclip_list_bottoms(*kids);
        }
    }
}

}  // namespace

void repair_clipping_after_removal(doc::Doc& d, const ClippingSnapshot& snapshot) {
    for (auto id : snapshot.orphans) {
        if (doc::Layer* l = d.layer_mut_by_id(id)) {
            l->clipped = false;
        }
    }
    unclip_list_bottoms(d.layers);
}

tl::expected<double, CommandError> length_in_units_to_pixels(const UnitLength& length,
                                                             std::string_view name,
                                                             double resolution, double percent_base,
                                                             double points_per_inch) {
    const double r = std::max(resolution, 1e-6);
    const double p = std::max(points_per_inch, 1e-6);
    const double v = length.value;
    double px = v;
    switch (length.unit) {
        case UnitLength::Unit::Pixels:
            break;
        case UnitLength::Unit::Inches:
            px = v * r;
            break;
        case UnitLength::Unit::Centimetres:
            px = v / 2.54 * r;
            break;
        case UnitLength::Unit::Millimetres:
            px = v / 25.4 * r;
            break;
        case UnitLength::Unit::Points:
            px = v / p * r;
            break;
        case UnitLength::Unit::Picas:
            px = v * 12 / p * r;
            break;
        case UnitLength::Unit::Percent:
            px = v * percent_base / 100;
            break;
    }
    if (!std::isfinite(px) || px < 0) {
        return tl::unexpected(CommandError::invalid_params(
            "view.newGuideLayout", fmt::format("{} must be a finite non-negative length", name)));
    }
    return px;
}

}  // namespace velmora::engine
