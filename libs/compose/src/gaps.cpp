// Stand-ins for the parts of compositing that are not built yet; none invents a result of its own.
#include "gaps.hpp"

namespace velmora::compose {

Rgba multichannel_base_pixel() {
    return {1.0f, 1.0f, 1.0f, 1.0f};
}

}  // namespace velmora::compose
