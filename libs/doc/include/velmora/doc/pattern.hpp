// Patterns of a document (and of the session's pattern library): their pixels, the test of
// whether a pattern can paint at all, and the lookup by the id and name that fills and effects
// store.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velmora/raster/surface.hpp"

namespace velmora::doc {

struct Pattern {
    std::string id;
    std::string name;  // may be a localisation key: "$$$/", a key, "=" and the text to show
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    raster::Surface surface;

    /// None when the pattern can paint; otherwise why not ("it is empty", or its size against
    /// the pixel cap of its sample format: 67108864 at 8 bits, 33554432 at 16, 16777216 at 32).
    std::optional<std::string> size_problem() const;
    /// The name as shown: `unlocalize_ps_string` of `name`.
    std::string_view display_name() const;

    friend bool operator==(const Pattern&, const Pattern&) = default;
};

/// Largest pattern pixel count per sample format.
std::uint64_t pattern_pixel_cap(SampleFormat s);

/// Drops trailing U+0000 characters; of a text then starting with "$$$/", the part after the
/// first "=" (the whole trimmed text when there is none). A view into the argument.
std::string_view unlocalize_ps_string(std::string_view text);

/// The pattern with this id (when not empty), else with exactly this name (when not empty),
/// else whose display name matches the requested one with ASCII case folded; first in list order
/// within each pass. None when nothing matches.
const Pattern* find_pattern(std::span<const Pattern> patterns, std::string_view id,
                            std::string_view name);

std::string to_debug_string(const Pattern& p);

}  // namespace velmora::doc
