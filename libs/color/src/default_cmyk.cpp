// The process-wide default CMYK transforms: the built-in coated CMYK profile to sRGB and back,
// relative colorimetric with black-point compensation, each built once on first use. A build
// that fails leaves that direction unavailable for the rest of the process.
#include <optional>

#include "velmora/cms/builtin.hpp"
#include "velmora/cms/transform.hpp"
#include "velmora/color/cmyk.hpp"

namespace velmora::color {
namespace {

using cms::BuiltinProfile;
using cms::ColorTransform;

std::optional<ColorTransform> build(BuiltinProfile src, BuiltinProfile dst) {
    auto t = ColorTransform::create(*cms::builtin_profile(src), *cms::builtin_profile(dst),
                                    {cms::RenderingIntent::RelativeColorimetric, true, true});
    if (!t)
        return std::nullopt;
    return std::move(*t);
}

const std::optional<ColorTransform>& cmyk_to_srgb() {
    static const std::optional<ColorTransform> t =
        build(BuiltinProfile::CoatedCmyk, BuiltinProfile::Srgb);
    return t;
}

const std::optional<ColorTransform>& srgb_to_cmyk() {
    static const std::optional<ColorTransform> t =
        build(BuiltinProfile::Srgb, BuiltinProfile::CoatedCmyk);
    return t;
}

}  // namespace

bool default_cmyk_to_rgb(const std::array<float, 4>& cmyk, std::array<float, 3>& rgb) {
    const auto& t = cmyk_to_srgb();
    if (!t)
        return false;
    float out[cms::kMaxChannels] = {};
    t->eval_pixel(cmyk.data(), out);
    rgb = {out[0], out[1], out[2]};
    return true;
}

bool default_rgb_to_cmyk(const std::array<float, 3>& rgb, std::array<float, 4>& cmyk) {
    const auto& t = srgb_to_cmyk();
    if (!t)
        return false;
    float out[cms::kMaxChannels] = {};
    t->eval_pixel(rgb.data(), out);
    cmyk = {out[0], out[1], out[2], out[3]};
    return true;
}

}  // namespace velmora::color
