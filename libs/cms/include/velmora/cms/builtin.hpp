// The built-in profiles (sRGB, wide-gamut RGB spaces, gray, Lab identity and the synthetic
// coated CMYK), their lookup by name, the default profile of a colour space, and profiles
// from ITU-T H.273 codes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "velmora/cms/profile.hpp"

namespace velmora::cms {

enum class BuiltinProfile : std::uint8_t {
    Srgb = 0,
    DisplayP3 = 1,
    AdobeRgbCompat = 2,
    ProPhotoCompat = 3,
    LinearSrgb = 4,
    AcesCg = 5,
    Rec2020 = 6,
    GrayGamma22 = 7,
    SGray = 8,
    DotGain20Compat = 9,
    LabD50 = 10,
    CoatedCmyk = 11,
    None = 255,
};
inline constexpr std::size_t kBuiltinProfileCount = 12;

/// The copyright text of every profile the system generates.
inline constexpr std::string_view kGeneratedCopyright =
    "Made by velmora-cms; dedicated to the public domain under CC0 1.0 Universal.";

/// The shared built-in, built once on first use; never fails. `None` is a broken contract.
const std::shared_ptr<const IccProfile>& builtin_profile(BuiltinProfile id);
const std::shared_ptr<const IccProfile>& linear_gray_profile();

/// "srgb", "display-p3", ... (empty for None).
std::string_view builtin_canonical_id(BuiltinProfile id);
std::string_view builtin_description(BuiltinProfile id);

/// By alias (case, spaces and punctuation ignored) or by exact description ignoring ASCII
/// case; None when the text names no built-in.
BuiltinProfile parse_builtin_profile_id(std::string_view text);

/// Lab, Rgb, Gray and Cmyk have a default built-in; other spaces none.
std::shared_ptr<const IccProfile> default_profile_for_space(IccColorSpace space);

/// A profile for H.273 colour primaries 1, 9, 12 and transfer 1, 4, 5, 6, 8, 13, 14, 15.
std::optional<IccProfile> profile_from_h273(std::uint16_t primaries, std::uint16_t transfer,
                                            bool samples_linear);

struct Primaries {
    double rx, ry, gx, gy, bx, by;
};
/// An RGB matrix/TRC profile adapted to D50 and balanced onto the encoded PCS white.
IccProfile matrix_shaper_profile(std::string description, const Primaries& primaries,
                                 const Xyz& white, const ToneCurve& curve);
IccProfile gray_profile(std::string description, const ToneCurve& curve);

/// The sRGB and BT.709 tone curves (parametric function type 3).
ToneCurve srgb_curve();
ToneCurve bt709_curve();

}  // namespace velmora::cms
