// The process-wide default CMYK transforms (built-in coated CMYK to sRGB and back). Until they
// can be built from the built-in profiles, neither is available and the plain formulas apply.
#include "velmora/color/cmyk.hpp"

namespace velmora::color {

bool default_cmyk_to_rgb(const std::array<float, 4>& /*cmyk*/, std::array<float, 3>& /*rgb*/) {
    return false;
}

bool default_rgb_to_cmyk(const std::array<float, 3>& /*rgb*/, std::array<float, 4>& /*cmyk*/) {
    return false;
}

}  // namespace velmora::color
