#include "surface_detail.hpp"
namespace velmora::raster {
[[noreturn]] static void nb() {
    throw SurfaceMisuse("surface format conversion is not built yet");
}
Surface Surface::convert_format(const PixelFormat&) const {
    nb();
}
tl::expected<Surface, SurfaceAllocError> Surface::try_convert_format(const PixelFormat&) const {
    nb();
}
void Surface::read_region_rgba(const Rect&, std::span<std::array<float, 4>>) const {
    nb();
}
void Surface::read_region_rgba8(const Rect&, std::span<std::uint32_t>) const {
    nb();
}
}  // namespace velmora::raster
