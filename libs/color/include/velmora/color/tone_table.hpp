// Tone tables of the tone adjustments: the 4096-entry curve of a (non-legacy) Brightness/Contrast,
// the per-channel levels, gamma and shadow toe of a Color Balance, and the application of
// per-channel tables to RGBA pixels directly or through CMYK or Lab.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace velmora::color {

inline constexpr std::size_t kToneTableSize = 4096;

/// Brightness A and contrast C (nominally -100..100 and -128..128) as a 4096-entry table over
/// 0..1. A of 0 or not finite: the identity before contrast.
std::vector<float> brightness_contrast_table(float brightness, float contrast);

/// What a Color Balance does to one channel: x <= low gives 0, x >= high gives 1, otherwise
/// t = (x - low) / (high - low) raised to `gamma`, or a Hermite toe below `toe_end`.
struct ChannelLevels {
    bool toe = false;
    float toe_end = 0.0f;
    float toe_start_slope = 0.0f;
    float toe_end_value = 0.0f;
    float toe_end_slope = 0.0f;
    float low = 0.0f;
    float high = 1.0f;
    float gamma = 1.0f;

    /// The channel value x mapped (x clamped to 0..1, non-finite as 0).
    float apply(float x) const;
};

/// Shadows, midtones and highlights (red, green, blue each), nominally -100..100.
struct ColorBalanceSettings {
    std::array<float, 3> shadows{};
    std::array<float, 3> midtones{};
    std::array<float, 3> highlights{};
};

ChannelLevels color_balance_levels(const ColorBalanceSettings& settings, bool preserve_luminosity,
                                   int channel);

/// Table read with linear interpolation; x clamped to 0..1.
float lut_eval_clamped(std::span<const float> table, float x);
/// As `lut_eval_clamped` inside 0..1; finite x outside extrapolates with the slope over the
/// first or last min(n - 1, 16) entries.
float lut_eval_extended(std::span<const float> table, float x);

enum class ToneSpace : int { Rgb = 0, Cmyk = 1, Lab = 2 };

/// Red, green, blue (RGB); cyan, magenta, yellow, black (CMYK); L, a, b (Lab). Each holds at
/// least one entry.
using ToneTables = std::array<std::vector<float>, 4>;

/// Applies the tables to RGBA pixels (4 floats each) in place; alpha is never changed and pixels
/// with alpha <= 0 are left alone. Through CMYK or Lab only the change is applied, so a pixel
/// the tables do not move stays exactly as it was. `skip` is read in RGB work only; `extended`
/// extrapolates RGB inputs outside 0..1.
void apply_tone_values(std::span<float> pixels, ToneSpace space, const ToneTables& tables,
                       const std::array<bool, 3>& skip, bool extended);

}  // namespace velmora::color
