// The layer style: the `Effects` record of a layer and its ten kinds of effect (shadows, glows,
// stroke, overlays, satin, bevel and emboss) with the values a new effect starts from. Patterns
// are named by id and name only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/doc/fill.hpp"
#include "velmora/doc/shared.hpp"

namespace velmora::doc {

/// Tone curve of an effect: the identity, or a named curve of points with corner flags.
struct Contour {
    struct Linear {
        friend bool operator==(const Linear&, const Linear&) = default;
    };
    struct Custom {
        std::string name;
        std::vector<CurvePoint> points;
        std::vector<bool> corners;  // one per point: true for a sharp corner
        friend bool operator==(const Custom&, const Custom&) = default;
    };
    std::variant<Linear, Custom> value;

    bool is_linear() const { return value.index() == 0; }
    const Custom* custom() const { return std::get_if<Custom>(&value); }
    friend bool operator==(const Contour&, const Contour&) = default;
};

/// Enabled flag, blend mode and opacity (0..1) shared by every kind but bevel and emboss.
struct FxCommon {
    bool enabled = true;
    BlendMode blend = BlendMode::Normal;
    float opacity = 1.0f;
    friend bool operator==(const FxCommon&, const FxCommon&) = default;
};

/// Paint of glows and strokes: a colour, a gradient, or a pattern laid out unrotated.
struct FxPaint {
    struct Pattern {
        std::string name;
        std::string id;
        float scale = 1.0f;
        friend bool operator==(const Pattern&, const Pattern&) = default;
    };
    std::variant<Color, Gradient, Pattern> value{kRgbBlack};

    const Color* color() const { return std::get_if<Color>(&value); }
    const Gradient* gradient() const { return std::get_if<Gradient>(&value); }
    const Pattern* pattern() const { return std::get_if<Pattern>(&value); }
    friend bool operator==(const FxPaint&, const FxPaint&) = default;
};

/// Drop shadow and inner shadow. `spread` is the choke of an inner shadow.
struct Shadow {
    FxCommon common{true, BlendMode::Multiply, 0.75f};
    Color color = kRgbBlack;
    float angle = 120.0f;
    bool use_global_light = true;
    float distance = 5.0f;
    float spread = 0.0f;
    float size = 5.0f;
    Contour contour;
    bool anti_alias = false;
    float noise = 0.0f;
    bool knocks_out = true;
    friend bool operator==(const Shadow&, const Shadow&) = default;
};

enum class GlowTechnique : std::uint8_t { Softer, Precise };
enum class GlowSource : std::uint8_t { Center, Edge };

/// The colour of a new glow: 255, 255, 190 in 8-bit terms.
inline constexpr Color kGlowColor{ColorMode::Rgb, {1.0f, 1.0f, 0.745098f, 0.0f}, 1.0f};

/// Outer glow and inner glow. `spread` is the choke of an inner glow.
struct Glow {
    FxCommon common{true, BlendMode::Screen, 0.75f};
    FxPaint paint{kGlowColor};
    GlowTechnique technique = GlowTechnique::Softer;
    float spread = 0.0f;
    float size = 5.0f;
    Contour contour;
    bool anti_alias = false;
    float range = 0.5f;
    float jitter = 0.0f;
    float noise = 0.0f;
    GlowSource source = GlowSource::Edge;
    friend bool operator==(const Glow&, const Glow&) = default;
};

enum class StrokePosition : std::uint8_t { Outside, Inside, Center };

struct StrokeFx {
    FxCommon common;
    float size = 1.0f;
    StrokePosition position = StrokePosition::Inside;
    FxPaint paint;
    bool overprint = false;
    friend bool operator==(const StrokeFx&, const StrokeFx&) = default;
};

struct ColorOverlay {
    FxCommon common;
    Color color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
    friend bool operator==(const ColorOverlay&, const ColorOverlay&) = default;
};

struct GradientOverlay {
    FxCommon common;
    Gradient gradient;
    bool dither = false;
    std::optional<GradientInterpolation> interpolation;
    friend bool operator==(const GradientOverlay&, const GradientOverlay&) = default;
};

struct PatternOverlay {
    FxCommon common;
    std::string name;
    std::string id;
    float scale = 1.0f;
    float angle = 0.0f;
    bool link = true;
    std::array<float, 2> phase{0.0f, 0.0f};
    friend bool operator==(const PatternOverlay&, const PatternOverlay&) = default;
};

struct Satin {
    FxCommon common{true, BlendMode::Multiply, 0.5f};
    Color color = kRgbBlack;
    float angle = 19.0f;
    float distance = 11.0f;
    float size = 14.0f;
    Contour contour;
    bool anti_alias = true;
    bool invert = true;
    friend bool operator==(const Satin&, const Satin&) = default;
};

enum class BevelStyle : std::uint8_t { OuterBevel, InnerBevel, Emboss, PillowEmboss, StrokeEmboss };
enum class BevelTechnique : std::uint8_t { Smooth, ChiselHard, ChiselSoft };

struct BevelContour {
    Contour contour;
    float range = 0.5f;
    bool anti_alias = false;
    friend bool operator==(const BevelContour&, const BevelContour&) = default;
};

struct BevelTexture {
    std::string name;
    std::string id;
    float scale = 1.0f;
    float depth = 1.0f;
    bool invert = false;
    bool link = true;
    std::array<float, 2> phase{0.0f, 0.0f};
    friend bool operator==(const BevelTexture&, const BevelTexture&) = default;
};

struct Bevel {
    bool enabled = true;
    BevelStyle style = BevelStyle::InnerBevel;
    BevelTechnique technique = BevelTechnique::Smooth;
    float depth = 1.0f;
    bool up = true;
    float size = 5.0f;
    float soften = 0.0f;
    float angle = 120.0f;
    float altitude = 30.0f;
    bool use_global_light = true;
    Contour gloss_contour;
    bool gloss_anti_alias = false;
    FxCommon highlight{true, BlendMode::Screen, 0.75f};
    Color highlight_color = kRgbWhite;
    FxCommon shadow{true, BlendMode::Multiply, 0.75f};
    Color shadow_color = kRgbBlack;
    std::optional<BevelContour> contour;
    std::optional<BevelTexture> texture;
    friend bool operator==(const Bevel&, const Bevel&) = default;
};

enum class EffectKind : std::uint8_t {
    DropShadow,
    InnerShadow,
    OuterGlow,
    InnerGlow,
    Stroke,
    ColorOverlay,
    GradientOverlay,
    PatternOverlay,
    Satin,
    BevelEmboss,
};
inline constexpr std::size_t kEffectKindCount = 10;

std::string_view name(EffectKind k);
std::string_view name(GlowTechnique t);
std::string_view name(GlowSource s);
std::string_view name(StrokePosition p);
std::string_view name(BevelStyle s);
std::string_view name(BevelTechnique t);

/// One effect of a layer style; the alternative's index is its `EffectKind`.
struct Effect {
    using Value = std::variant<Shadow, Shadow, Glow, Glow, StrokeFx, ColorOverlay, GradientOverlay,
                               PatternOverlay, Satin, Bevel>;
    Value value;

    /// A new effect of the kind with the values of a new effect.
    static Effect make(EffectKind kind);

    EffectKind kind() const { return static_cast<EffectKind>(value.index()); }
    /// The effect's shared settings; none for bevel and emboss.
    const FxCommon* common() const;
    FxCommon* common();
    /// Drawn when its `common` (a bevel: its own flag) is enabled.
    bool enabled() const;

    const Shadow* shadow() const;  // drop or inner shadow
    const Glow* glow() const;      // outer or inner glow
    Shadow* shadow();
    Glow* glow();
    template <EffectKind K>
    auto* get() {
        return std::get_if<static_cast<std::size_t>(K)>(&value);
    }
    template <EffectKind K>
    const auto* get() const {
        return std::get_if<static_cast<std::size_t>(K)>(&value);
    }

    /// The effect with every colour it holds converted to `mode` (pattern paints and pattern
    /// overlays have none).
    Effect convert_to(ColorMode mode) const;

    friend bool operator==(const Effect&, const Effect&) = default;
};

/// The layer style.
struct Effects {
    bool enabled = true;
    std::vector<Effect> items;
    std::optional<SharedBytes> psd_raw;
    std::optional<Point> reference;

    /// True when the style is enabled and at least one item is.
    bool any_enabled() const;
    /// Resizing with the image: multiplies the pixel lengths (shadow and satin distance and
    /// size, glow and stroke size, bevel size and soften), the scale of pattern overlays and of
    /// a stroke's pattern paint by `factor`; any other factor than 1 drops `psd_raw`.
    void scale_lengths(float factor);
    friend bool operator==(const Effects&, const Effects&) = default;
};

std::string to_debug_string(const Contour& c);
std::string to_debug_string(const FxCommon& c);
std::string to_debug_string(const FxPaint& p);
std::string to_debug_string(const Effect& e);
std::string to_debug_string(const Effects& e);

}  // namespace velmora::doc
