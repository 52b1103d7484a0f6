// Rectangle union.
#include "velmora/geom/affine.hpp"

#include <algorithm>

namespace velmora::geom {

Rect rect_union(const Rect& a, const Rect& b) {
    if (a.is_empty()) {
        return b;
    }
    if (b.is_empty()) {
        return a;
    }
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

}  // namespace velmora::geom
