// Pattern fills: a document pattern converted once into a form that samples quickly (premultiplied
// floats up to 16777216 pixels, its own 8- or 16-bit samples beyond), sampled bilinearly with
// wrap-around in both directions and supersampled when shrunk, and painted over canvas rects
// through a placement. Also the per-render store of converted patterns with its memory budget.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/compose/rgba_image.hpp"

namespace velmora::doc {
struct Pattern;
struct PatternFill;
}  // namespace velmora::doc

namespace velmora::compose::patterns {

/// Largest pattern converted at all; largest converted to floats; largest byte size of the
/// converted form above that.
inline constexpr std::uint64_t kMaxPatternPixels = 67108864;
inline constexpr std::uint64_t kMaxFloatPatternPixels = 16777216;
inline constexpr std::uint64_t kMaxLargePatternBytes = 268435456;

/// A pattern ready for sampling. Kind 0: premultiplied RGBA floats; kind 1: straight RGBA 8-bit;
/// kind 2: straight RGBA 16-bit (both only above 16777216 pixels).
struct ConvertedPattern {
    std::uint8_t kind = 0;
    std::vector<Rgba> floats;          // kind 0
    std::vector<std::uint8_t> bytes;   // kind 1
    std::vector<std::uint16_t> words;  // kind 2
    std::uint64_t width = 0;
    std::uint64_t height = 0;

    /// Premultiplied RGBA at pattern point (x, y) (pixel centres at half-integers), bilinear
    /// over the four nearest pixels, wrapping both ways; taps of weight 0 are not read.
    Rgba sample_bilinear(double x, double y) const;
    /// Bytes of the converted pixels.
    std::uint64_t byte_size() const;
};

/// Where a pattern lies on the canvas: canvas (x, y) reads pattern
/// (e (cos dx - sin dy), e (sin dx + cos dy)) with (dx, dy) = (x, y) - origin.
struct PatternPlacement {
    double origin_x = 0.0;
    double origin_y = 0.0;
    double cos = 1.0;
    double sin = 0.0;
    double e = 1.0;  // pattern pixels per canvas pixel
};

/// The placement of a pattern fill laid over `extent`: e = 1 / scale (1 unless the scale is
/// finite and above 0.001), rotation by the angle in degrees, origin at the phase, plus the
/// extent's corner when the fill is linked to the layer and the extent is not empty.
PatternPlacement fill_placement(const doc::PatternFill& fill, const Rect& extent);

/// The pattern as it looks in `render_mode`: none for an empty pattern, one above 67108864
/// pixels, a 16-bit one above 33554432 pixels, a float one above 16777216, or a failed
/// allocation.
std::optional<ConvertedPattern> convert_pattern(const doc::Pattern& pattern, ColorMode render_mode);
/// Straight RGBA of the whole pattern in the render mode, or an empty list in the same cases.
std::vector<Rgba> convert_pattern_rgba(const doc::Pattern& pattern, ColorMode render_mode);
/// Rows [first, end) (clamped to the pattern) into `out`, proofed into gray or CMYK renders;
/// false when `out` cannot be grown.
bool convert_pattern_rows(const doc::Pattern& pattern, ColorMode render_mode, std::uint32_t first,
                          std::uint32_t end, std::vector<Rgba>& out);

/// Straight RGBA at canvas point (x, y) itself (add 0.5 for a pixel centre); shrunk patterns
/// average up to 8 x 8 sub-samples; zero alpha gives all zero.
Rgba sample_pattern_at(const ConvertedPattern& p, const PatternPlacement& placement, double x,
                       double y);
/// One straight-RGBA pixel per pixel of `rect`, row by row, sampled at pixel centres; rows are
/// painted in parallel. An empty rect gives an empty image.
RgbaImage render_pattern_rgba(const ConvertedPattern& p, const PatternPlacement& placement,
                              const Rect& rect);

/// The converted patterns of one render: each converted once and shared by every tile, within
/// a memory budget and 64 patterns; past them a pattern is converted again as tiles need it (and
/// the note about it is printed once per store).
class PatternConversions {
public:
    PatternConversions(std::span<const doc::Pattern> patterns, ColorMode render_mode,
                       std::uint64_t budget = 1073741824);
    PatternConversions(const PatternConversions&) = delete;
    PatternConversions& operator=(const PatternConversions&) = delete;

    /// The pattern found by id, then name, converted; none when missing, empty, too large or
    /// failed.
    std::shared_ptr<const ConvertedPattern> get(std::string_view id, std::string_view name) const;
    /// The bytes estimated for patterns converted within the budget.
    std::uint64_t bytes_used() const;
    bool note_printed() const { return note_printed_.load(); }

private:
    struct Slot;
    std::span<const doc::Pattern> patterns_;
    ColorMode render_mode_;
    std::uint64_t budget_;
    mutable std::mutex converted_lock_;
    mutable std::unordered_map<const doc::Pattern*, std::shared_ptr<Slot>> converted_;
    mutable std::uint64_t bytes_used_ = 0;
    mutable std::mutex over_lock_;
    mutable std::unordered_map<const doc::Pattern*, std::weak_ptr<const ConvertedPattern>> over_;
    mutable std::atomic<bool> note_printed_{false};
};

/// A pattern fill over `rect`, linked fills anchored on `extent`; transparent when the pattern
/// is missing or cannot be converted.
RgbaImage render_pattern_fill(const doc::PatternFill& fill, const Rect& rect, const Rect& extent,
                              const PatternConversions& store);

}  // namespace velmora::compose::patterns
