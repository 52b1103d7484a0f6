// The small value types every library shares: colour modes, sample and pixel formats, colour
// values, integer rectangles, real points and layer blend modes. Plain values, copied freely and
// compared field by field; the order of every enumeration is fixed and tables index by it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// Colour mode of a document or surface, in its fixed order.
enum class ColorMode : std::uint8_t {
    Bitmap,
    Grayscale,
    Indexed,
    Rgb,
    Cmyk,
    Lab,
    Multichannel,
    Duotone,
};
inline constexpr std::size_t kColorModeCount = 8;

/// Colour channels a surface of this mode holds (alpha, when present, comes on top).
/// Indexed and Multichannel hold three RGB-like channels; Bitmap and Duotone one gray channel.
constexpr int color_channels(ColorMode m) {
    constexpr int kChannels[kColorModeCount] = {1, 1, 3, 3, 4, 3, 3, 1};
    return kChannels[static_cast<std::size_t>(m)];
}

/// Bitmap, Grayscale and Duotone hold one gray level.
constexpr bool is_gray_mode(ColorMode m) {
    return m == ColorMode::Bitmap || m == ColorMode::Grayscale || m == ColorMode::Duotone;
}

/// Type of one sample: 1, 2 or 4 bytes, little-endian.
enum class SampleFormat : std::uint8_t { U8, U16, F32 };
inline constexpr std::size_t kSampleFormatCount = 3;

constexpr int bytes_per_sample(SampleFormat s) {
    constexpr int kBytes[kSampleFormatCount] = {1, 2, 4};
    return kBytes[static_cast<std::size_t>(s)];
}

/// Layout of a surface's pixels: colour samples in mode order, then alpha when `alpha` is set.
struct PixelFormat {
    ColorMode mode = ColorMode::Rgb;
    SampleFormat sample = SampleFormat::U8;
    bool alpha = true;

    constexpr int samples_per_pixel() const { return color_channels(mode) + (alpha ? 1 : 0); }
    constexpr int bytes_per_pixel() const { return samples_per_pixel() * bytes_per_sample(sample); }
    friend constexpr bool operator==(const PixelFormat&, const PixelFormat&) = default;
};

/// One colour value: components normalised to 0..1 in every mode (Lab holds L/100,
/// (a+128)/255, (b+128)/255), only the first ones the mode needs meaningful, and an alpha.
/// Equality compares the mode and all four components and alpha (a NaN never equals).
struct Color {
    ColorMode mode = ColorMode::Rgb;
    std::array<float, 4> c{0.0f, 0.0f, 0.0f, 0.0f};
    float alpha = 1.0f;

    friend bool operator==(const Color& a, const Color& b) {
        return a.mode == b.mode && a.c[0] == b.c[0] && a.c[1] == b.c[1] && a.c[2] == b.c[2] &&
               a.c[3] == b.c[3] && a.alpha == b.alpha;
    }
};

/// Half-open integer rectangle: x0 <= x < x1, y0 <= y < y1. Empty when x0 >= x1 or y0 >= y1;
/// operations that find nothing return (0, 0, 0, 0).
struct Rect {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;

    constexpr bool is_empty() const { return x0 >= x1 || y0 >= y1; }
    /// Width and height as unsigned differences (0 for an empty rectangle).
    constexpr std::uint32_t width() const {
        return x1 > x0 ? static_cast<std::uint32_t>(static_cast<std::int64_t>(x1) - x0) : 0u;
    }
    constexpr std::uint32_t height() const {
        return y1 > y0 ? static_cast<std::uint32_t>(static_cast<std::int64_t>(y1) - y0) : 0u;
    }
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

/// Real point in document pixels, x to the right and y downward.
struct Point {
    double x = 0.0;
    double y = 0.0;
    friend constexpr bool operator==(const Point&, const Point&) = default;
};

/// Layer blend mode, 34 variants in their fixed order.
enum class BlendMode : std::uint8_t {
    PassThrough,
    Normal,
    Dissolve,
    Darken,
    Multiply,
    ColorBurn,
    LinearBurn,
    DarkerColor,
    Lighten,
    Screen,
    ColorDodge,
    LinearDodge,
    LighterColor,
    Overlay,
    SoftLight,
    HardLight,
    VividLight,
    LinearLight,
    PinLight,
    HardMix,
    Difference,
    Exclusion,
    Subtract,
    Divide,
    Hue,
    Saturation,
    Color,
    Luminosity,
    Reflect,
    Glow,
    Negation,
    Xor,
    PaintNetColorBurn,
    PaintNetColorDodge,
};
inline constexpr std::size_t kBlendModeCount = 34;

/// Variant names, as the native manifest and derived formatting write them.
std::string_view name(ColorMode m);
std::string_view name(SampleFormat s);
std::string_view name(BlendMode b);

/// The variant with this exact (case-sensitive) name, or none.
std::optional<ColorMode> parse_color_mode(std::string_view s);
std::optional<SampleFormat> parse_sample_format(std::string_view s);
std::optional<BlendMode> parse_blend_mode(std::string_view s);

/// Shortest decimal form that reads back to the same value, always with a fraction or an
/// exponent (700 prints as "700.0"); "inf", "-inf" and "nan" as such.
std::string format_real(double v);
std::string format_real(float v);  // shortest form of the single-precision value

/// Derived formatting: the type name and its fields in order,
/// e.g. `PixelFormat { mode: Rgb, sample: U8, alpha: true }`.
std::string to_debug_string(const PixelFormat& f);
std::string to_debug_string(const Color& c);
std::string to_debug_string(const Rect& r);
std::string to_debug_string(const Point& p);

}  // namespace velmora
