// The per-pixel pieces of the adjustment kinds: thresholds, the legacy brightness/contrast rows
// and table, float Levels, the ink and Lab forms of Invert, Posterize and Threshold, the Lab
// pixel kernels, and the colour kernels (vibrance, hue/saturation, photo filter, colour lookup,
// selective colour, CMYK blending). Pure functions; safe to call from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/compose/adjust.hpp"
#include "velmora/compose/rgba_image.hpp"
#include "velmora/doc/adjustment.hpp"

namespace velmora::compose {

using Rgb3 = std::array<float, 3>;

/// 128/255, the grey legacy contrast turns about in 8/16-bit documents and in Lab.
inline constexpr float kPivot128 = 128.0f / 255.0f;
/// 127/255, the pivot of float documents.
inline constexpr float kPivot127 = 127.0f / 255.0f;
/// The float just below 127/255: the pivot of the 4096-entry legacy table.
inline constexpr float kPivotTable = 0.49803919f;

/// Legacy brightness/contrast: v' = (v + pre - pivot) * factor + pivot + post. Contrast is
/// clamped to -100..99; brightness goes before a raised contrast and after a lowered one.
struct LegacyContrast {
    float pre = 0.0f;
    float factor = 1.0f;
    float post = 0.0f;
};
LegacyContrast legacy_contrast(float brightness, float contrast);

/// White (true) or black for an RGB pixel at the Threshold `level` (0..1) and depth code.
bool threshold_value(float r, float g, float b, float level, std::uint8_t depth);

/// 4096 entries over 0..1: the legacy formula about the table pivot, clamped; or the modern
/// brightness/contrast curve when not legacy.
std::vector<float> brightness_contrast_table(float brightness, float contrast, bool legacy);

/// Colour of every pixel with alpha > 0: clamp((c + pre - pivot) * factor + pivot + post).
void legacy_contrast_rows(std::span<float> rgba, const LegacyContrast& lc, float pivot);
/// The same about 127/255 without clamping (float documents).
void legacy_contrast_rows_float(std::span<float> rgba, const LegacyContrast& lc);

/// Identity of each Levels record (exact comparison with (0, 1, 1, 0, 1)).
bool levels_is_identity(const doc::LevelsChannel& c);
/// Red, green and blue records' identity flags packed one byte each, red lowest.
std::uint32_t levels_identity_flags(const doc::LevelsChannel& r, const doc::LevelsChannel& g,
                                    const doc::LevelsChannel& b);
/// One record on v, unclamped, with a sign-keeping gamma.
float levels_float(const doc::LevelsChannel& c, float v);
/// Float Levels of every pixel with alpha > 0: the channel record, then the master, each unless
/// its identity flag is set (bit k * 8 for channel k, `master_identity` for the master).
void levels_rows_float(std::span<float> rgba, std::uint32_t channel_flags,
                       const std::array<doc::LevelsChannel, 3>& channels, bool master_identity,
                       const doc::LevelsChannel& master);

/// Posterize one value in 0..1 (clamped) to `levels` (limited to 2..255) at the depth code.
float posterize_value(float v, std::uint32_t levels, std::uint8_t depth);

/// Invert, Posterize and Threshold on one Cmyk (4 values) or Lab (3) pixel in place; other
/// kinds and modes leave it alone. At most `values.size()` values (up to 4) are written.
void apply_to_pixels(const doc::Adjustment& adj, ColorMode mode, std::uint8_t depth,
                     std::span<float> values);

/// The brightness tone curve: x unchanged when brightness is 0 or not finite; otherwise x
/// clamped and brightened (or, for a negative brightness, the inverse by 32 bisections).
float brightness_curve(float x, float brightness);

/// The per-pixel form of an adjustment on Lab pixels (L, a, b normalised to 0..1).
class PixelKernel {
public:
    struct BrightnessContrast {
        LegacyContrast lc;
        float pivot = kPivot128;
        float brightness = 0.0f;
        float contrast = 0.0f;
        bool legacy = false;
    };
    struct Tables {
        std::array<std::vector<float>, 4> tables;
    };
    struct Threshold {
        float level8 = 128.0f;
    };
    struct PerPixel {
        const doc::Adjustment* adjustment = nullptr;  // borrowed for the kernel's lifetime
        std::uint8_t depth = kDepthU8;
    };
    using State = std::variant<BrightnessContrast, Tables, Threshold, PerPixel>;

    explicit PixelKernel(State s) : state_(std::move(s)) {}
    /// Changes one Lab pixel in place.
    void apply(float* lab) const;
    /// Changes `count` pixels `stride` floats apart.
    void apply_run(float* lab, std::size_t count, std::size_t stride) const;
    const State& state() const { return state_; }

private:
    State state_;
};

/// The Lab kernel of an adjustment: Brightness/Contrast, Levels and Curves in Lab space,
/// Invert, Posterize (borrowing `adj`) and Threshold; none for every other kind.
std::optional<PixelKernel> pixel_kernel(const doc::Adjustment& adj, std::uint8_t depth);

/// Weighted corners of a tetrahedron: ((w0 c0 + w1 c1) + w2 c2) + w3 c3 per component.
struct TetraCorner {
    float weight = 0.0f;
    Rgb3 color{};
};
Rgb3 tetrahedral_blend(const std::array<TetraCorner, 4>& corners);

/// A colour table of n^3 RGB entries, red fastest, sampled at the pixel (clamped);
/// `table` must hold at least n^3 * 3 values and n be at least 2.
Rgb3 color_lookup_sample(std::span<const float> table, std::uint32_t n, const Rgb3& px,
                         bool tetrahedral);

/// Hue shift (degrees), saturation and lightness shift of the six ranges over 4096 hue samples.
struct HueRangeTables {
    std::vector<float> hue, saturation, lightness;
};
HueRangeTables hue_range_tables(const std::array<doc::HueRange, 6>& ranges);
Rgb3 hsl_to_rgb(float hue, float p, float q);
Rgb3 hue_saturation_pixel(const Rgb3& px, float hue, float s, float l, bool colorize,
                          std::uint8_t depth);

Rgb3 vibrance_linear(const Rgb3& px, float v);
Rgb3 vibrance_pixel(const Rgb3& px, float vibrance, float saturation,
                    const std::optional<float>& gamma, float upper);

using Matrix3 = std::array<std::array<float, 3>, 3>;
Matrix3 photo_filter_matrix(const Rgb3& color, float density, bool preserve);

Rgb3 selective_color_pixel(const Rgb3& px, bool relative,
                           const std::array<std::array<float, 4>, 9>& adjustments);

/// Blends two four-ink values through their complements; a blend that returns one of its
/// inputs gives back that input's inks bit for bit.
std::array<float, 4> blend_color_values(BlendMode mode, const std::array<float, 4>& backdrop,
                                        const std::array<float, 4>& source);

/// sRGB transfer curve (decode and encode, exponent 2.4 and 0.41666666).
float srgb_decode(float v);
float srgb_encode(float v);

/// Ordered-dither offset of the pixel at canvas (x, y): ((M + 0.5) / 16 - 0.5) / 255.
float dither_offset(std::int32_t x, std::int32_t y);

/// A copy of the image with every pixel composited over the colour, alpha 1, nothing clamped.
RgbaImage flatten_colors_over(const RgbaImage& image, const Rgb3& color);

}  // namespace velmora::compose
