// Records of a document that draw no pixels of their own: ruler guides and their colours, web
// slices, layer comps, duotone inks and measurement settings, with the operations that need
// nothing but the records themselves.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/doc/effects.hpp"
#include "velmora/doc/shared.hpp"

namespace velmora::doc {

/// The colour of one guide, found by orientation and exact position.
struct GuideColor {
    bool vertical = false;
    double position = 0.0;
    std::array<std::uint8_t, 3> rgb{0, 0, 0};
    friend bool operator==(const GuideColor&, const GuideColor&) = default;
};

struct Guides {
    std::vector<double> horizontal;  // y positions
    std::vector<double> vertical;    // x positions
    std::vector<GuideColor> colors;

    /// Removes the guide's colour entry, then appends one when `rgb` is given.
    void set_color(bool is_vertical, double position,
                   std::optional<std::array<std::uint8_t, 3>> rgb);
    /// Drops colour entries whose guide no longer exists (same orientation, exact position).
    void prune_colors();
    friend bool operator==(const Guides&, const Guides&) = default;
};

/// How a slice was made; written "auto", "layer", "user".
enum class SliceOrigin : std::uint8_t { Auto, Layer, User };
/// Content type of a slice; written "image", "noImage", "table".
enum class SliceKind : std::uint8_t { Image, NoImage, Table };

std::string_view name(SliceOrigin o);
std::string_view name(SliceKind k);
std::optional<SliceOrigin> parse_slice_origin(std::string_view s);
std::optional<SliceKind> parse_slice_kind(std::string_view s);

/// A stored web slice (field names follow the manifest's keys).
struct Slice {
    std::uint32_t id = 0;
    std::uint32_t group_id = 0;
    SliceOrigin origin = SliceOrigin::User;
    std::optional<std::uint64_t> layer;
    std::string name;  // empty: named after the document
    Rect rect;
    SliceKind kind = SliceKind::Image;
    std::string url;
    std::string target;
    std::string message;
    std::string alt;
    bool cell_text_is_html = false;
    std::string cell_text;
    std::uint32_t horizontal_align = 0;
    std::uint32_t vertical_align = 0;
    std::optional<std::array<std::uint8_t, 3>> background;
    std::array<std::int32_t, 4> outsets{0, 0, 0, 0};  // top, left, bottom, right
    friend bool operator==(const Slice&, const Slice&) = default;
};

struct Slices {
    std::string group_name;
    std::vector<Slice> list;  // later entries lie above earlier ones
    friend bool operator==(const Slices&, const Slices&) = default;
};

/// Blend mode, opacities and a copy of the layer style at capture time.
struct CompAppearance {
    BlendMode blend = BlendMode::Normal;
    float opacity = 1.0f;
    float fill_opacity = 1.0f;
    Effects effects;
    friend bool operator==(const CompAppearance&, const CompAppearance&) = default;
};

/// One layer's captured state.
struct CompState {
    std::uint64_t layer = 0;
    std::optional<bool> visible;
    std::optional<std::array<std::int32_t, 2>> position;
    std::optional<CompAppearance> appearance;
    friend bool operator==(const CompState&, const CompState&) = default;
};

struct Doc;

struct LayerComp {
    std::uint32_t id = 0;
    std::string name;
    std::string comment;
    bool apply_visibility = true;
    bool apply_position = true;
    bool apply_appearance = true;
    std::vector<CompState> states;

    /// Ids of the states whose layer the document no longer holds, in state order.
    std::vector<std::uint64_t> missing_layer_ids(const Doc& doc) const;
    friend bool operator==(const LayerComp&, const LayerComp&) = default;
};

struct DuotoneInk {
    std::string name;
    std::array<float, 3> color{0.0f, 0.0f, 0.0f};  // RGB 0..1
    std::vector<std::pair<float, float>> curve;    // (input, output) by increasing input

    /// The transfer curve at v (clamped to 0..1), result clamped to 0..1; no points: identity.
    float curve_value(float v) const;
    friend bool operator==(const DuotoneInk&, const DuotoneInk&) = default;
};

struct Duotone {
    std::vector<DuotoneInk> inks;
    std::optional<SharedBytes> psd_raw;

    /// Display RGB of a gray value: white multiplied by every ink's share.
    std::array<float, 3> rgb_at(float gray) const;
    friend bool operator==(const Duotone&, const Duotone&) = default;
};

/// `pixel_length` pixels measure `logical_length` `units`.
struct MeasurementScale {
    double pixel_length = 1.0;
    double logical_length = 1.0;
    std::string units = "pixels";

    static MeasurementScale make_default() { return {}; }
    /// Exactly "pixels", 1.0 and 1.0.
    bool is_default() const;
    friend bool operator==(const MeasurementScale&, const MeasurementScale&) = default;
};

struct CountGroup {
    std::string name;
    Color color;
    std::uint32_t marker_size = 0;
    std::uint32_t label_size = 0;
    bool visible = true;
    std::vector<Point> points;
    friend bool operator==(const CountGroup&, const CountGroup&) = default;
};

struct Ruler {
    std::array<double, 2> start{0.0, 0.0};
    std::array<double, 2> end{0.0, 0.0};
    std::optional<std::array<double, 2>> protractor;
    friend bool operator==(const Ruler&, const Ruler&) = default;
};

struct Measurement {
    MeasurementScale scale;
    std::vector<CountGroup> count_groups;
    std::uint64_t active_count_group = 0;
    std::optional<Ruler> ruler;
    friend bool operator==(const Measurement&, const Measurement&) = default;
};

/// Disjoint rectangles covering `r` minus `others`: horizontal bands merged downward where
/// their edges line up, in the order they first joined the result.
std::vector<Rect> rect_subtract(const Rect& r, const std::vector<Rect>& others);

std::string to_debug_string(const Guides& g);
std::string to_debug_string(const Slice& s);
std::string to_debug_string(const CompState& s);
std::string to_debug_string(const LayerComp& c);
std::string to_debug_string(const MeasurementScale& m);

}  // namespace velmora::doc
