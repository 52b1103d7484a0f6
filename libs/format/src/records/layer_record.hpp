// Manifest records of the layer tree: `LayerM` with its locks, mask, layer style, blend-if
// ranges, advanced blending and content (raster pixels or a group with its children), and the
// colour record they share. Members whose records are not built yet are refused on reading and
// writing with a "… is not built yet" error instead of being dropped.
#pragma once

#include "records/path_record.hpp"

#include <array>
#include <optional>

namespace velmora::format {

/// Readers and writers mark errors of parts that are not built yet with this prefix; the bundle
/// roads report them as unsupported features.
inline constexpr std::string_view kNotBuiltMarker = "\x01";
std::string not_built(std::string_view what);

void write_color(ManifestWriter& w, const Color& c);
ReadResult<Color> read_color(const Json& v);
std::optional<std::string> color_non_finite(const std::string& path, const Color& c);

struct LocksM {
    bool transparency = false;
    bool pixels = false;
    bool position = false;
    bool artboard = false;
    bool all = false;
};

struct MaskM {
    SurfaceM surface;
    bool enabled = true;
    bool linked = true;
    float density = 1.0f;
    float feather = 0.0f;
};

/// A layer style. Only styles without effect items are held here.
struct EffectsM {
    bool enabled = true;
    std::optional<std::string> psd_raw;  // blob name
    std::optional<std::array<double, 2>> reference;
};

struct BlendRangeM {
    std::array<std::uint8_t, 2> black{0, 0};
    std::array<std::uint8_t, 2> white{255, 255};
    bool is_default() const {
        return black == std::array<std::uint8_t, 2>{0, 0} &&
               white == std::array<std::uint8_t, 2>{255, 255};
    }
};

struct AdvancedM {
    std::uint8_t knockout = 0;  // none, shallow, deep
    bool blend_interior = false;
    bool blend_clipped = true;
    bool transparency_shapes = true;
    bool layer_mask_hides_effects = false;
    bool vector_mask_hides_effects = false;
    bool is_default() const {
        return knockout == 0 && !blend_interior && blend_clipped && transparency_shapes &&
               !layer_mask_hides_effects && !vector_mask_hides_effects;
    }
};

struct ArtboardM {
    Rect rect;
    std::uint8_t background = 0;  // white, black, transparent, custom
    Color custom;
    std::string preset;
};

struct LayerM;

enum class ContentKind : std::uint8_t { Raster, Group, Adjustment, Fill, Text, Shape, Smart };
inline constexpr std::string_view kContentKindNames[] = {"raster", "group", "adjustment", "fill",
                                                         "text",   "shape", "smart"};

struct ContentM {
    ContentKind kind = ContentKind::Raster;
    SurfaceM surface;              // raster
    std::vector<LayerM> children;  // group
    bool expanded = true;          // group
    std::optional<ArtboardM> artboard;
};

struct LayerM {
    std::uint64_t id = 0;
    std::string name;
    bool visible = true;
    LocksM locks;
    BlendMode blend = BlendMode::Normal;
    float opacity = 1.0f;
    float fill_opacity = 1.0f;
    bool clipped = false;
    std::optional<MaskM> mask;
    std::optional<doc::VectorMask> vector_mask;
    EffectsM effects;
    std::uint8_t label = 0;
    ContentM content;
    std::vector<std::array<std::string, 2>> psd_blocks;  // key hex, blob name
    std::optional<std::uint32_t> psd_id;
    std::optional<std::uint64_t> link_group;
    std::uint32_t excluded_channels = 0;
    std::vector<std::array<BlendRangeM, 2>> blend_if;
    AdvancedM advanced;
    std::optional<std::string> xmp;
};

/// Writes the member `key` holding the layer list (recursing into group children).
void write_layers(ManifestWriter& w, std::string_view key, const std::vector<LayerM>& layers);
void write_effects(ManifestWriter& w, const EffectsM& e);

/// Reads one layer record. A group's `children` are read here too unless the caller took them
/// out first (the open road reads the tree itself, children first).
ReadResult<LayerM> read_layer(const Json& v);
ReadResult<EffectsM> read_effects(const Json& v);

/// Non-finite walk of a layer list at `path` (e.g. "document.layers").
std::optional<std::string> layers_non_finite(const std::string& path,
                                             const std::vector<LayerM>& layers);
std::optional<std::string> effects_non_finite(const std::string& path, const EffectsM& e);

}  // namespace velmora::format
