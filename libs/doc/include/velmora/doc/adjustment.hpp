// The adjustment record of adjustment layers and image adjustments: seventeen kinds with their
// settings in stored units, the values of a new adjustment, and the hue-range, curve and levels
// table helpers that commands and the compositor build on.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/cms/lut_format.hpp"
#include "velmora/doc/shared.hpp"

namespace velmora::doc {

/// Levels of one channel, normalised so that 1.0 is level 255 (gamma is not normalised).
struct LevelsChannel {
    float in_black = 0.0f;
    float in_white = 1.0f;
    float gamma = 1.0f;
    float out_black = 0.0f;
    float out_white = 1.0f;
    friend bool operator==(const LevelsChannel&, const LevelsChannel&) = default;
};

/// Channel set of Levels and Curves.
enum class AdjustmentSpace : std::uint8_t { Rgb, Cmyk, Lab };
/// The space a new adjustment takes in a document of this mode.
AdjustmentSpace space_for_mode(ColorMode m);

/// Hue, saturation and lightness of one hue range, with its four increasing hue bounds.
struct HueRange {
    float hue = 0.0f;
    float saturation = 0.0f;
    float lightness = 0.0f;
    std::array<float, 4> bounds{-45.0f, -15.0f, 15.0f, 45.0f};
    friend bool operator==(const HueRange&, const HueRange&) = default;
};

/// The kind of a colour-lookup file: the one enumeration the LUT readers use.
using LutFormat = cms::LutFormat;

/// A colour-lookup file as read, kept to be saved again.
struct LutSource {
    LutFormat format = LutFormat::Cube;
    SharedBytes bytes;
    friend bool operator==(const LutSource&, const LutSource&) = default;
};

/// A shared lookup table of f32 values; copies of the record share it.
class SharedFloats {
public:
    SharedFloats() : v_(std::make_shared<const std::vector<float>>()) {}
    explicit SharedFloats(std::vector<float> v)
        : v_(std::make_shared<const std::vector<float>>(std::move(v))) {}
    const std::vector<float>& values() const { return *v_; }
    friend bool operator==(const SharedFloats& a, const SharedFloats& b) {
        return a.v_ == b.v_ || *a.v_ == *b.v_;
    }

private:
    std::shared_ptr<const std::vector<float>> v_;
};

using CurvePoints = std::vector<CurvePoint>;
inline const CurvePoints kIdentityCurve{{0.0f, 0.0f}, {1.0f, 1.0f}};

/// Settings of each adjustment kind, in stored units, with the values of a new adjustment.
namespace adjust {

struct BrightnessContrast {
    float brightness = 0.0f;
    float contrast = 0.0f;
    bool legacy = false;
    friend bool operator==(const BrightnessContrast&, const BrightnessContrast&) = default;
};
struct Levels {
    LevelsChannel master;
    std::array<LevelsChannel, 3> per_channel{};
    AdjustmentSpace space = AdjustmentSpace::Rgb;
    LevelsChannel black;
    friend bool operator==(const Levels&, const Levels&) = default;
};
struct Curves {
    CurvePoints master = kIdentityCurve;
    std::array<CurvePoints, 3> per_channel{kIdentityCurve, kIdentityCurve, kIdentityCurve};
    AdjustmentSpace space = AdjustmentSpace::Rgb;
    CurvePoints black = kIdentityCurve;
    bool pencil = false;
    friend bool operator==(const Curves&, const Curves&) = default;
};
struct Exposure {
    float exposure = 0.0f;
    float offset = 0.0f;
    float gamma = 1.0f;
    friend bool operator==(const Exposure&, const Exposure&) = default;
};
struct Vibrance {
    float vibrance = 0.0f;
    float saturation = 0.0f;
    friend bool operator==(const Vibrance&, const Vibrance&) = default;
};
struct HueSaturation {
    float hue = 0.0f;
    float saturation = 0.0f;
    float lightness = 0.0f;
    bool colorize = false;
    /// Reds, yellows, greens, cyans, blues, magentas.
    std::array<HueRange, 6> ranges = default_ranges();
    static std::array<HueRange, 6> default_ranges();
    friend bool operator==(const HueSaturation&, const HueSaturation&) = default;
};
struct ColorBalance {
    std::array<float, 3> shadows{0, 0, 0};
    std::array<float, 3> midtones{0, 0, 0};
    std::array<float, 3> highlights{0, 0, 0};
    bool preserve_luminosity = true;
    friend bool operator==(const ColorBalance&, const ColorBalance&) = default;
};
struct BlackWhite {
    std::array<float, 6> weights{40, 60, 40, 60, 20, 80};
    std::optional<std::array<float, 3>> tint;
    friend bool operator==(const BlackWhite&, const BlackWhite&) = default;
};
struct PhotoFilter {
    std::array<float, 3> color{236.0f / 255.0f, 138.0f / 255.0f, 0.0f};
    float density = 0.25f;
    bool preserve_luminosity = true;
    friend bool operator==(const PhotoFilter&, const PhotoFilter&) = default;
};
struct ChannelMixer {
    std::array<std::array<float, 4>, 3> matrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    bool monochrome = false;
    friend bool operator==(const ChannelMixer&, const ChannelMixer&) = default;
};
struct ColorLookup {
    std::string name;
    std::optional<SharedFloats> lut;
    std::uint32_t size = 0;
    bool tetrahedral = false;
    bool dither = false;
    std::optional<LutSource> source;
    friend bool operator==(const ColorLookup&, const ColorLookup&) = default;
};
struct Invert {
    friend bool operator==(const Invert&, const Invert&) = default;
};
struct Posterize {
    std::uint32_t levels = 4;
    friend bool operator==(const Posterize&, const Posterize&) = default;
};
struct Threshold {
    float level = 128.0f / 255.0f;
    friend bool operator==(const Threshold&, const Threshold&) = default;
};
using GradientMapStop = std::pair<float, std::array<float, 3>>;
struct GradientMap {
    std::vector<GradientMapStop> stops{{0.0f, {0, 0, 0}}, {1.0f, {1, 1, 1}}};
    bool reverse = false;
    bool dither = false;
    friend bool operator==(const GradientMap&, const GradientMap&) = default;
};
struct SelectiveColor {
    bool relative = true;
    /// Reds, yellows, greens, cyans, blues, magentas, whites, neutrals, blacks: C, M, Y, K.
    std::array<std::array<float, 4>, 9> adjustments{};
    friend bool operator==(const SelectiveColor&, const SelectiveColor&) = default;
};
struct Unsupported {
    std::string psd_key;
    SharedBytes raw;
    friend bool operator==(const Unsupported&, const Unsupported&) = default;
};

}  // namespace adjust

struct Adjustment {
    using BrightnessContrast = adjust::BrightnessContrast;
    using Levels = adjust::Levels;
    using Curves = adjust::Curves;
    using Exposure = adjust::Exposure;
    using Vibrance = adjust::Vibrance;
    using HueSaturation = adjust::HueSaturation;
    using ColorBalance = adjust::ColorBalance;
    using BlackWhite = adjust::BlackWhite;
    using PhotoFilter = adjust::PhotoFilter;
    using ChannelMixer = adjust::ChannelMixer;
    using ColorLookup = adjust::ColorLookup;
    using Invert = adjust::Invert;
    using Posterize = adjust::Posterize;
    using Threshold = adjust::Threshold;
    using GradientMap = adjust::GradientMap;
    using SelectiveColor = adjust::SelectiveColor;
    using Unsupported = adjust::Unsupported;
    using GradientMapStop = adjust::GradientMapStop;

    enum class Kind : std::uint8_t {
        BrightnessContrast,
        Levels,
        Curves,
        Exposure,
        Vibrance,
        HueSaturation,
        ColorBalance,
        BlackWhite,
        PhotoFilter,
        ChannelMixer,
        ColorLookup,
        Invert,
        Posterize,
        Threshold,
        GradientMap,
        SelectiveColor,
        Unsupported,
    };
    static constexpr std::size_t kKindCount = 17;

    using Value =
        std::variant<BrightnessContrast, Levels, Curves, Exposure, Vibrance, HueSaturation,
                     ColorBalance, BlackWhite, PhotoFilter, ChannelMixer, ColorLookup, Invert,
                     Posterize, Threshold, GradientMap, SelectiveColor, Unsupported>;
    Value value;

    Adjustment();  // a new brightness/contrast adjustment
    explicit Adjustment(Value v) : value(std::move(v)) {}

    /// A new adjustment of the kind; Levels and Curves take the space of the document's mode.
    static Adjustment make(Kind kind, ColorMode doc_mode);

    Kind kind() const { return static_cast<Kind>(value.index()); }
    template <typename T>
    const T* get() const {
        return std::get_if<T>(&value);
    }
    template <typename T>
    T* get() {
        return std::get_if<T>(&value);
    }
    friend bool operator==(const Adjustment&, const Adjustment&) = default;
};

std::string_view name(Adjustment::Kind k);  // "Levels"
/// Command kind name ("brightnessContrast"); empty for Unsupported.
std::string_view command_kind_name(Adjustment::Kind k);
std::optional<Adjustment::Kind> parse_command_kind(std::string_view s);
std::string_view name(AdjustmentSpace s);
std::string_view name(LutFormat f);

/// Four hue bounds made increasing, spanning at most 359 degrees, the inner pair centred in
/// [-30, 330); (-45, -15, 15, 45) when any bound is not finite.
std::array<float, 4> normalize_hue_bounds(float b0, float b1, float b2, float b3);
/// 256 levels of the piecewise-linear curve through the finite points (sorted stably by x);
/// the identity ramp with fewer than two points. Entries clamped to 0..1.
std::vector<float> curve_table_from_points(const std::vector<std::pair<float, float>>& pairs);
/// 256 points (i / 255, value) of a drawn curve; missing or non-finite values repeat the
/// previous point's level (0 before the first).
std::vector<std::pair<float, float>> pencil_points_from_values(const std::vector<float>& values);
/// One channel's levels at x: input range and gamma curve (with a finite slope at 0 for gamma
/// above 1), then the output range. With `quantise` and a finite `steps` of at least 1, every
/// stage lands on the grid of `steps` levels, as integer arithmetic at that depth would.
float levels_map(const LevelsChannel& c, float x, bool quantise, float steps);
/// Levels of channel then master at g / 4095 for g in start..end, unquantised, unclamped
/// arithmetic with a sign-preserving gamma; entries clamped to 0..1.
std::vector<float> levels_table_float(const LevelsChannel& master, const LevelsChannel& channel,
                                      std::size_t start, std::size_t end);
/// `levels_map` of channel then master at i / 4095 for i in start..end; not clamped.
std::vector<float> levels_table(const LevelsChannel& master, const LevelsChannel& channel,
                                bool quantise, float steps, std::size_t start, std::size_t end);

/// The names the compositor's tables use for the two levels tables above.
inline std::vector<float> curves_lut_4096(const LevelsChannel& master, const LevelsChannel& channel,
                                          std::size_t start, std::size_t end, bool quantise,
                                          float steps) {
    return levels_table(master, channel, quantise, steps, start, end);
}
inline std::vector<float> levels_lut_float(const LevelsChannel& master,
                                           const LevelsChannel& channel, std::size_t start,
                                           std::size_t end) {
    return levels_table_float(master, channel, start, end);
}

std::string to_debug_string(const LevelsChannel& c);
std::string to_debug_string(const HueRange& r);
std::string to_debug_string(const Adjustment& a);

}  // namespace velmora::doc
