// Fixed tables of the warp styles.
#pragma once

namespace velmora::geom::detail {

extern const double kCylinderProfile[41][4];

}  // namespace velmora::geom::detail
