// The layered document: canvas, colour setup, the layer tree and the side data, with the
// operations the engine calls on every edit (lookups by id and index path, insertion, removal,
// moves, names, lock inheritance, nesting depth) and the slice table. Copying a `Doc` copies the
// records and shares every pixel tile and byte buffer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/doc/layer.hpp"
#include "velmora/doc/pattern.hpp"
#include "velmora/doc/side_data.hpp"
#include "velmora/doc/text_style.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::doc {

/// Deepest group nesting a document or an editing step may reach.
inline constexpr std::size_t kMaxGroupDepth = 100;

using IndexPath = std::vector<std::size_t>;

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

enum class ChannelIndicates : std::uint8_t { maskedAreas, selectedAreas };

/// An extra alpha or spot channel.
struct Channel {
    std::string name;
    raster::Surface surface;
    std::optional<std::pair<Color, float>> spot;  // ink colour and solidity
    Color color;
    float opacity = 0.5f;
    ChannelIndicates indicates = ChannelIndicates::maskedAreas;
    friend bool operator==(const Channel&, const Channel&) = default;
};

struct PsdResource {
    std::uint16_t id = 0;
    SharedBytes data;
    friend bool operator==(const PsdResource&, const PsdResource&) = default;
};

struct Metadata {
    std::optional<SharedBytes> xmp;
    std::optional<SharedBytes> exif;
    std::vector<std::pair<std::string, std::string>> text;  // named text entries
    std::vector<PsdResource> psd_resources;
    std::vector<PsdBlock> psd_global_blocks;
    friend bool operator==(const Metadata&, const Metadata&) = default;
};

struct GlobalLight {
    float angle = 120.0f;
    float altitude = 30.0f;
    friend bool operator==(const GlobalLight&, const GlobalLight&) = default;
};

struct NamedPath {
    std::string name;
    Path path;
    std::optional<SharedBytes> psd_raw;
    friend bool operator==(const NamedPath&, const NamedPath&) = default;
};

struct ClippingPath {
    std::string name;
    float flatness = 0.0f;
    friend bool operator==(const ClippingPath&, const ClippingPath&) = default;
};

struct ColorTable {
    std::vector<std::array<std::uint8_t, 3>> colors;
    std::optional<std::uint8_t> transparent;
    friend bool operator==(const ColorTable&, const ColorTable&) = default;
};

struct Timeline {
    float fps = 30.0f;
    std::uint64_t duration = 0;
    std::uint64_t current = 0;
    std::uint64_t work_start = 0;
    std::uint64_t work_end = 0;
    friend bool operator==(const Timeline&, const Timeline&) = default;
};

/// Export settings remembered with the document; all unset for a new one.
struct FileEncoding {
    std::optional<std::uint8_t> jpeg_quality;
    std::optional<bool> webp_lossless;
    std::optional<std::uint8_t> webp_quality;
    std::optional<std::uint8_t> png_stereo;
    bool any_set() const { return jpeg_quality || webp_lossless || webp_quality || png_stereo; }
    friend bool operator==(const FileEncoding&, const FileEncoding&) = default;
};

struct Note {
    std::string author;
    Color color;
    std::string text;
    std::array<double, 2> position{0.0, 0.0};
    std::array<double, 4> popup{0.0, 0.0, 0.0, 0.0};
    bool open = false;
    std::string modified;  // "D:" + YYYYMMDDHHMMSS + "Z" when written by the note commands
    friend bool operator==(const Note&, const Note&) = default;
};

enum class VarType : std::uint8_t { visibility, textReplacement, pixelReplacement };

/// The kind of a data-driven variable; `method`, `align` and `clip` matter for pixel
/// replacement only ("fill", "asIs", "conform", "fit"; "topLeft" ... "bottomRight").
struct VarKind {
    VarType type = VarType::visibility;
    std::string method = "fit";
    std::string align = "center";
    bool clip = false;
    friend bool operator==(const VarKind&, const VarKind&) = default;
};

struct VariableDef {
    std::string name;
    LayerId layer = 0;
    VarKind kind;
    friend bool operator==(const VariableDef&, const VariableDef&) = default;
};

/// The value a variable takes in one data set: a visibility flag, or a replacement text or
/// image file (held in `text`).
struct DataValue {
    std::string variable;
    VarType type = VarType::visibility;
    bool visible = true;
    std::string text;
    friend bool operator==(const DataValue&, const DataValue&) = default;
};

struct DataSet {
    std::string name;
    std::vector<DataValue> values;
    friend bool operator==(const DataSet&, const DataSet&) = default;
};

struct Variables {
    std::vector<VariableDef> defs;
    std::vector<DataSet> data_sets;
    std::optional<std::uint64_t> active;
    friend bool operator==(const Variables&, const Variables&) = default;
};

/// One entry of `Doc::flat_layers`.
struct FlatLayer {
    IndexPath path;
    std::size_t depth = 0;
    const Layer* layer = nullptr;
};

/// One row of the slice table.
struct SliceEntry {
    std::uint64_t number = 0;
    std::string name;
    Rect rect;
    bool stored = false;
    std::uint32_t id = 0;
    SliceOrigin origin = SliceOrigin::Auto;
    SliceKind kind = SliceKind::Image;
    friend bool operator==(const SliceEntry&, const SliceEntry&) = default;
};

struct Doc {
    LayerId id = next_layer_id();
    std::string name;
    Size size;
    float resolution_dpi = 72.0f;
    ColorMode mode = ColorMode::Rgb;
    SampleFormat depth = SampleFormat::U8;
    std::optional<SharedBytes> icc_profile;
    std::vector<Layer> layers;  // bottom first
    std::vector<Channel> channels;
    Guides guides;
    std::array<double, 2> ruler_origin{0.0, 0.0};
    std::optional<raster::Surface> selection;
    Metadata metadata;
    GlobalLight global_light;
    std::vector<NamedPath> paths;
    std::optional<Path> work_path;
    std::optional<ClippingPath> clipping_path;
    std::optional<Channel> quick_mask;
    bool quick_mask_unselected = false;
    std::vector<Pattern> patterns;
    std::optional<ColorTable> color_table;
    std::optional<Duotone> duotone;
    std::vector<LayerComp> layer_comps;
    std::optional<std::uint32_t> last_applied_comp;
    std::optional<LayerComp> last_document_state;
    Variables variables;
    std::optional<Timeline> timeline;
    FileEncoding file_encoding;
    Measurement measurement;
    std::vector<Note> notes;
    TextStyles text_styles;
    Slices slices;

    /// A new document with a fresh id and the defaults above.
    static Doc make(std::string name, Size size, ColorMode mode, SampleFormat depth);

    // ---- Lookup (a missing id gives none, false or an empty result) -----------------------
    std::optional<IndexPath> layer_index_path(LayerId id) const;
    const Layer* layer_by_id(LayerId id) const;
    Layer* layer_mut_by_id(LayerId id);
    /// The layer an index path names: element i0 of the root list, then child i1, ...
    const Layer* layer_at_path(const IndexPath& path) const;
    Layer* layer_at_path_mut(const IndexPath& path);
    /// Every layer with its index path and depth, depth-first in pre-order.
    std::vector<FlatLayer> flat_layers() const;
    /// The id of the top-level artboard group that holds the layer (itself included).
    std::optional<LayerId> artboard_id_of(LayerId id) const;
    /// Every top-level artboard: name, id and record, bottom first.
    std::vector<std::tuple<std::string, LayerId, const Artboard*>> artboards() const;

    // ---- Editing -------------------------------------------------------------------------
    /// Inserts directly above the target, or on top of the document when there is no
    /// reachable target; returns the layer's own id.
    LayerId insert_layer(std::optional<LayerId> target, Layer layer);
    /// Detaches the layer (with its subtree) and hands it back.
    std::optional<Layer> remove_layer(LayerId id);
    /// Moves the layer `delta` places within its own list (positive: toward the top); false
    /// and nothing changed when the new place lies past either end.
    bool move_layer_by(LayerId id, std::int32_t delta);

    // ---- Queries -------------------------------------------------------------------------
    /// "base n" for the lowest n from 1 that no layer is named.
    std::string unique_layer_name(std::string_view base) const;
    /// The layer's locks ORed with those of every enclosing group.
    Locks effective_locks(LayerId id) const;
    Locks effective_locks_at_path(const IndexPath& path) const;
    /// Deepest nesting of a non-empty layer list: 0 without groups.
    std::size_t max_group_depth() const;
    /// A link group value that no layer uses yet.
    std::optional<std::uint64_t> next_link_group_id() const;

    // ---- Slices --------------------------------------------------------------------------
    /// The name up to its last ".", every character other than a letter, digit or "-"
    /// replaced by "_"; "Untitled" when that is empty.
    std::string slice_base_name() const;
    /// Stored slices cut by the slices above them, plus automatic slices over the rest of the
    /// canvas, numbered in top-then-left order.
    std::vector<SliceEntry> slice_table() const;

    /// Field by field: records by value, surfaces by format, default pixel and tiles.
    friend bool operator==(const Doc&, const Doc&) = default;
};

/// The region when given; else the clamped content bounds of the document's selection (the
/// rectangle (0, 0, 0, 0) when nothing of it lies on the canvas); else none.
std::optional<Rect> region_or_selection_bounds(std::optional<Rect> region, const Doc* active);

/// One state per layer of the document, in the order of `Doc::flat_layers`.
std::vector<CompState> capture_comp_states(const Doc& doc);

/// A text in double quotes with `"`, `\`, line breaks, tabs, NUL and other control characters
/// escaped, as error messages and debug output show names.
std::string debug_quote(std::string_view text);

}  // namespace velmora::doc
