// The in-memory ICC profile: the header fields, white and black points, matrices, tone curves
// and look-up-table tags the colour engine uses, with the parser, the stage lists of each
// direction, the serialised bytes and profile equality.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora/cms/icc_error.hpp"
#include "velmora/cms/pipeline.hpp"
#include "velmora/cms/tone_curve.hpp"

namespace velmora::cms {

/// Device class; `Unknown` keeps its raw signature in `IccProfile::class_signature`.
enum class ProfileClass : std::uint8_t {
    Input,
    Display,
    Output,
    DeviceLink,
    ColorSpace,
    Abstract,
    NamedColor,
    Unknown,
};

enum class ColorSpaceKind : std::uint8_t {
    Xyz,
    Lab,
    Luv,
    YCbCr,
    Yxy,
    Rgb,
    Gray,
    Hsv,
    Hls,
    Cmyk,
    Cmy,
    Color,    // n-colour space, `value` holds n (2..15)
    Unknown,  // `value` holds the raw signature
};

/// Data colour space of a profile.
struct IccColorSpace {
    ColorSpaceKind kind = ColorSpaceKind::Unknown;
    std::uint32_t value = 0;

    static IccColorSpace of(ColorSpaceKind k) { return {k, 0}; }
    static IccColorSpace from_signature(std::uint32_t sig);
    std::uint32_t signature() const;
    std::uint32_t channel_count() const;
    /// "Rgb", "Cmyk", "Color(5)", "Unknown(1234)".
    std::string name() const;
    friend bool operator==(const IccColorSpace&, const IccColorSpace&) = default;
};

enum class RenderingIntent : std::uint8_t {
    Perceptual = 0,
    RelativeColorimetric = 1,
    Saturation = 2,
    AbsoluteColorimetric = 3,
};

enum class LutEncoding : std::uint8_t { Lut8, Lut16, LutAB };

/// One decoded AToB or BToA tag.
struct LutTag {
    std::vector<Stage> stages;
    std::uint32_t inputs = 0;
    std::uint32_t outputs = 0;
    LutEncoding encoding = LutEncoding::LutAB;
    friend bool operator==(const LutTag&, const LutTag&) = default;
};

/// One direction of a profile as stages; `pcs_is_lab` describes its PCS side.
struct StageList {
    std::vector<Stage> stages;
    bool pcs_is_lab = false;
};

using Xyz = std::array<double, 3>;
using Matrix3 = std::array<double, 9>;
using IccBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

/// A 64-bit digest computed once; copies take the value when it is already computed.
class FingerprintCell {
public:
    FingerprintCell() = default;
    FingerprintCell(const FingerprintCell& o) { copy_from(o); }
    FingerprintCell& operator=(const FingerprintCell& o) {
        copy_from(o);
        return *this;
    }
    std::optional<std::uint64_t> get() const;
    void set(std::uint64_t v) const;
    void reset();

private:
    void copy_from(const FingerprintCell& o);
    mutable std::atomic<std::uint64_t> value_{0};
    mutable std::atomic<bool> ready_{false};
};

struct IccProfile {
    std::uint8_t version_major = 4;
    std::uint8_t version_minor = 0x30;
    ProfileClass profile_class = ProfileClass::Display;
    std::uint32_t class_signature = 0;  // raw signature of an Unknown class
    IccColorSpace color_space = IccColorSpace::of(ColorSpaceKind::Rgb);
    bool pcs_is_lab = false;
    RenderingIntent rendering_intent = RenderingIntent::Perceptual;
    Xyz white_point{0.9642, 1.0, 0.8249};
    std::optional<Xyz> black_point;
    std::optional<Matrix3> chromatic_adaptation;
    std::optional<Matrix3> colorant_matrix;  // rows X, Y, Z; columns red, green, blue
    std::optional<std::array<ToneCurve, 3>> rgb_trc;
    std::optional<ToneCurve> gray_trc;
    std::array<std::optional<LutTag>, 3> a_to_b;
    std::array<std::optional<LutTag>, 3> b_to_a;
    std::string description;
    std::string copyright;
    IccBytes icc;  // serialised bytes, shared between copies
    FingerprintCell fingerprint_cell;

    /// A gray profile as RGB with three copies of its curve; none for Lab PCS or no kTRC.
    std::optional<IccProfile> as_rgb() const;
    /// The held bytes, or a fresh serialisation (not stored) when none are held.
    IccBytes icc_bytes() const;
    /// The profile with newly serialised bytes held.
    static IccProfile reserialize(IccProfile p);
    /// Digest of icc_bytes(), computed once.
    std::uint64_t fingerprint() const;
    /// Same shared bytes, or equal fingerprints and byte-identical serialisations.
    bool eq(const IccProfile& other) const;

    tl::expected<StageList, IccError> a_to_b_pipeline(RenderingIntent intent) const;
    tl::expected<StageList, IccError> b_to_a_pipeline(RenderingIntent intent) const;
    /// True when the PCS-to-device list builds for Perceptual, Relative and Saturation.
    bool can_be_output() const;
    /// Whether both profiles map device values to the same colours (within 0.5 dE76).
    bool same_colors_as(const IccProfile& other) const;
};

/// Parses an embedded or stand-alone profile; the bytes may run past the profile.
tl::expected<IccProfile, IccError> parse_icc_profile(std::span<const std::uint8_t> bytes);

/// "perceptual", "relative colorimetric", "Relative-Colorimetric", "2", ...; none otherwise.
std::optional<RenderingIntent> parse_rendering_intent(std::string_view text);

/// "Input", ..., "Unknown(1234)".
std::string profile_class_name(ProfileClass c, std::uint32_t raw_signature = 0);
std::uint32_t profile_class_signature(ProfileClass c, std::uint32_t raw_signature = 0);

}  // namespace velmora::cms
