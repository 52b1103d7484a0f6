// The ways a layer is limited besides its own transparency: a pixel layer mask, blend-if ranges
// per channel and the knockout option of its advanced blending. Vector masks are in path.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::doc {

/// A layer mask: one value per pixel (the first sample), 0 hides and 1 reveals.
struct Mask {
    raster::Surface surface;
    bool enabled = true;
    bool linked = true;
    float density = 1.0f;  // a stored v reads as 1 - (1 - v) * density
    float feather = 0.0f;  // applied by the compositor, not by the reads below

    /// A mask without stored tiles whose every pixel reads 1.0 (or 0.0): Grayscale U8.
    static Mask reveal_all();
    static Mask hide_all();

    /// Replaces `out` with one value per pixel of the rectangle, rows top to bottom. A disabled
    /// mask reads 1.0 everywhere; density applies when below 1. Empty rectangle: empty list.
    void read_region(const Rect& rect, std::vector<float>& out) const;
    /// The value at a document pixel, density applied (1.0 when disabled).
    float value_at(std::int32_t x, std::int32_t y) const;

    friend bool operator==(const Mask&, const Mask&) = default;
};

/// One bound of a blend-if range as a pair of split points (low, high), 0..255.
struct BlendRange {
    std::array<std::uint8_t, 2> black{0, 0};
    std::array<std::uint8_t, 2> white{255, 255};
    bool is_full() const {
        return black[0] == 0 && black[1] == 0 && white[0] == 255 && white[1] == 255;
    }
    friend bool operator==(const BlendRange&, const BlendRange&) = default;
};

/// This layer's range, then the underlying composite's range.
using BlendIfEntry = std::pair<BlendRange, BlendRange>;

/// Blend-if ranges by channel: index 0 is the composite gray, i >= 1 the i-th colour channel.
/// The list never ends in a full entry.
struct BlendIf {
    std::vector<BlendIfEntry> ranges;

    /// Stores `entry` at `channel`, padding with full entries, then drops full entries from the
    /// end.
    void set_channel_range(std::size_t channel, const BlendIfEntry& entry);
    /// True when some entry limits the layer.
    bool limits() const;
    friend bool operator==(const BlendIf&, const BlendIf&) = default;
};

enum class Knockout : std::uint8_t { none, shallow, deep };

std::string_view name(Knockout k);  // "none", "shallow", "deep"
/// ASCII case-insensitive: "Deep" gives deep; anything else (also empty) none.
std::optional<Knockout> parse_knockout(std::string_view text);

std::string to_debug_string(const Mask& m);
std::string to_debug_string(const BlendRange& r);
std::string to_debug_string(const BlendIf& b);

}  // namespace velmora::doc
