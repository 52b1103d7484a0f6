// The CMYK conversion of a document's own ICC profile: two transforms between the profile and
// sRGB, built once per shared ICC buffer and found again by the buffer's identity.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "velmora/color/cmyk.hpp"

namespace velmora::color {

using SharedIccBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

/// The conversion for a CMYK document whose profile is `icc`; null when there is no profile,
/// when it does not parse, is not CMYK, is the built-in coated CMYK profile (the default
/// transforms already use it) or its transforms cannot be built. Results, null included, are
/// cached by buffer identity without keeping the buffer alive; entries of released buffers are
/// dropped by the next call. Relative colorimetric with black-point compensation.
SharedCmykConversion cmyk_conversion_for_profile(const SharedIccBytes& icc);

}  // namespace velmora::color
