// The 2D affine transform of the geometry code and the union of integer rectangles that
// layer-bound accumulation uses. The transform is the document model's stored value, so paths,
// placements and warps share one type.
#pragma once

#include "velmora/base/types.hpp"
#include "velmora/doc/affine.hpp"

namespace velmora::geom {

using Affine = doc::Affine;

/// Bounding rectangle of two rectangles: an empty `a` gives `b` (even when empty too), an empty
/// `b` gives `a`.
Rect rect_union(const Rect& a, const Rect& b);

}  // namespace velmora::geom
