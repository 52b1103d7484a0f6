// Display texts of the surface allocation errors.
#include "velmora/raster/errors.hpp"

#include <fmt/format.h>

namespace velmora::raster {

std::string SurfaceAllocError::to_string() const {
    switch (kind_) {
        case Kind::TooLarge:
            return "requested surface allocation is too large";
        case Kind::OutOfMemory:
            return fmt::format("not enough memory to allocate {} bytes", bytes_);
    }
    return {};
}

}  // namespace velmora::raster
