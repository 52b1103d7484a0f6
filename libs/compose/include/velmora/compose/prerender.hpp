// The pass that fills a compositor's effect caches before the tiles of a region start, for
// renderers that cut the region into tiles themselves.
#pragma once

#include "velmora/base/types.hpp"

namespace velmora::compose {

class Compositor;

/// Records `rect` as the compositor's region and renders into its caches, in parallel, the
/// effects stages that the region's tiles will ask for. Rendering without it gives the same
/// pixels; the tiles then render those stages when they first need them.
void prerender_region_effects(const Compositor& comp, const Rect& rect);

}  // namespace velmora::compose
