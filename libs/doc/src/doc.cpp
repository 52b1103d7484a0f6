// Layer-tree operations of a document: lookups by id and index path, insertion, removal and
// moves, unique names, lock inheritance, nesting depth, link groups and artboards.
#include "velmora/doc/doc.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "tree_walk.hpp"

namespace velmora::doc {

Doc Doc::make(std::string name, Size size, ColorMode mode, SampleFormat depth) {
    Doc d;
    d.name = std::move(name);
    d.size = size;
    d.mode = mode;
    d.depth = depth;
    return d;
}

std::optional<IndexPath> Doc::layer_index_path(LayerId id) const {
    IndexPath path;
    if (!layer_path_by_id(layers, id, path))
        return std::nullopt;
    return path;
}

const Layer* Doc::layer_by_id(LayerId id) const {
    return find_layer_by_id(layers, id);
}

Layer* Doc::layer_mut_by_id(LayerId id) {
    IndexPath path;
    if (!layer_path_by_id(layers, id, path))
        return nullptr;
    return layer_at_path_mut(path);
}

const Layer* Doc::layer_at_path(const IndexPath& path) const {
    if (path.empty() || path[0] >= layers.size())
        return nullptr;
    const Layer* cur = &layers[path[0]];
    for (std::size_t k = 1; k < path.size(); ++k) {
        const std::vector<Layer>* ch = cur->children();
        if (!ch || path[k] >= ch->size())
            return nullptr;
        cur = &(*ch)[path[k]];
    }
    return cur;
}

Layer* Doc::layer_at_path_mut(const IndexPath& path) {
    return const_cast<Layer*>(static_cast<const Doc*>(this)->layer_at_path(path));
}

namespace {

// The list that holds the layer at `path`: the root list, or the children of the group that
// the path without its last index names. Null when that is not a reachable group.
std::vector<Layer>* parent_list(Doc& doc, const IndexPath& path) {
    if (path.empty())
        return nullptr;
    if (path.size() == 1)
        return &doc.layers;
    Layer* parent = doc.layer_at_path_mut(IndexPath(path.begin(), path.end() - 1));
    return parent ? parent->children() : nullptr;
}

}  // namespace

std::vector<FlatLayer> Doc::flat_layers() const {
    std::vector<FlatLayer> out;
    detail::walk_tree(layers, [&](const Layer& l, const IndexPathRef& path) {
        out.push_back(FlatLayer{path, path.size() - 1, &l});
        return false;
    });
    return out;
}

std::optional<LayerId> Doc::artboard_id_of(LayerId id) const {
    IndexPath path;
    if (!layer_path_by_id(layers, id, path))
        return std::nullopt;
    const Layer& top = layers[path[0]];
    const GroupContent* g = top.content.group();
    if (g && g->artboard)
        return top.id;
    return std::nullopt;
}

std::vector<std::tuple<std::string, LayerId, const Artboard*>> Doc::artboards() const {
    std::vector<std::tuple<std::string, LayerId, const Artboard*>> out;
    for (const Layer& l : layers) {
        const GroupContent* g = l.content.group();
        if (g && g->artboard)
            out.emplace_back(l.name, l.id, &*g->artboard);
    }
    return out;
}

LayerId Doc::insert_layer(std::optional<LayerId> target, Layer layer) {
    const LayerId id = layer.id;
    if (target) {
        IndexPath path;
        if (layer_path_by_id(layers, *target, path)) {
            if (std::vector<Layer>* list = parent_list(*this, path)) {
                list->insert(list->begin() + static_cast<std::ptrdiff_t>(path.back() + 1),
                             std::move(layer));
                return id;
            }
        }
    }
    layers.push_back(std::move(layer));
    return id;
}

std::optional<Layer> Doc::remove_layer(LayerId id) {
    IndexPath path;
    if (!layer_path_by_id(layers, id, path))
        return std::nullopt;
    std::vector<Layer>* list = parent_list(*this, path);
    if (!list || path.back() >= list->size())
        return std::nullopt;
    auto it = list->begin() + static_cast<std::ptrdiff_t>(path.back());
    Layer out = std::move(*it);
    list->erase(it);
    return out;
}

bool Doc::move_layer_by(LayerId id, std::int32_t delta) {
    IndexPath path;
    if (!layer_path_by_id(layers, id, path))
        return false;
    std::vector<Layer>* list = parent_list(*this, path);
    if (!list)
        return false;
    const std::int64_t from = static_cast<std::int64_t>(path.back());
    const std::int64_t to = from + delta;
    if (to < 0 || to >= static_cast<std::int64_t>(list->size()))
        return false;
    if (to > from) {
        std::rotate(list->begin() + from, list->begin() + from + 1, list->begin() + to + 1);
    } else if (to < from) {
        std::rotate(list->begin() + to, list->begin() + from, list->begin() + from + 1);
    }
    return true;
}

std::string Doc::unique_layer_name(std::string_view base) const {
    std::unordered_set<std::string> names;
    detail::walk_tree(layers, [&](const Layer& l, const IndexPathRef&) {
        names.insert(l.name);
        return false;
    });
    const std::size_t k = names.size();
    for (std::size_t n = 1; n <= k + 1; ++n) {
        std::string candidate = std::string(base) + " " + std::to_string(n);
        if (!names.contains(candidate))
            return candidate;
    }
    return std::string(base) + " " + std::to_string(k + 1);  // not reached: k names block k
}

Locks Doc::effective_locks_at_path(const IndexPath& path) const {
    Locks out;
    for (std::size_t len = 1; len <= path.size(); ++len) {
        const Layer* l = layer_at_path(IndexPath(path.begin(), path.begin() + len));
        if (!l) {
            if (len == path.size())
                return out;
            continue;
        }
        out |= l->locks;
    }
    return out;
}

Locks Doc::effective_locks(LayerId id) const {
    IndexPath path;
    if (!layer_path_by_id(layers, id, path))
        return Locks{};
    return effective_locks_at_path(path);
}

std::size_t Doc::max_group_depth() const {
    std::vector<std::pair<const std::vector<Layer>*, std::size_t>> stack{{&layers, 0}};
    std::size_t deepest = 0;
    while (!stack.empty()) {
        auto [list, depth] = stack.back();
        stack.pop_back();
        for (const Layer& l : *list) {
            const std::vector<Layer>* ch = l.children();
            if (ch && !ch->empty())
                stack.emplace_back(ch, depth + 1);
        }
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

std::optional<std::uint64_t> Doc::next_link_group_id() const {
    std::vector<std::uint64_t> used;
    detail::walk_tree(layers, [&](const Layer& l, const IndexPathRef&) {
        if (l.link_group)
            used.push_back(*l.link_group);
        return false;
    });
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    if (used.empty())
        return 1;
    if (used.back() < std::numeric_limits<std::uint64_t>::max())
        return used.back() + 1;
    std::uint64_t want = 1;
    for (std::uint64_t v : used) {
        if (v < want)
            continue;
        if (v > want)
            return want;
        if (want == std::numeric_limits<std::uint64_t>::max())
            return std::nullopt;
        ++want;
    }
    return want;
}

std::optional<Rect> region_or_selection_bounds(std::optional<Rect> region, const Doc* active) {
    if (region)
        return region;
    if (!active || !active->selection)
        return std::nullopt;
    Rect r = active->selection->content_bounds();
    const auto side = [](std::uint32_t v) {
        return static_cast<std::int32_t>(std::min<std::uint32_t>(v, 2147483647u));
    };
    r.x0 = std::max(r.x0, 0);
    r.y0 = std::max(r.y0, 0);
    r.x1 = std::min(r.x1, side(active->size.width));
    r.y1 = std::min(r.y1, side(active->size.height));
    if (r.is_empty())
        return Rect{0, 0, 0, 0};
    return r;
}

}  // namespace velmora::doc
