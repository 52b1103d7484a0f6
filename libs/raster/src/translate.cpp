#include "surface_detail.hpp"
namespace velmora::raster {
Surface Surface::translated(std::int32_t, std::int32_t, const Rect&) const {
    throw SurfaceMisuse("surface translation is not built yet");
}
}  // namespace velmora::raster
