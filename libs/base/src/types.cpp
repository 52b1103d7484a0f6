// Names and derived formatting of the shared value types.
#include "velmora/base/types.hpp"

#include <fmt/format.h>

namespace velmora {
namespace {

constexpr std::string_view kColorModeNames[kColorModeCount] = {
    "Bitmap", "Grayscale", "Indexed", "Rgb", "Cmyk", "Lab", "Multichannel", "Duotone"};

constexpr std::string_view kSampleFormatNames[kSampleFormatCount] = {"U8", "U16", "F32"};

constexpr std::string_view kBlendModeNames[kBlendModeCount] = {
    "PassThrough", "Normal",       "Dissolve",          "Darken",
    "Multiply",    "ColorBurn",    "LinearBurn",        "DarkerColor",
    "Lighten",     "Screen",       "ColorDodge",        "LinearDodge",
    "LighterColor", "Overlay",     "SoftLight",         "HardLight",
    "VividLight",  "LinearLight",  "PinLight",          "HardMix",
    "Difference",  "Exclusion",    "Subtract",          "Divide",
    "Hue",         "Saturation",   "Color",             "Luminosity",
    "Reflect",     "Glow",         "Negation",          "Xor",
    "PaintNetColorBurn", "PaintNetColorDodge"};

template <typename E, std::size_t N>
std::optional<E> parse_by_name(const std::string_view (&names)[N], std::string_view s) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == s) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

}  // namespace

namespace {
std::string with_fraction(std::string s) {
    if (s.find_first_of(".eEn") == std::string::npos) {
        s += ".0";
    }
    return s;
}
}  // namespace

std::string format_real(double v) { return with_fraction(fmt::format("{}", v)); }
std::string format_real(float v) { return with_fraction(fmt::format("{}", v)); }

std::string_view name(ColorMode m) { return kColorModeNames[static_cast<std::size_t>(m)]; }
std::string_view name(SampleFormat s) { return kSampleFormatNames[static_cast<std::size_t>(s)]; }
std::string_view name(BlendMode b) { return kBlendModeNames[static_cast<std::size_t>(b)]; }

std::optional<ColorMode> parse_color_mode(std::string_view s) {
    return parse_by_name<ColorMode>(kColorModeNames, s);
}
std::optional<SampleFormat> parse_sample_format(std::string_view s) {
    return parse_by_name<SampleFormat>(kSampleFormatNames, s);
}
std::optional<BlendMode> parse_blend_mode(std::string_view s) {
    return parse_by_name<BlendMode>(kBlendModeNames, s);
}

std::string to_debug_string(const PixelFormat& f) {
    return fmt::format("PixelFormat {{ mode: {}, sample: {}, alpha: {} }}", name(f.mode),
                       name(f.sample), f.alpha);
}

std::string to_debug_string(const Color& c) {
    return fmt::format("Color {{ mode: {}, c: [{}, {}, {}, {}], alpha: {} }}", name(c.mode),
                       format_real(c.c[0]), format_real(c.c[1]), format_real(c.c[2]),
                       format_real(c.c[3]), format_real(c.alpha));
}

std::string to_debug_string(const Rect& r) {
    return fmt::format("Rect {{ x0: {}, y0: {}, x1: {}, y1: {} }}", r.x0, r.y0, r.x1, r.y1);
}

std::string to_debug_string(const Point& p) {
    return fmt::format("Point {{ x: {}, y: {} }}", format_real(p.x), format_real(p.y));
}

}  // namespace velmora
