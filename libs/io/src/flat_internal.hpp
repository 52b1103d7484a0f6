// Private pieces of the flat export shared by its source files.
#pragma once

#include <optional>

#include "velmora/cms/profile.hpp"
#include "velmora/io/flat.hpp"

namespace velmora::io {

/// The image converted from `src` to `dst` in `type`, without an ICC profile; none when the two
/// profiles give the same colours.
IoResult<std::optional<codecs::CodecImage>> convert_image_profile(
    const codecs::CodecImage& img, const cms::IccProfile& src, const cms::IccProfile& dst,
    cms::RenderingIntent intent, bool bpc, codecs::CodecSampleType type);

/// An RGB image converted to `target` from its own RGB profile, or from sRGB without one; none
/// for other layouts or equal colours.
IoResult<std::optional<codecs::CodecImage>> convert_rgb_image_to_profile(
    const codecs::CodecImage& img, const cms::IccProfile& target, cms::RenderingIntent intent,
    bool bpc, codecs::CodecSampleType type);

/// A gray image converted to `target` (relative colorimetric, no black-point compensation) from
/// its own gray profile, or from sGray without one; none for other layouts or equal colours.
IoResult<std::optional<codecs::CodecImage>> convert_gray_image_to_profile(
    const codecs::CodecImage& img, const cms::IccProfile& target, codecs::CodecSampleType type);

/// A CMYK image in sRGB through its own CMYK profile (or the built-in coated CMYK).
IoResult<codecs::CodecImage> cmyk_to_srgb(const codecs::CodecImage& img);

}  // namespace velmora::io
