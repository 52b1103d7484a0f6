// The starting values of the session's tool and preset state that the engine itself owns: the
// Clone Source panel, the colour settings and the measurement log's columns. The built-in
// preset lists and the brush record belong to their libraries and join the session there.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/base/types.hpp"

namespace velmora::engine {

/// One slot of the Clone Source panel.
struct CloneSource {
    std::optional<Point> source;
    std::optional<Point> anchor;
    std::optional<std::uint64_t> layer;
    double width = 100.0;   ///< percent
    double height = 100.0;  ///< percent
    double rotation = 0.0;  ///< degrees
    bool flip_h = false;
    bool flip_v = false;
    bool linked = false;
    friend bool operator==(const CloneSource&, const CloneSource&) = default;
};

/// The Clone Source panel's overlay settings.
struct CloneOverlay {
    std::string blend = "normal";
    float opacity = 100.0f;  ///< percent
    bool show = true;
    bool clipped = true;
    bool auto_hide = true;
    bool invert = false;
    friend bool operator==(const CloneOverlay&, const CloneOverlay&) = default;
};

/// The five clone-source slots, the active one and the overlay.
struct CloneSourceState {
    std::array<CloneSource, 5> slots{};
    std::size_t active = 0;
    CloneOverlay overlay;
};

/// How documents with a mismatching or missing profile are treated.
enum class ColorPolicy : std::uint8_t { Preserve, Convert, Off };

/// The colour settings ("edit.colorSettings").
struct ColorSettings {
    std::string working_rgb = "srgb";
    std::string working_cmyk = "coated-cmyk";
    std::string working_gray = "dot-gain-20-compat";
    ColorPolicy policy_rgb = ColorPolicy::Preserve;
    ColorPolicy policy_cmyk = ColorPolicy::Preserve;
    ColorPolicy policy_gray = ColorPolicy::Preserve;
    bool ask_on_mismatch = true;
    bool ask_on_paste = true;
    bool ask_on_missing = false;
    std::string intent = "relative";
    bool bpc = true;
    bool dither = true;
    float blend_text_gamma = 1.45f;
    std::string monitor_profile = "auto";
    friend bool operator==(const ColorSettings&, const ColorSettings&) = default;
};

ColorSettings default_color_settings();
CloneSourceState default_clone_source_state();

/// The measurement log's default columns for the selection, ruler and count sources.
struct MeasurementColumns {
    std::vector<std::string> selection;
    std::vector<std::string> ruler;
    std::vector<std::string> count;
};
MeasurementColumns default_measurement_columns();

}  // namespace velmora::engine
