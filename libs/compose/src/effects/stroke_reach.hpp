// How far a stroke effect reaches outward and inward from the shape's edge, and the scan of a
// layer's enabled strokes that decides which distance fields the effects stage makes.
#pragma once

#include <optional>
#include <span>

#include "velmora/doc/effects.hpp"

namespace velmora::compose::fx {

/// The stroke's size when it lies wholly on the `whole` side, half the size when centred, none
/// on the other side; a value not above 0 (or NaN) is none.
inline std::optional<float> reach_towards(const doc::StrokeFx& s, doc::StrokePosition whole) {
    float r = 0.0f;
    if (s.position == whole)
        r = s.size;
    else if (s.position == doc::StrokePosition::Center)
        r = s.size * 0.5f;
    return r > 0.0f ? std::optional<float>(r) : std::nullopt;
}

/// size outside, half the size centred, none inside.
inline std::optional<float> outward_reach(const doc::StrokeFx& s) {
    return reach_towards(s, doc::StrokePosition::Outside);
}

/// size inside, half the size centred, none outside.
inline std::optional<float> inward_width(const doc::StrokeFx& s) {
    return reach_towards(s, doc::StrokePosition::Inside);
}

struct StrokeScan {
    bool present = false;     // some enabled effect is a stroke
    bool any_inward = false;  // some stroke paints inside the shape
    bool all_wide = true;     // every outward reach is wide (true without any)
    bool none_wide = true;    // no outward reach is wide
};

inline StrokeScan scan_strokes(std::span<const doc::Effect* const> enabled, float wide) {
    StrokeScan s;
    for (const doc::Effect* e : enabled) {
        const auto* st = e->get<doc::EffectKind::Stroke>();
        if (!st)
            continue;
        s.present = true;
        s.any_inward |= inward_width(*st).has_value();
        if (const auto r = outward_reach(*st)) {
            const bool is_wide = *r >= wide;
            s.all_wide &= is_wide;
            s.none_wide &= !is_wide;
        }
    }
    return s;
}

}  // namespace velmora::compose::fx
