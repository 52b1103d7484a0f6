// The manifest root and the document record: writing, reading and the non-finite walk.
#include "records/doc_record.hpp"

namespace velmora::format {

namespace {

constexpr Need R = Need::Required;
constexpr Need O = Need::Optional;
constexpr Need D = Need::Default;

constexpr std::string_view kRootKeys[] = {"format_version", "generator", "document", "thumbnail",
                                          "composite"};
constexpr Need kRootNeeds[] = {R, R, R, O, O};
constexpr RecordSpec kRootSpec{"struct Manifest", kRootKeys, kRootNeeds};

constexpr std::string_view kDocKeys[] = {"id",
                                         "name",
                                         "size",
                                         "resolution_dpi",
                                         "mode",
                                         "depth",
                                         "icc_profile",
                                         "layers",
                                         "channels",
                                         "guides",
                                         "ruler_origin",
                                         "selection",
                                         "metadata",
                                         "global_light",
                                         "paths",
                                         "work_path",
                                         "clipping_path",
                                         "quick_mask",
                                         "quick_mask_unselected",
                                         "patterns",
                                         "color_table",
                                         "duotone",
                                         "layer_comps",
                                         "last_applied_comp",
                                         "last_document_state",
                                         "variables",
                                         "timeline",
                                         "file_encoding",
                                         "measurement",
                                         "notes",
                                         "text_styles",
                                         "slices"};
constexpr Need kDocNeeds[] = {R, R, R, R, R, R, O, R, R, R, D, O, R, R, D, D,
                              D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D};
constexpr RecordSpec kDocSpec{"struct DocM", kDocKeys, kDocNeeds};
constexpr std::size_t kFirstDefaultOnly = 17;

constexpr std::string_view kNamedPathKeys[] = {"name", "path", "psd_raw"};
constexpr Need kNamedPathNeeds[] = {R, R, O};
constexpr RecordSpec kNamedPathSpec{"struct NamedPathM", kNamedPathKeys, kNamedPathNeeds};

constexpr std::string_view kClippingKeys[] = {"name", "flatness"};
constexpr Need kClippingNeeds[] = {R, R};
constexpr RecordSpec kClippingSpec{"struct ClippingPath", kClippingKeys, kClippingNeeds};

constexpr std::string_view kSizeKeys[] = {"width", "height"};
constexpr Need kTwoRequired[] = {R, R};
constexpr RecordSpec kSizeSpec{"struct Size", kSizeKeys, kTwoRequired};

constexpr std::string_view kLightKeys[] = {"angle", "altitude"};
constexpr RecordSpec kLightSpec{"struct GlobalLight", kLightKeys, kTwoRequired};

constexpr std::string_view kGuidesKeys[] = {"horizontal", "vertical", "colors"};
constexpr Need kGuidesNeeds[] = {R, R, D};
constexpr RecordSpec kGuidesSpec{"struct Guides", kGuidesKeys, kGuidesNeeds};

constexpr std::string_view kGuideColorKeys[] = {"vertical", "position", "rgb"};
constexpr Need kThreeRequired[] = {R, R, R};
constexpr RecordSpec kGuideColorSpec{"struct GuideColor", kGuideColorKeys, kThreeRequired};

constexpr std::string_view kChannelKeys[] = {"name",  "surface", "spot",
                                             "color", "opacity", "indicates"};
constexpr Need kChannelNeeds[] = {R, R, O, D, D, D};
constexpr RecordSpec kChannelSpec{"struct ChannelM", kChannelKeys, kChannelNeeds};
constexpr std::string_view kIndicatesNames[] = {"maskedAreas", "selectedAreas"};

constexpr std::string_view kMetadataKeys[] = {"xmp", "exif", "text", "psd_resources",
                                              "psd_global_blocks"};
constexpr Need kMetadataNeeds[] = {D, D, D, D, D};
constexpr RecordSpec kMetadataSpec{"struct MetadataM", kMetadataKeys, kMetadataNeeds};

std::string key_path(const std::string& base, std::string_view key) {
    return base + "." + std::string(key);
}
std::string index_path(const std::string& base, std::size_t i) {
    return base + "[" + std::to_string(i) + "]";
}

// ---- Members held in their default form ------------------------------------------------------

// The default value of each member from `paths` on, as written; an absent key is also default.
const Json& default_member(std::size_t pos) {
    static const Json kDefaults[] = {
        nullptr,        // quick_mask
        false,          // quick_mask_unselected
        Json::array(),  // patterns
        nullptr,        // color_table
        nullptr,        // duotone
        nullptr,        // layer_comps, written from the records
        nullptr,        // last_applied_comp, written from the records
        nullptr,        // last_document_state, written from the records
        Json{{"defs", Json::array()}, {"data_sets", Json::array()}, {"active", nullptr}},
        nullptr,         // timeline
        Json::object(),  // file_encoding
        Json{{"scale", {{"pixel_length", 1.0}, {"logical_length", 1.0}, {"units", "pixels"}}},
             {"count_groups", Json::array()},
             {"active_count_group", 0},
             {"ruler", nullptr}},
        Json::array(),  // notes
        Json{{"character", Json::array()},
             {"paragraph", Json::array()},
             {"basic",
              {{"id", 0},
               {"name", "Basic Paragraph"},
               {"para_attrs", Json::object()},
               {"char_attrs", Json::object()}}},
             {"psd_raw", nullptr}},
        Json{{"groupName", ""}, {"list", Json::array()}},  // slices
    };
    return kDefaults[pos - kFirstDefaultOnly];
}

ReadStatus read_default_only(std::size_t pos, const Json& m) {
    if (m == default_member(pos))
        return {};
    const std::string_view key = kDocKeys[pos];
    // A slice group name without slices is not written, and means no slices.
    if (key == "slices" && m.is_object() && m.contains("list") && m["list"] == Json::array()) {
        return {};
    }
    return tl::unexpected(not_built("the document member `" + std::string(key) + "`"));
}

void write_comps(ManifestWriter& w, std::size_t pos, const DocM& d) {
    const std::string_view key = kDocKeys[pos];
    w.key(key);
    if (key == "layer_comps") {
        w.open_array();
        for (const auto& c : d.layer_comps) {
            w.element();
            write_layer_comp(w, c);
        }
        w.close_array();
    } else if (key == "last_applied_comp") {
        if (d.last_applied_comp) {
            w.u64(*d.last_applied_comp);
        } else {
            w.null();
        }
    } else if (d.last_document_state) {
        write_layer_comp(w, *d.last_document_state);
    } else {
        w.null();
    }
}

bool is_comp_member(std::size_t pos) {
    return pos >= 22 && pos <= 24;
}

void write_channel(ManifestWriter& w, const ChannelM& c);

// Writes the member at `pos` from the record when this build holds it; false for the members
// held in their default form only.
bool write_record_member(ManifestWriter& w, std::size_t pos, const DocM& d) {
    switch (pos) {
        case 17:
            w.key("quick_mask");
            if (d.quick_mask) {
                write_channel(w, *d.quick_mask);
            } else {
                w.null();
            }
            return true;
        case 18:
            if (d.quick_mask_unselected)
                w.key("quick_mask_unselected").boolean(true);
            return true;
        case 20:
            write_color_table(w.key("color_table"), d.color_table);
            return true;
        case 21:
            write_duotone(w.key("duotone"), d.duotone);
            return true;
        case 27:
            if (d.file_encoding.any_set())
                write_file_encoding(w.key("file_encoding"), d.file_encoding);
            return true;
        default:
            return false;
    }
}

void write_default_members(ManifestWriter& w, const DocM& d) {
    for (std::size_t pos = kFirstDefaultOnly; pos < std::size(kDocKeys); ++pos) {
        const std::string_view key = kDocKeys[pos];
        if (is_comp_member(pos)) {
            write_comps(w, pos, d);
            continue;
        }
        if (write_record_member(w, pos, d))
            continue;
        // Left out in its default form.
        if (key == "slices")
            continue;
        w.key(key);
        w.raw(default_member(pos));
    }
}

// ---- Writing ---------------------------------------------------------------------------------

void write_channel(ManifestWriter& w, const ChannelM& c) {
    w.open_object();
    w.key("name").string(c.name);
    w.key("surface");
    write_surface(w, c.surface);
    w.key("spot");
    if (c.spot) {
        w.open_array();
        w.element();
        write_color(w, c.spot->first);
        w.element().f32(c.spot->second);
        w.close_array();
    } else {
        w.null();
    }
    w.key("color");
    write_color(w, c.color);
    w.key("opacity").f32(c.opacity);
    w.key("indicates").string(kIndicatesNames[c.selected_areas ? 1 : 0]);
    w.close_object();
}

void write_f64_list(ManifestWriter& w, std::string_view key, const std::vector<double>& v) {
    w.key(key).open_array();
    for (double x : v)
        w.element().f64(x);
    w.close_array();
}

void write_guides(ManifestWriter& w, const DocM& d) {
    w.key("guides").open_object();
    write_f64_list(w, "horizontal", d.guides_horizontal);
    write_f64_list(w, "vertical", d.guides_vertical);
    if (!d.guide_colors.empty()) {
        w.key("colors").open_array();
        for (const auto& g : d.guide_colors) {
            w.element().open_object();
            w.key("vertical").boolean(g.vertical);
            w.key("position").f64(g.position);
            w.key("rgb").open_array();
            for (auto b : g.rgb)
                w.element().u64(b);
            w.close_array();
            w.close_object();
        }
        w.close_array();
    }
    w.close_object();
}

void write_optional_string(ManifestWriter& w, std::string_view key,
                           const std::optional<std::string>& s) {
    w.key(key);
    if (s) {
        w.string(*s);
    } else {
        w.null();
    }
}

void write_metadata(ManifestWriter& w, const MetadataM& m) {
    w.key("metadata").open_object();
    write_optional_string(w, "xmp", m.xmp);
    write_optional_string(w, "exif", m.exif);
    if (!m.text.empty()) {
        w.key("text").open_array();
        for (const auto& t : m.text) {
            w.element().open_array();
            w.element().string(t[0]);
            w.element().string(t[1]);
            w.close_array();
        }
        w.close_array();
    }
    w.key("psd_resources").open_array();
    for (const auto& r : m.psd_resources) {
        w.element().open_array();
        w.element().u64(r.id);
        w.element().string(r.name);
        w.element().string(r.blob);
        w.close_array();
    }
    w.close_array();
    w.key("psd_global_blocks").open_array();
    for (const auto& b : m.psd_global_blocks) {
        w.element().open_array();
        for (const auto& s : b)
            w.element().string(s);
        w.close_array();
    }
    w.close_array();
    w.close_object();
}

void write_paths(ManifestWriter& w, const DocM& d) {
    w.key("paths").open_array();
    for (const auto& p : d.paths) {
        w.element().open_object();
        w.key("name").string(p.name);
        w.key("path");
        write_path(w, p.path);
        write_optional_string(w, "psd_raw", p.psd_raw);
        w.close_object();
    }
    w.close_array();
    w.key("work_path");
    if (d.work_path) {
        write_path(w, *d.work_path);
    } else {
        w.null();
    }
    w.key("clipping_path");
    if (d.clipping_path) {
        w.open_object();
        w.key("name").string(d.clipping_path->name);
        w.key("flatness").f32(d.clipping_path->flatness);
        w.close_object();
    } else {
        w.null();
    }
}

void write_document(ManifestWriter& w, const DocM& d) {
    w.open_object();
    w.key("id").u64(d.id);
    w.key("name").string(d.name);
    w.key("size").open_object();
    w.key("width").u64(d.width);
    w.key("height").u64(d.height);
    w.close_object();
    w.key("resolution_dpi").f32(d.resolution_dpi);
    w.key("mode").string(kColorModeNames[static_cast<std::size_t>(d.mode)]);
    w.key("depth").string(kSampleFormatNames[static_cast<std::size_t>(d.depth)]);
    write_optional_string(w, "icc_profile", d.icc_profile);
    write_layers(w, "layers", d.layers);
    w.key("channels").open_array();
    for (const auto& c : d.channels) {
        w.element();
        write_channel(w, c);
    }
    w.close_array();
    write_guides(w, d);
    w.key("ruler_origin").open_array();
    w.element().f64(d.ruler_origin[0]);
    w.element().f64(d.ruler_origin[1]);
    w.close_array();
    w.key("selection");
    if (d.selection) {
        write_surface(w, *d.selection);
    } else {
        w.null();
    }
    write_metadata(w, d.metadata);
    w.key("global_light").open_object();
    w.key("angle").f32(d.light_angle);
    w.key("altitude").f32(d.light_altitude);
    w.close_object();
    write_paths(w, d);
    write_default_members(w, d);
    w.close_object();
}

}  // namespace

std::string write_manifest_text(const Manifest& m) {
    ManifestWriter w(128);
    w.open_object();
    w.key("format_version").u64(m.format_version);
    w.key("generator").string(m.generator);
    w.key("document");
    write_document(w, m.document);
    write_optional_string(w, "thumbnail", m.thumbnail);
    write_optional_string(w, "composite", m.composite);
    w.close_object();
    return w.take();
}

// ---- Reading ---------------------------------------------------------------------------------

namespace {

ReadResult<std::pair<std::uint32_t, std::uint32_t>> read_size(const Json& v) {
    std::pair<std::uint32_t, std::uint32_t> s{0, 0};
    auto r = read_record(v, kSizeSpec, [&](std::size_t pos, const Json& m) {
        return assign(pos == 0 ? s.first : s.second, read_u32(m));
    });
    if (!r)
        return tl::unexpected(r.error());
    return s;
}

ReadResult<std::pair<Color, float>> read_spot(const Json& v) {
    if (!v.is_array())
        return tl::unexpected(invalid_type(v, "a tuple of size 2"));
    if (v.size() != 2) {
        return tl::unexpected("invalid length " + std::to_string(v.size()) +
                              ", expected a tuple of size 2");
    }
    auto c = read_color(v[0]);
    if (!c)
        return tl::unexpected(c.error());
    auto s = read_f32(v[1]);
    if (!s)
        return tl::unexpected(s.error());
    return std::pair<Color, float>{*c, *s};
}

ReadResult<ChannelM> read_channel(const Json& v) {
    ChannelM c;
    auto s = read_record(v, kChannelSpec, [&](std::size_t pos, const Json& m) -> ReadStatus {
        switch (pos) {
            case 0:
                return assign(c.name, read_string(m));
            case 1:
                return assign(c.surface, read_surface(m));
            case 2:
                return assign_optional(c.spot, m, read_spot);
            case 3:
                return assign(c.color, read_color(m));
            case 4:
                return assign(c.opacity, read_f32(m));
            default: {
                auto idx = read_unit_variant(m, kIndicatesNames);
                if (!idx)
                    return tl::unexpected(idx.error());
                c.selected_areas = *idx == 1;
                return {};
            }
        }
    });
    if (!s)
        return tl::unexpected(s.error());
    return c;
}

ReadResult<GuideColorM> read_guide_color(const Json& v) {
    GuideColorM g;
    auto s = read_record(v, kGuideColorSpec, [&](std::size_t pos, const Json& m) -> ReadStatus {
        switch (pos) {
            case 0:
                return assign(g.vertical, read_bool(m));
            case 1:
                return assign(g.position, read_f64(m));
            default: {
                if (!m.is_array())
                    return tl::unexpected(invalid_type(m, "an array of length 3"));
                if (m.size() != 3) {
                    return tl::unexpected("invalid length " + std::to_string(m.size()) +
                                          (m.size() < 3 ? ", expected an array of length 3"
                                                        : ", expected fewer elements in array"));
                }
                for (std::size_t i = 0; i < 3; ++i) {
                    if (auto st = assign(g.rgb[i], read_u8(m[i])); !st)
                        return st;
                }
                return {};
            }
        }
    });
    if (!s)
        return tl::unexpected(s.error());
    return g;
}

ReadStatus read_guides(DocM& d, const Json& v) {
    return read_record(v, kGuidesSpec, [&](std::size_t pos, const Json& m) -> ReadStatus {
        switch (pos) {
            case 0:
                return assign(d.guides_horizontal, read_f64_list(m));
            case 1:
                return assign(d.guides_vertical, read_f64_list(m));
            default:
                return assign(d.guide_colors, read_list<GuideColorM>(m, read_guide_color));
        }
    });
}

template <std::size_t N>
ReadResult<std::array<std::string, N>> read_string_tuple(const Json& v) {
    const std::string expect = "a tuple of size " + std::to_string(N);
    if (!v.is_array())
        return tl::unexpected(invalid_type(v, expect));
    if (v.size() != N) {
        return tl::unexpected("invalid length " + std::to_string(v.size()) + ", expected " +
                              (v.size() < N ? expect : std::string("fewer elements in array")));
    }
    std::array<std::string, N> out;
    for (std::size_t i = 0; i < N; ++i) {
        auto s = read_string(v[i]);
        if (!s)
            return tl::unexpected(s.error());
        out[i] = std::move(*s);
    }
    return out;
}

ReadResult<MetadataM::Resource> read_resource(const Json& v) {
    if (!v.is_array())
        return tl::unexpected(invalid_type(v, "a tuple of size 3"));
    if (v.size() != 3) {
        return tl::unexpected(
            "invalid length " + std::to_string(v.size()) +
            (v.size() < 3 ? ", expected a tuple of size 3" : ", expected fewer elements in array"));
    }
    MetadataM::Resource r;
    auto id = read_u32(v[0]);
    if (!id)
        return tl::unexpected(id.error());
    if (*id > 0xFFFF)
        return tl::unexpected(invalid_value(v[0], "u16"));
    r.id = static_cast<std::uint16_t>(*id);
    if (auto s = assign(r.name, read_string(v[1])); !s)
        return tl::unexpected(s.error());
    if (auto s = assign(r.blob, read_string(v[2])); !s)
        return tl::unexpected(s.error());
    return r;
}

ReadStatus read_metadata(MetadataM& md, const Json& v) {
    return read_record(v, kMetadataSpec, [&](std::size_t pos, const Json& m) -> ReadStatus {
        switch (pos) {
            case 0:
                return assign_optional(md.xmp, m, read_string);
            case 1:
                return assign_optional(md.exif, m, read_string);
            case 2:
                return assign(md.text,
                              read_list<std::array<std::string, 2>>(m, read_string_tuple<2>));
            case 3:
                return assign(md.psd_resources, read_list<MetadataM::Resource>(m, read_resource));
            default:
                return assign(md.psd_global_blocks,
                              read_list<std::array<std::string, 3>>(m, read_string_tuple<3>));
        }
    });
}

ReadStatus read_light(DocM& d, const Json& v) {
    return read_record(v, kLightSpec, [&](std::size_t pos, const Json& m) {
        return assign(pos == 0 ? d.light_angle : d.light_altitude, read_f32(m));
    });
}

ReadResult<NamedPathM> read_named_path(const Json& v) {
    NamedPathM p;
    auto s = read_record(v, kNamedPathSpec, [&](std::size_t pos, const Json& m) -> ReadStatus {
        switch (pos) {
            case 0:
                return assign(p.name, read_string(m));
            case 1:
                return assign(p.path, read_path(m));
            default:
                return assign_optional(p.psd_raw, m, read_string);
        }
    });
    if (!s)
        return tl::unexpected(s.error());
    return p;
}

ReadResult<ClippingPathM> read_clipping_path(const Json& v) {
    ClippingPathM c;
    auto s = read_record(v, kClippingSpec, [&](std::size_t pos, const Json& m) -> ReadStatus {
        if (pos == 0)
            return assign(c.name, read_string(m));
        return assign(c.flatness, read_f32(m));
    });
    if (!s)
        return tl::unexpected(s.error());
    return c;
}

ReadStatus read_doc_member(DocM& d, std::size_t pos, const Json& m) {
    switch (pos) {
        case 0:
            return assign(d.id, read_u64(m));
        case 1:
            return assign(d.name, read_string(m));
        case 2: {
            auto s = read_size(m);
            if (!s)
                return tl::unexpected(s.error());
            d.width = s->first;
            d.height = s->second;
            return {};
        }
        case 3:
            return assign(d.resolution_dpi, read_f32(m));
        case 4:
            return assign(d.mode, read_named<ColorMode>(m, kColorModeNames));
        case 5:
            return assign(d.depth, read_named<SampleFormat>(m, kSampleFormatNames));
        case 6:
            return assign_optional(d.icc_profile, m, read_string);
        case 7:
            return assign(d.layers, read_list<LayerM>(m, read_layer));
        case 8:
            return assign(d.channels, read_list<ChannelM>(m, read_channel));
        case 9:
            return read_guides(d, m);
        case 10:
            return assign(d.ruler_origin, read_f64_pair(m));
        case 11:
            return assign_optional(d.selection, m, read_surface);
        case 12:
            return read_metadata(d.metadata, m);
        case 13:
            return read_light(d, m);
        case 14:
            return assign(d.paths, read_list<NamedPathM>(m, read_named_path));
        case 15:
            return assign_optional(d.work_path, m, read_path);
        case 16:
            return assign_optional(d.clipping_path, m, read_clipping_path);
        case 17:
            return assign_optional(d.quick_mask, m, read_channel);
        case 18:
            return assign(d.quick_mask_unselected, read_bool(m));
        case 20:
            return assign(d.color_table, read_color_table(m));
        case 21:
            return assign(d.duotone, read_duotone(m));
        case 22:
            return assign(d.layer_comps, read_list<LayerCompM>(m, read_layer_comp));
        case 23:
            return assign_optional(d.last_applied_comp, m, read_u32);
        case 24:
            return assign_optional(d.last_document_state, m, read_layer_comp);
        case 27:
            return assign(d.file_encoding, read_file_encoding(m));
        default:
            return read_default_only(pos, m);
    }
}

ReadResult<DocM> read_document(const Json& v) {
    DocM d;
    auto s = read_record(
        v, kDocSpec, [&](std::size_t pos, const Json& m) { return read_doc_member(d, pos, m); });
    if (!s)
        return tl::unexpected(s.error());
    return d;
}

}  // namespace

ReadResult<Manifest> read_manifest(const Json& v) {
    Manifest out;
    out.thumbnail.reset();
    auto s = read_record(v, kRootSpec, [&](std::size_t pos, const Json& m) -> ReadStatus {
        switch (pos) {
            case 0:
                return assign(out.format_version, read_u32(m));
            case 1:
                return assign(out.generator, read_string(m));
            case 2:
                return assign(out.document, read_document(m));
            case 3:
                return assign_optional(out.thumbnail, m, read_string);
            default:
                return assign_optional(out.composite, m, read_string);
        }
    });
    if (!s)
        return tl::unexpected(s.error());
    return out;
}

// ---- Non-finite walk -------------------------------------------------------------------------

namespace {

std::optional<std::string> channel_non_finite(const std::string& path, const ChannelM& c) {
    if (c.spot) {
        const std::string sp = key_path(path, "spot");
        if (auto p = color_non_finite(index_path(sp, 0), c.spot->first))
            return p;
        if (auto p = check_f32(index_path(sp, 1), c.spot->second))
            return p;
    }
    if (auto p = color_non_finite(key_path(path, "color"), c.color))
        return p;
    return check_f32(key_path(path, "opacity"), c.opacity);
}

std::optional<std::string> f64_list_non_finite(const std::string& path,
                                               const std::vector<double>& v) {
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (auto p = check_f64(index_path(path, i), v[i]))
            return p;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> manifest_non_finite(const Manifest& m) {
    const DocM& d = m.document;
    const std::string dp = "document";
    if (auto p = check_f32(key_path(dp, "resolution_dpi"), d.resolution_dpi))
        return p;
    if (auto p = layers_non_finite(key_path(dp, "layers"), d.layers))
        return p;
    for (std::size_t i = 0; i < d.channels.size(); ++i) {
        if (auto p = channel_non_finite(index_path(key_path(dp, "channels"), i), d.channels[i])) {
            return p;
        }
    }
    const std::string gp = key_path(dp, "guides");
    if (auto p = f64_list_non_finite(key_path(gp, "horizontal"), d.guides_horizontal))
        return p;
    if (auto p = f64_list_non_finite(key_path(gp, "vertical"), d.guides_vertical))
        return p;
    for (std::size_t i = 0; i < d.guide_colors.size(); ++i) {
        const std::string cp = index_path(key_path(gp, "colors"), i);
        if (auto p = check_f64(key_path(cp, "position"), d.guide_colors[i].position))
            return p;
    }
    const std::string rp = key_path(dp, "ruler_origin");
    if (auto p = check_f64(index_path(rp, 0), d.ruler_origin[0]))
        return p;
    if (auto p = check_f64(index_path(rp, 1), d.ruler_origin[1]))
        return p;
    const std::string lp = key_path(dp, "global_light");
    if (auto p = check_f32(key_path(lp, "angle"), d.light_angle))
        return p;
    if (auto p = check_f32(key_path(lp, "altitude"), d.light_altitude))
        return p;
    for (std::size_t i = 0; i < d.paths.size(); ++i) {
        const std::string pp = index_path(key_path(dp, "paths"), i);
        if (auto p = path_non_finite(key_path(pp, "path"), d.paths[i].path))
            return p;
    }
    if (d.work_path) {
        if (auto p = path_non_finite(key_path(dp, "work_path"), *d.work_path))
            return p;
    }
    if (d.clipping_path) {
        const std::string cp = key_path(dp, "clipping_path");
        if (auto p = check_f32(key_path(cp, "flatness"), d.clipping_path->flatness))
            return p;
    }
    if (d.quick_mask) {
        if (auto p = channel_non_finite(key_path(dp, "quick_mask"), *d.quick_mask))
            return p;
    }
    if (d.duotone) {
        if (auto p = duotone_non_finite(key_path(dp, "duotone"), *d.duotone))
            return p;
    }
    for (std::size_t i = 0; i < d.layer_comps.size(); ++i) {
        const std::string path = index_path(key_path(dp, "layer_comps"), i);
        if (auto p = layer_comp_non_finite(path, d.layer_comps[i]))
            return p;
    }
    if (d.last_document_state) {
        const std::string path = key_path(dp, "last_document_state");
        if (auto p = layer_comp_non_finite(path, *d.last_document_state))
            return p;
    }
    return std::nullopt;
}

}  // namespace velmora::format
