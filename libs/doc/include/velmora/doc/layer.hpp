// One layer of a document and the tagged kind of what it holds: pixels, a group of child
// layers, an adjustment, a fill, text, a vector shape or a smart object. Groups own their
// children; the tree has no parent links.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/doc/adjustment.hpp"
#include "velmora/doc/affine.hpp"
#include "velmora/doc/effects.hpp"
#include "velmora/doc/fill.hpp"
#include "velmora/doc/json_value.hpp"
#include "velmora/doc/mask.hpp"
#include "velmora/doc/path.hpp"
#include "velmora/doc/shared.hpp"
#include "velmora/doc/text.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::geom {
struct Warp;
}

namespace velmora::doc {

struct Locks {
    bool transparency = false;
    bool pixels = false;
    bool position = false;
    bool artboard = false;
    bool all = false;
    Locks& operator|=(const Locks& o);
    friend bool operator==(const Locks&, const Locks&) = default;
};

/// Advanced blending options; the values here are those of a new layer.
struct AdvancedBlending {
    Knockout knockout = Knockout::none;
    bool blend_interior = false;
    bool blend_clipped = true;
    bool transparency_shapes = true;
    bool layer_mask_hides_effects = false;
    bool vector_mask_hides_effects = false;
    friend bool operator==(const AdvancedBlending&, const AdvancedBlending&) = default;
};

/// Where a video layer's frames came from: nothing, or a file.
struct VideoSource {
    std::optional<std::string> file_path;  // none: Blank
    friend bool operator==(const VideoSource&, const VideoSource&) = default;
};

struct VideoData {
    std::vector<raster::Surface> frames;
    std::optional<std::vector<raster::Surface>> original_frames;
    VideoSource source;
    float fps = 30.0f;
    bool show_altered = true;
    friend bool operator==(const VideoData&, const VideoData&) = default;
};

/// A fill layer's last rendering and the fill it was rendered from.
struct FillCache {
    Fill fill;
    raster::Surface surface;
    friend bool operator==(const FillCache&, const FillCache&) = default;
};

/// A PSD tagged block carried with a layer or document: 4-byte key and its data.
struct PsdBlock {
    std::array<char, 4> key{};
    SharedBytes data;
    friend bool operator==(const PsdBlock&, const PsdBlock&) = default;
};

struct Layer;

struct GroupContent {
    std::vector<Layer> children;  // bottom first
    bool expanded = true;
    std::optional<Artboard> artboard;
    std::optional<ShapeStroke> frame_stroke;

    GroupContent();
    GroupContent(const GroupContent&);
    GroupContent(GroupContent&&) noexcept;
    GroupContent& operator=(const GroupContent&);
    GroupContent& operator=(GroupContent&&) noexcept;
    /// Frees the subtree without recursion, however deeply it nests.
    ~GroupContent();
    friend bool operator==(const GroupContent& a, const GroupContent& b);
};

struct ShapeContent {
    std::optional<Fill> fill;  // a shape may have no fill
    std::optional<raster::Surface> cache;
    std::optional<SharedBytes> psd_raw;
    Path path;
    std::optional<ShapeStroke> stroke;
    std::optional<LiveShape> live;
    float density = 1.0f;
    float feather = 0.0f;
    friend bool operator==(const ShapeContent&, const ShapeContent&) = default;
};

/// An embedded file or a linked path.
struct SmartSource {
    struct Embedded {
        std::string file_name;
        SharedBytes blob;
        friend bool operator==(const Embedded&, const Embedded&) = default;
    };
    struct Linked {
        std::string path;
        friend bool operator==(const Linked&, const Linked&) = default;
    };
    std::variant<Embedded, Linked> value;
    friend bool operator==(const SmartSource&, const SmartSource&) = default;
};

/// An engine command with its JSON parameters, applied to a smart object's contents.
struct SmartFilter {
    std::string command;
    JsonValue params;
    BlendMode blend = BlendMode::Normal;
    float opacity = 1.0f;
    bool visible = true;
    friend bool operator==(const SmartFilter&, const SmartFilter&) = default;
};

enum class StackMode : std::uint8_t {
    Entropy,
    Kurtosis,
    Maximum,
    Mean,
    Median,
    Minimum,
    Range,
    Skewness,
    StandardDeviation,
    Summation,
    Variance,
};
std::string_view name(StackMode m);

struct SmartObject {
    std::optional<std::uint64_t> contents_id;
    SmartSource source;
    Affine transform;
    std::vector<SmartFilter> smart_filters;
    std::optional<raster::Surface> cache;
    std::optional<SharedBytes> psd_raw;
    bool filters_enabled = true;
    std::optional<Mask> filter_mask;
    /// The warp, shared and immutable (the geometry library defines and edits it); null when
    /// the contents are not warped. Equal when both hold the same warp object.
    std::shared_ptr<const geom::Warp> warp;
    std::optional<StackMode> stack_mode;
    std::optional<std::array<double, 8>> perspective;
    friend bool operator==(const SmartObject&, const SmartObject&) = default;
};

enum class ContentKind : std::uint8_t { Raster, Group, Adjustment, Fill, Text, Shape, Smart };
std::string_view name(ContentKind k);

/// What a layer is; the alternative's index is its `ContentKind`.
struct Content {
    std::variant<raster::Surface, GroupContent, Adjustment, Fill, TextData, ShapeContent,
                 SmartObject>
        value;

    ContentKind kind() const { return static_cast<ContentKind>(value.index()); }
    const raster::Surface* raster() const { return std::get_if<raster::Surface>(&value); }
    raster::Surface* raster() { return std::get_if<raster::Surface>(&value); }
    const GroupContent* group() const { return std::get_if<GroupContent>(&value); }
    GroupContent* group() { return std::get_if<GroupContent>(&value); }
    const Adjustment* adjustment() const { return std::get_if<Adjustment>(&value); }
    Adjustment* adjustment() { return std::get_if<Adjustment>(&value); }
    const Fill* fill() const { return std::get_if<Fill>(&value); }
    Fill* fill() { return std::get_if<Fill>(&value); }
    const TextData* text() const { return std::get_if<TextData>(&value); }
    TextData* text() { return std::get_if<TextData>(&value); }
    const ShapeContent* shape() const { return std::get_if<ShapeContent>(&value); }
    ShapeContent* shape() { return std::get_if<ShapeContent>(&value); }
    const SmartObject* smart() const { return std::get_if<SmartObject>(&value); }
    SmartObject* smart() { return std::get_if<SmartObject>(&value); }

    friend bool operator==(const Content&, const Content&) = default;
};

struct Layer {
    LayerId id = next_layer_id();
    std::string name;
    bool visible = true;
    Locks locks;
    BlendMode blend = BlendMode::Normal;
    float opacity = 1.0f;
    float fill_opacity = 1.0f;
    bool clipped = false;
    std::optional<Mask> mask;
    std::optional<VectorMask> vector_mask;
    Effects effects;
    LabelColor label = LabelColor::None;
    Content content;
    std::vector<PsdBlock> psd_blocks;
    std::optional<std::uint32_t> psd_id;
    std::optional<FillCache> fill_cache;
    std::optional<std::uint64_t> link_group;
    std::uint32_t excluded_channels = 0;
    BlendIf blend_if;
    AdvancedBlending advanced;
    std::optional<VideoData> video;
    std::optional<SharedText> xmp;

    /// A new layer with the defaults above and a fresh id.
    static Layer make(std::string name, Content content);
    /// A new group (blend mode PassThrough, as new groups get) holding `children`.
    static Layer make_group(std::string name, std::vector<Layer> children = {});

    bool is_group() const { return content.group() != nullptr; }
    /// The children of a group, or null.
    const std::vector<Layer>* children() const;
    std::vector<Layer>* children();

    /// Gives this layer and every layer below it a fresh id and clears their PSD ids.
    void renew_ids();
    /// A copy (pixels shared) with fresh ids throughout.
    Layer renew_ids_cloned() const;

    friend bool operator==(const Layer&, const Layer&) = default;
};

/// Searches a layer list and everything below it, depth-first in pre-order (bottom first, a
/// group before its children). None for an id that is not there.
const Layer* find_layer_by_id(const std::vector<Layer>& list, LayerId id);
Layer* find_layer_by_id(std::vector<Layer>& list, LayerId id);
/// Appends the index path of the layer to `path` and returns true; when not found, returns
/// false and leaves `path` as it was.
bool layer_path_by_id(const std::vector<Layer>& list, LayerId id, std::vector<std::size_t>& path);

std::string to_debug_string(const Locks& l);
std::string to_debug_string(const AdvancedBlending& a);
std::string to_debug_string(const Layer& l);

}  // namespace velmora::doc
