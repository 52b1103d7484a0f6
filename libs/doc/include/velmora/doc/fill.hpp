// Paint records: the fill of fill and shape layers (solid, gradient, pattern), the gradient that
// layer effects use, and the record of how a gradient overlay's stops were resampled. Patterns
// are referred to by id and name only; their pixels live in the document's pattern list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmora/base/types.hpp"

namespace velmora::doc {

/// A colour at a position 0..1 along a gradient. Lists keep the order they were given in.
struct ColorStop {
    float position = 0.0f;
    Color color;
    friend bool operator==(const ColorStop&, const ColorStop&) = default;
};

/// An opacity 0..1 at a position 0..1 along a gradient.
struct OpacityStop {
    float position = 0.0f;
    float opacity = 1.0f;
    friend bool operator==(const OpacityStop&, const OpacityStop&) = default;
};

enum class GradientStyle : std::uint8_t { Linear, Radial, Angle, Reflected, Diamond };

std::string_view name(GradientStyle s);
std::optional<GradientStyle> parse_gradient_style(std::string_view s);

/// Black (0, 0, 0) and white (1, 1, 1) RGB colours with alpha 1, as default gradients use them.
inline constexpr Color kRgbBlack{ColorMode::Rgb, {0.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
inline constexpr Color kRgbWhite{ColorMode::Rgb, {1.0f, 1.0f, 1.0f, 0.0f}, 1.0f};

/// Gradient paint of a fill: laid out by angle, scale and offset over the layer's extent
/// (`align`) or the whole canvas. `midpoints[i]` is where segment i of the position-sorted
/// stops mixes half and half (0.5 when absent; used held to 0.05..0.95).
struct GradientFill {
    std::vector<ColorStop> stops{{0.0f, kRgbBlack}, {1.0f, kRgbWhite}};
    float angle = 90.0f;
    float scale = 1.0f;
    GradientStyle style = GradientStyle::Linear;
    bool reverse = false;
    std::vector<OpacityStop> opacity_stops;
    std::vector<float> midpoints;
    std::array<float, 2> offset{0.0f, 0.0f};
    bool dither = false;
    bool align = true;

    /// Empties `midpoints` when every one lies within 1e-6 of 0.5, so that a gradient with
    /// centred midpoints has one record whether or not they were ever touched.
    void normalize_midpoints();
    friend bool operator==(const GradientFill&, const GradientFill&) = default;
};

/// Pattern paint of a fill: the pattern named by `id` then `name`, scaled, rotated and
/// shifted; `link` anchors it at the layer's top-left corner instead of the canvas origin.
struct PatternFill {
    std::string name;
    float scale = 1.0f;
    std::string id;
    float angle = 0.0f;
    bool link = true;
    std::array<float, 2> phase{0.0f, 0.0f};
    friend bool operator==(const PatternFill&, const PatternFill&) = default;
};

/// Where, within a gradient segment, the local fraction `f` (0..1) mixes the two stop colours
/// when the segment's midpoint is `m`: m is held to 0.05..0.95, and a midpoint within 1e-6 of
/// 0.5 leaves the segment linear.
float apply_midpoint(float f, float m);

enum class FillKind : std::uint8_t { Solid, Gradient, Pattern };

/// The paint of a fill layer, a shape layer or a shape stroke. Equality is exact, field by
/// field, IEEE on floats (a NaN angle makes a fill unequal to itself).
struct Fill {
    std::variant<Color, GradientFill, PatternFill> value{kRgbBlack};

    Fill() = default;
    Fill(const Color& c) : value(c) {}  // NOLINT: a colour is a solid fill
    Fill(GradientFill g) : value(std::move(g)) {}
    Fill(PatternFill p) : value(std::move(p)) {}

    FillKind kind() const { return static_cast<FillKind>(value.index()); }
    const Color* solid() const { return std::get_if<Color>(&value); }
    const GradientFill* gradient() const { return std::get_if<GradientFill>(&value); }
    const PatternFill* pattern() const { return std::get_if<PatternFill>(&value); }
    GradientFill* gradient() { return std::get_if<GradientFill>(&value); }

    /// The fill with every colour (solid colour, gradient stop colours) converted to `mode`;
    /// positions, opacity stops, midpoints and pattern fills stay as they are.
    Fill convert_to(ColorMode mode) const;

    friend bool operator==(const Fill&, const Fill&) = default;
};

/// The gradient of layer effects (glow and stroke paint, gradient overlay). Default-constructed
/// it is the starting gradient of a new overlay: black to white, linear, 90 degrees.
struct Gradient {
    std::vector<ColorStop> stops{{0.0f, kRgbBlack}, {1.0f, kRgbWhite}};
    std::vector<OpacityStop> opacity_stops;
    GradientStyle style = GradientStyle::Linear;
    float angle = 90.0f;
    float scale = 1.0f;
    bool reverse = false;
    bool align = true;
    std::array<float, 2> offset{0.0f, 0.0f};

    Gradient convert_to(ColorMode mode) const;
    friend bool operator==(const Gradient&, const Gradient&) = default;
};

/// How a gradient overlay's stops were resampled from the authored ones: method "classic",
/// "perceptual", "linear" or "smooth" (any other name: not resampled), smoothness in percent.
struct GradientInterpolation {
    std::string method;
    float smoothness = 100.0f;
    std::vector<ColorStop> stops;
    friend bool operator==(const GradientInterpolation&, const GradientInterpolation&) = default;
};

/// Derived formatting: type name and fields in declaration order.
std::string to_debug_string(const ColorStop& s);
std::string to_debug_string(const OpacityStop& s);
std::string to_debug_string(const GradientFill& g);
std::string to_debug_string(const PatternFill& p);
std::string to_debug_string(const Fill& f);
std::string to_debug_string(const Gradient& g);
std::string to_debug_string(const GradientInterpolation& g);

}  // namespace velmora::doc
