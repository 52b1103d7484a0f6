// The render context of one composite request and the region renderer: a `Compositor` carries
// the document's canvas, mode, depth and tone gamma with the caches its tiles share; it cuts a
// rectangle into bands of rows and 256-pixel tiles, composites them on the shared thread pool
// and assembles one straight-alpha RGBA image. The bytes never depend on the thread count.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/color/cmyk.hpp"
#include "velmora/compose/rgba_image.hpp"

namespace velmora::doc {
struct Doc;
struct Pattern;
struct VectorMask;
struct Layer;
}  // namespace velmora::doc

namespace velmora::compose {

namespace patterns {
class PatternConversions;
}

/// Pattern memory of one render: 1024 MiB.
inline constexpr std::uint64_t kPatternBudget = 1073741824;
/// Largest rect a render accepts, in pixels.
inline constexpr std::uint64_t kMaxRenderPixels = 1073741824;
/// Band height and tile side that every caller uses.
inline constexpr std::int32_t kBandRows = 256;
/// At most this many Levels and Curves slots per render, found no deeper than this.
inline constexpr std::size_t kMaxAdjustmentSlots = 16;
inline constexpr std::size_t kMaxWalkDepth = 64;

/// The render's store of patterns: the document's list, the memory budget and the mode patterns
/// are converted into (Bitmap and Duotone as Grayscale, Indexed and Multichannel as Rgb).
class PatternStore {
public:
    PatternStore(const std::vector<doc::Pattern>& patterns, ColorMode doc_mode,
                 std::uint64_t budget = kPatternBudget);
    const std::vector<doc::Pattern>& doc_patterns() const { return *patterns_; }
    std::uint64_t budget() const { return budget_; }
    ColorMode render_mode() const { return render_mode_; }
    /// The patterns converted for the render mode, each once, within the budget.
    const patterns::PatternConversions& conversions() const { return *conversions_; }

private:
    const std::vector<doc::Pattern>* patterns_;
    std::uint64_t budget_;
    ColorMode render_mode_;
    std::shared_ptr<const patterns::PatternConversions> conversions_;
};

/// A vector mask prepared once per render and shared by every tile.
class VectorMaskEntry;
/// The render's effects state: its effect patterns, the layer render hashes and the local
/// cache of effects-stage renders (defined beside the effect cache).
class EffectsRenderState;
/// The render's prepared Levels and Curves tables (see adjust.hpp).
class AdjustmentTables;
/// The mask coverages the render has used (see mask_cache.hpp).
class CoverageHold;

class Compositor {
public:
    Compositor(const doc::Doc& doc, const PatternStore& patterns);
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    const doc::Doc& doc() const { return *doc_; }
    const PatternStore& patterns() const { return *patterns_; }
    /// (0, 0, width, height), each side limited to 2147483647.
    const Rect& canvas() const { return canvas_; }
    ColorMode color_mode() const { return color_mode_; }
    SampleFormat sample_format() const { return sample_format_; }
    /// 1.0 for float documents, 1.732 for 8/16-bit gray-like documents, else none.
    std::optional<float> tone_gamma() const { return tone_gamma_; }
    /// The visible Levels and Curves layers whose tables this render may build (at most 16).
    const std::vector<const doc::Layer*>& adjustment_slots() const { return adjustment_slots_; }
    /// Tables of the adjustment slots, each built on first use by the render's threads.
    const AdjustmentTables* adjustment_tables() const { return adjustment_tables_.get(); }
    /// The region of the render step under way, if any.
    std::optional<Rect> region() const;

    /// Records `rect` as the region under way (a repeated rect changes nothing); a new region
    /// drops the effects renders bound to the old one.
    void begin_region(const Rect& rect) const;
    /// The effect renders of the whole canvas would take more than the effect cache budget, so
    /// plain effects are rendered per region rather than per layer.
    bool effects_over_budget() const { return effects_over_budget_; }
    /// The render's effects state (effect patterns, render hashes, local render cache).
    EffectsRenderState& effects_state() const { return *effects_; }

    /// Coverage of a vector mask over `rect` with its density, from an entry built once per
    /// render for every equal mask.
    std::vector<float> vector_mask_coverage(const doc::VectorMask& mask, const Rect& rect) const;
    /// Entries in the vector-mask cache (for tests of sharing).
    std::size_t vector_mask_entries() const;
    /// The feathered mask coverages this render has used, kept while it lasts.
    CoverageHold& coverage_hold() const { return *coverage_hold_; }

    /// Renders `rect` of the canvas: empty rect, no pixels and the rect kept; more than 2^30
    /// pixels, no pixels and rect (0, 0, 0, 0). `band_rows` below 1 counts as 1. Never fails.
    RgbaImage render_region(const Rect& rect, std::int32_t band_rows) const;

private:
    const doc::Doc* doc_;
    const PatternStore* patterns_;
    Rect canvas_;
    ColorMode color_mode_;
    SampleFormat sample_format_;
    std::optional<float> tone_gamma_;
    std::vector<const doc::Layer*> adjustment_slots_;
    mutable std::mutex region_lock_;
    mutable std::optional<Rect> region_;
    mutable std::mutex vector_mask_lock_;
    mutable std::vector<std::shared_ptr<VectorMaskEntry>> vector_masks_;
    bool effects_over_budget_ = false;
    std::unique_ptr<EffectsRenderState> effects_;
    std::unique_ptr<AdjustmentTables> adjustment_tables_;
    std::unique_ptr<CoverageHold> coverage_hold_;
};

// ---- The effect cache ----------------------------------------------------------------------

/// Effect cache budget until the preferences set one: 768 MiB.
inline constexpr std::uint64_t kDefaultEffectCacheBytes = 805306368;
/// Sets the process-wide effect cache budget in bytes (at least 1 MiB is kept).
void set_effect_cache_budget(std::uint64_t bytes);
std::uint64_t effect_cache_budget();
/// Empties the process-wide effect cache and returns the bytes it held (reported as
/// "effect cache" by the purge command). Renders in flight finish but are not stored.
std::uint64_t purge_effect_cache();

/// Counts since the process started and what the process-wide cache holds now.
struct EffectCacheStats {
    std::uint64_t renders = 0;      // effects stages rendered
    std::uint64_t shared_hits = 0;  // taken from the process-wide cache
    std::uint64_t local_hits = 0;   // taken from a compositor's own cache
    std::size_t entries = 0;
    std::uint64_t bytes = 0;
};
EffectCacheStats effect_cache_stats();
/// `VELMORA_FX_NOCACHE` was present when the first effect render of the process looked.
bool effect_cache_disabled();

/// What a tile render runs under: the document's CMYK conversion and the two render flags.
struct RenderRequest {
    color::SharedCmykConversion cmyk;
    const doc::Doc* doc = nullptr;
    bool lab = false;
    bool is_float = false;
    const Compositor* compositor = nullptr;
};

/// One tile: the conversion installed for the call, a transparent start (opaque white for
/// Multichannel), the flags set, the root list composited, everything restored. No failure.
RgbaImage render_tile_with_cmyk(const Rect& tile, const RenderRequest& request);

/// The document's CMYK conversion for a Cmyk document, or none (then the default conversion of
/// the colour library applies).
color::SharedCmykConversion cmyk_conversion_for_document(const doc::Doc& doc);

/// Builds a pattern store and a compositor for the call and renders `rect` in bands of
/// `band_rows` rows.
RgbaImage render_document_region(const doc::Doc& doc, const Rect& rect,
                                 std::int32_t band_rows = kBandRows);
/// The whole canvas with 256-row bands.
RgbaImage render_document(const doc::Doc& doc);

}  // namespace velmora::compose
