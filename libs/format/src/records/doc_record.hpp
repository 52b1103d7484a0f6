// The manifest root (`Manifest`) and the document record (`DocM`): canvas, colour setup, ICC
// profile, layers, channels, guides, ruler origin, selection, metadata, global light, paths,
// quick mask, colour table, duotone inks, layer comps and export settings, with every other
// document member in its default form.
#pragma once

#include "records/comp_record.hpp"
#include "records/doc_member_record.hpp"
#include "records/layer_record.hpp"
#include "records/path_record.hpp"

namespace velmora::format {

inline constexpr std::uint32_t kFormatVersion = 1;
inline constexpr std::string_view kGenerator = "velmora-format 0.18.1";

struct ChannelM {
    std::string name;
    SurfaceM surface;
    std::optional<std::pair<Color, float>> spot;
    Color color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
    float opacity = 0.5f;
    bool selected_areas = false;  // indicates: maskedAreas (false) or selectedAreas (true)
};

struct GuideColorM {
    bool vertical = false;
    double position = 0.0;
    std::array<std::uint8_t, 3> rgb{0, 0, 0};
};

struct MetadataM {
    std::optional<std::string> xmp;
    std::optional<std::string> exif;  // blob name
    std::vector<std::array<std::string, 2>> text;
    struct Resource {
        std::uint16_t id = 0;
        std::string name;
        std::string blob;
    };
    std::vector<Resource> psd_resources;
    std::vector<std::array<std::string, 3>> psd_global_blocks;  // signature hex, key hex, blob
};

struct NamedPathM {
    std::string name;
    doc::Path path;
    std::optional<std::string> psd_raw;  // blob name
};

struct ClippingPathM {
    std::string name;
    float flatness = 0.0f;
};

struct DocM {
    std::uint64_t id = 0;
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float resolution_dpi = 72.0f;
    ColorMode mode = ColorMode::Rgb;
    SampleFormat depth = SampleFormat::U8;
    std::optional<std::string> icc_profile;  // blob name
    std::vector<LayerM> layers;
    std::vector<ChannelM> channels;
    std::vector<double> guides_horizontal;
    std::vector<double> guides_vertical;
    std::vector<GuideColorM> guide_colors;
    std::array<double, 2> ruler_origin{0.0, 0.0};
    std::optional<SurfaceM> selection;
    MetadataM metadata;
    float light_angle = 120.0f;
    float light_altitude = 30.0f;
    std::vector<NamedPathM> paths;
    std::optional<doc::Path> work_path;
    std::optional<ClippingPathM> clipping_path;
    std::optional<ChannelM> quick_mask;
    bool quick_mask_unselected = false;
    std::optional<doc::ColorTable> color_table;
    std::optional<doc::Duotone> duotone;
    std::vector<LayerCompM> layer_comps;
    std::optional<std::uint32_t> last_applied_comp;
    std::optional<LayerCompM> last_document_state;
    doc::FileEncoding file_encoding;
};

struct Manifest {
    std::uint32_t format_version = kFormatVersion;
    std::string generator{kGenerator};
    DocM document;
    std::optional<std::string> thumbnail;
    std::optional<std::string> composite;
};

/// The whole manifest text in the pretty layout; the records must be finite (checked first).
std::string write_manifest_text(const Manifest& m);
/// Reads the root record (the layer tree may have been taken out of "/document/layers").
ReadResult<Manifest> read_manifest(const Json& v);
/// Path of the first NaN or infinite float in walk order, or none.
std::optional<std::string> manifest_non_finite(const Manifest& m);

}  // namespace velmora::format
