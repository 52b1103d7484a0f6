// Stand-ins for the parts of compositing that are not built yet: each renders without that part
// and is named for what it stands in for.
#pragma once

#include "velmora/compose/rgba_image.hpp"

namespace velmora::compose {

/// Starting pixel of a Multichannel tile: opaque white (the channels are not applied yet).
Rgba multichannel_base_pixel();

}  // namespace velmora::compose
