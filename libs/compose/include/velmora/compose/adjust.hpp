// Adjustment layers applied to rendered pixels: the per-pixel formula of every adjustment kind
// over straight RGBA f32 rows, the native ink and Lab behaviour of some kinds in Cmyk and Lab
// documents, and the compositor's entry that reuses prepared Levels and Curves tables. Work is
// spread over the shared thread pool in runs of whole pixels; the bytes never depend on it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/color/tone_table.hpp"
#include "velmora/compose/rgba_image.hpp"
#include "velmora/doc/adjustment.hpp"

namespace velmora::compose {

class Compositor;

/// Depth codes of the adjustment kernels: the document's sample format as a byte. Any other
/// value behaves like an integer depth (U8).
inline constexpr std::uint8_t kDepthU8 = 0;
inline constexpr std::uint8_t kDepthU16 = 1;
inline constexpr std::uint8_t kDepthF32 = 2;
inline constexpr std::uint8_t kDepthOther = 255;
std::uint8_t depth_code(SampleFormat f);
/// U16 for 1, F32 for 2, U8 for every other code.
SampleFormat depth_format(std::uint8_t depth);

/// What every adjustment reads besides the pixels: the tone gamma (the compositor's: 1.0 for
/// float documents, 1.732 for 8/16-bit gray-like ones, absent otherwise; absent means the sRGB
/// transfer curve), the depth code and the document's colour mode.
struct ToneOptions {
    std::optional<float> gamma;
    std::uint8_t depth = kDepthU8;
    ColorMode mode = ColorMode::Rgb;
};

/// Applies the adjustment to the display RGB of every pixel whose alpha is above 0; alpha and
/// the other pixels stay bit for bit. In Cmyk documents Invert, Posterize, Threshold and
/// Brightness/Contrast act on the inks, Color Balance and Hue/Saturation (not colorized) on the
/// inks through RGB; in Lab documents Brightness/Contrast, Invert, Posterize, Threshold and
/// Gradient Map act on L, a and b. Everything else goes to `apply_rgba_rows`. Never fails.
void apply_tone_rows(const doc::Adjustment& adj, RgbaImage& image, const ToneOptions& opt);

/// The display-RGB form of every kind (the mode matters only to Curves' float extension). The
/// image's rect places the ordered dither of Color Lookup and Gradient Map.
void apply_rgba_rows(const doc::Adjustment& adj, RgbaImage& image, const ToneOptions& opt);

/// Applies an RGB adjustment to CMYK pixels (four inks each) in place through display RGB
/// (1 - C, 1 - M, 1 - Y, opaque) with no tone gamma, depth code 255 and mode Rgb; black keeps
/// its value and C, M, Y come back clamped to 0..1.
void apply_adjustment_to_cmyk_values(const doc::Adjustment& adj, std::span<float> inks);

/// The tables of a render's Levels and Curves layers, each built once on first use by whichever
/// thread needs it first. Keyed by the adjustment record's address (the same record, not an equal
/// one); the records must outlive the cache.
class AdjustmentTables {
public:
    AdjustmentTables(const std::vector<const doc::Adjustment*>& adjustments, SampleFormat depth);
    ~AdjustmentTables();
    AdjustmentTables(const AdjustmentTables&) = delete;
    AdjustmentTables& operator=(const AdjustmentTables&) = delete;

    /// The tables of `adj`, built now if needed; null when `adj` has no slot here.
    const color::ToneTables* find(const doc::Adjustment& adj) const;

private:
    struct Slot;
    std::vector<std::unique_ptr<Slot>> slots_;
    SampleFormat depth_;
};

/// The adjustments of the visible Levels and Curves layers in the compositor's slots.
std::vector<const doc::Adjustment*> slot_adjustments(const Compositor& comp);

/// Applies one adjustment layer's adjustment to composite rows for the compositor's depth, mode
/// and tone gamma. Levels and Curves (except Levels in Rgb space at F32) use the prepared tables
/// of `tables` when it holds the adjustment: all-identity channels leave the rows bit for bit,
/// otherwise the tables are applied in the adjustment's space. Everything else, and a missing
/// entry, takes `apply_tone_rows`. `tables` may be null.
void apply_adjustment_rows(const Compositor& comp, const doc::Adjustment& adj, RgbaImage& image,
                           const AdjustmentTables* tables = nullptr);

}  // namespace velmora::compose
