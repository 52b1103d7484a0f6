// Depth-first pre-order walk of a layer tree with an explicit stack: bottom first, a group
// before its children, the children before the group's next sibling. No recursion, so a deep
// tree cannot exhaust the call stack.
#pragma once

#include <cstddef>
#include <vector>

#include "velmora/doc/layer.hpp"

namespace velmora::doc {

using IndexPathRef = std::vector<std::size_t>;

namespace detail {

/// Calls `visit(layer, path)` for every layer; stops when it returns true. Returns whether it
/// stopped.
template <typename Visit>
bool walk_tree(const std::vector<Layer>& root, Visit&& visit) {
    struct Frame {
        const std::vector<Layer>* list;
        std::size_t next;
    };
    std::vector<Frame> stack{{&root, 0}};
    std::vector<std::size_t> path;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.list->size()) {
            stack.pop_back();
            if (!path.empty())
                path.pop_back();  // leave the group whose list ended
            continue;
        }
        const std::size_t i = frame.next++;
        const Layer& layer = (*frame.list)[i];
        path.push_back(i);
        if (visit(layer, static_cast<const std::vector<std::size_t>&>(path)))
            return true;
        const std::vector<Layer>* children = layer.children();
        if (children && !children->empty()) {
            stack.push_back({children, 0});  // `frame` is not used after this point
        } else {
            path.pop_back();
        }
    }
    return false;
}

}  // namespace detail
}  // namespace velmora::doc
