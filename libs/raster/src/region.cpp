#include "surface_detail.hpp"
namespace velmora::raster {
[[noreturn]] static void nb() {
    throw SurfaceMisuse("surface regions are not built yet");
}
std::vector<float> Surface::read_region(const Rect&) const {
    nb();
}
tl::expected<std::vector<float>, SurfaceAllocError> Surface::try_read_region(const Rect&) const {
    nb();
}
void Surface::read_region_to_vec(const Rect&, std::vector<float>&) const {
    nb();
}
std::size_t Surface::read_region_into(const Rect&, std::span<float>) const {
    nb();
}
void Surface::write_region(const Rect&, std::span<const float>) {
    nb();
}
tl::expected<void, SurfaceAllocError> Surface::try_write_region(const Rect&,
                                                                std::span<const float>) {
    nb();
}
void Surface::write_region_parallel(const Rect&, std::span<const float>) {
    nb();
}
std::vector<std::uint8_t> Surface::read_interleaved(const Rect&) const {
    nb();
}
void Surface::write_interleaved(const Rect&, std::span<const std::uint8_t>) {
    nb();
}
void Surface::fill_rect(const Rect&, std::span<const float>) {
    nb();
}
float Surface::sample_channel(std::int32_t, std::int32_t, std::int32_t, int,
                              std::span<float>) const {
    nb();
}
}  // namespace velmora::raster
