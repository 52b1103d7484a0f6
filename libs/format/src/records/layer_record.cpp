// Layer tree records: writing, reading and the non-finite walk.
#include "records/layer_record.hpp"

namespace velmora::format {

namespace {

constexpr Need R = Need::Required;
constexpr Need O = Need::Optional;
constexpr Need D = Need::Default;

constexpr std::string_view kColorKeys[] = {"mode", "c", "alpha"};
constexpr Need kColorNeeds[] = {R, R, R};
constexpr RecordSpec kColorSpec{"struct Color", kColorKeys, kColorNeeds};

constexpr std::string_view kLocksKeys[] = {"transparency", "pixels", "position", "artboard", "all"};
constexpr Need kLocksNeeds[] = {R, R, R, R, R};
constexpr RecordSpec kLocksSpec{"struct Locks", kLocksKeys, kLocksNeeds};

constexpr std::string_view kMaskKeys[] = {"surface", "enabled", "linked", "density", "feather"};
constexpr RecordSpec kMaskSpec{"struct MaskM", kMaskKeys, kLocksNeeds};

constexpr std::string_view kEffectsKeys[] = {"enabled", "items", "psd_raw", "reference"};
constexpr Need kEffectsNeeds[] = {R, R, O, O};
constexpr RecordSpec kEffectsSpec{"struct EffectsM", kEffectsKeys, kEffectsNeeds};

constexpr std::string_view kBlendIfKeys[] = {"ranges"};
constexpr Need kBlendIfNeeds[] = {D};
constexpr RecordSpec kBlendIfSpec{"struct BlendIf", kBlendIfKeys, kBlendIfNeeds};

constexpr std::string_view kBlendRangeKeys[] = {"black", "white"};
constexpr Need kBlendRangeNeeds[] = {R, R};
constexpr RecordSpec kBlendRangeSpec{"struct BlendRange", kBlendRangeKeys, kBlendRangeNeeds};

constexpr std::string_view kAdvancedKeys[] = {
    "knockout",           "blendInterior",         "blendClipped",
    "transparencyShapes", "layerMaskHidesEffects", "vectorMaskHidesEffects"};
constexpr Need kAdvancedNeeds[] = {D, D, D, D, D, D};
constexpr RecordSpec kAdvancedSpec{"struct AdvancedBlending", kAdvancedKeys, kAdvancedNeeds};
constexpr std::string_view kKnockoutNames[] = {"none", "shallow", "deep"};

constexpr std::string_view kRectKeys[] = {"x0", "y0", "x1", "y1"};
constexpr Need kRectNeeds[] = {R, R, R, R};
constexpr RecordSpec kRectSpec{"struct Rect", kRectKeys, kRectNeeds};

constexpr std::string_view kArtboardKeys[] = {"rect", "background", "preset"};
constexpr Need kArtboardNeeds[] = {R, R, R};
constexpr RecordSpec kArtboardSpec{"struct Artboard", kArtboardKeys, kArtboardNeeds};
constexpr std::string_view kBackgroundNames[] = {"white", "black", "transparent", "custom"};

constexpr std::string_view kLayerKeys[] = {
    "id",           "name",       "visible", "locks",       "blend",      "opacity",
    "fill_opacity", "clipped",    "mask",    "vector_mask", "effects",    "label",
    "content",      "psd_blocks", "psd_id",  "fill_cache",  "link_group", "excluded_channels",
    "blend_if",     "advanced",   "video",   "xmp"};
constexpr Need kLayerNeeds[] = {R, R, R, R, R, R, R, R, O, D, R, R, R, R, O, O, D, D, D, D, D, D};
constexpr RecordSpec kLayerSpec{"struct LayerM", kLayerKeys, kLayerNeeds};

constexpr std::string_view kRasterKeys[] = {"surface"};
constexpr Need kRasterNeeds[] = {R};
constexpr RecordSpec kRasterSpec{"struct variant ContentM::Raster", kRasterKeys, kRasterNeeds,
                                 true};

constexpr std::string_view kGroupKeys[] = {"children", "expanded", "artboard", "frame_stroke"};
constexpr Need kGroupNeeds[] = {R, R, O, O};
constexpr RecordSpec kGroupSpec{"struct variant ContentM::Group", kGroupKeys, kGroupNeeds, true};

std::string key_path(const std::string& base, std::string_view key) {
    return base + "." + std::string(key);
}

std::string index_path(const std::string& base, std::size_t i) {
    return base + "[" + std::to_string(i) + "]";
}

// ---- Writing ---------------------------------------------------------------------------------

void write_u8_pair(ManifestWriter& w, const std::array<std::uint8_t, 2>& p) {
    w.open_array();
    w.element().u64(p[0]);
    w.element().u64(p[1]);
    w.close_array();
}

void write_blend_if(ManifestWriter& w, const std::vector<std::array<BlendRangeM, 2>>& ranges) {
    w.key("blend_if").open_object();
    w.key("ranges").open_array();
    for (const auto& entry : ranges) {
        w.element().open_array();
        for (const auto& r : entry) {
            w.element().open_object();
            w.key("black");
            write_u8_pair(w, r.black);
            w.key("white");
            write_u8_pair(w, r.white);
            w.close_object();
        }
        w.close_array();
    }
    w.close_array();
    w.close_object();
}

void write_advanced(ManifestWriter& w, const AdvancedM& a) {
    w.key("advanced").open_object();
    w.key("knockout").string(kKnockoutNames[a.knockout]);
    w.key("blendInterior").boolean(a.blend_interior);
    w.key("blendClipped").boolean(a.blend_clipped);
    w.key("transparencyShapes").boolean(a.transparency_shapes);
    w.key("layerMaskHidesEffects").boolean(a.layer_mask_hides_effects);
    w.key("vectorMaskHidesEffects").boolean(a.vector_mask_hides_effects);
    w.close_object();
}

void write_mask(ManifestWriter& w, const std::optional<MaskM>& m) {
    w.key("mask");
    if (!m) {
        w.null();
        return;
    }
    w.open_object();
    w.key("surface");
    write_surface(w, m->surface);
    w.key("enabled").boolean(m->enabled);
    w.key("linked").boolean(m->linked);
    w.key("density").f32(m->density);
    w.key("feather").f32(m->feather);
    w.close_object();
}

void write_artboard(ManifestWriter& w, const std::optional<ArtboardM>& a) {
    w.key("artboard");
    if (!a) {
        w.null();
        return;
    }
    w.open_object();
    w.key("rect").open_object();
    w.key("x0").i64(a->rect.x0);
    w.key("y0").i64(a->rect.y0);
    w.key("x1").i64(a->rect.x1);
    w.key("y1").i64(a->rect.y1);
    w.close_object();
    w.key("background");
    if (a->background == 3) {
        w.open_object();
        w.key("custom");
        write_color(w, a->custom);
        w.close_object();
    } else {
        w.string(kBackgroundNames[a->background]);
    }
    w.key("preset").string(a->preset);
    w.close_object();
}

void write_content(ManifestWriter& w, const ContentM& c) {
    w.key("content").open_object();
    w.key("kind").string(kContentKindNames[static_cast<std::size_t>(c.kind)]);
    if (c.kind == ContentKind::Raster) {
        w.key("surface");
        write_surface(w, c.surface);
    } else {
        write_layers(w, "children", c.children);
        w.key("expanded").boolean(c.expanded);
        write_artboard(w, c.artboard);
    }
    w.close_object();
}

template <typename T, typename Fn>
void write_optional(ManifestWriter& w, std::string_view key, const std::optional<T>& v, Fn&& fn) {
    w.key(key);
    if (v) {
        fn(*v);
    } else {
        w.null();
    }
}

void write_layer(ManifestWriter& w, const LayerM& l) {
    w.open_object();
    w.key("id").u64(l.id);
    w.key("name").string(l.name);
    w.key("visible").boolean(l.visible);
    w.key("locks").open_object();
    w.key("transparency").boolean(l.locks.transparency);
    w.key("pixels").boolean(l.locks.pixels);
    w.key("position").boolean(l.locks.position);
    w.key("artboard").boolean(l.locks.artboard);
    w.key("all").boolean(l.locks.all);
    w.close_object();
    w.key("blend").string(kBlendModeNames[static_cast<std::size_t>(l.blend)]);
    w.key("opacity").f32(l.opacity);
    w.key("fill_opacity").f32(l.fill_opacity);
    w.key("clipped").boolean(l.clipped);
    write_mask(w, l.mask);
    write_optional(w, "vector_mask", l.vector_mask,
                   [&](const doc::VectorMask& m) { write_vector_mask(w, m); });
    w.key("effects");
    write_effects(w, l.effects);
    w.key("label").string(kLabelColorNames[l.label]);
    write_content(w, l.content);
    w.key("psd_blocks").open_array();
    for (const auto& b : l.psd_blocks) {
        w.element().open_array();
        w.element().string(b[0]);
        w.element().string(b[1]);
        w.close_array();
    }
    w.close_array();
    write_optional(w, "psd_id", l.psd_id, [&](std::uint32_t v) { w.u64(v); });
    w.key("fill_cache").null();
    write_optional(w, "link_group", l.link_group, [&](std::uint64_t v) { w.u64(v); });
    if (l.excluded_channels != 0)
        w.key("excluded_channels").u64(l.excluded_channels);
    bool all_default = true;
    for (const auto& e : l.blend_if)
        all_default &= e[0].is_default() && e[1].is_default();
    if (!all_default)
        write_blend_if(w, l.blend_if);
    if (!l.advanced.is_default())
        write_advanced(w, l.advanced);
    w.key("video").null();
    if (l.xmp)
        w.key("xmp").string(*l.xmp);
    w.close_object();
}

}  // namespace

std::string not_built(std::string_view what) {
    return std::string(kNotBuiltMarker) + std::string(what) + " is not built yet";
}

void write_color(ManifestWriter& w, const Color& c) {
    w.open_object();
    w.key("mode").string(kColorModeNames[static_cast<std::size_t>(c.mode)]);
    w.key("c").open_array();
    for (float x : c.c)
        w.element().f32(x);
    w.close_array();
    w.key("alpha").f32(c.alpha);
    w.close_object();
}

void write_effects(ManifestWriter& w, const EffectsM& e) {
    w.open_object();
    w.key("enabled").boolean(e.enabled);
    w.key("items").open_array();
    w.close_array();
    write_optional(w, "psd_raw", e.psd_raw, [&](const std::string& s) { w.string(s); });
    write_optional(w, "reference", e.reference, [&](const std::array<double, 2>& r) {
        w.open_array();
        w.element().f64(r[0]);
        w.element().f64(r[1]);
        w.close_array();
    });
    w.close_object();
}

void write_layers(ManifestWriter& w, std::string_view key, const std::vector<LayerM>& layers) {
    w.key(key).open_array();
    for (const auto& l : layers) {
        w.element();
        write_layer(w, l);
    }
    w.close_array();
}

// ---- Reading ---------------------------------------------------------------------------------

namespace {

ReadResult<std::array<float, 4>> read_components(const Json& v) {
    if (!v.is_array())
        return tl::unexpected(invalid_type(v, "an array of length 4"));
    if (v.size() < 4) {
        return tl::unexpected("invalid length " + std::to_string(v.size()) +
                              ", expected an array of length 4");
    }
    std::array<float, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) {
        auto x = read_f32(v[i]);
        if (!x)
            return tl::unexpected(x.error());
        out[i] = *x;
    }
    if (v.size() > 4) {
        return tl::unexpected("invalid length " + std::to_string(v.size()) +
                              ", expected fewer elements in array");
    }
    return out;
}

ReadResult<LocksM> read_locks(const Json& v) {
    LocksM l;
    bool* fields[] = {&l.transparency, &l.pixels, &l.position, &l.artboard, &l.all};
    auto s = read_record(v, kLocksSpec, [&](std::size_t pos, const Json& m) {
        return assign(*fields[pos], read_bool(m));
    });
    if (!s)
        return tl::unexpected(s.error());
    return l;
}

ReadResult<MaskM> read_mask(const Json& v) {
    MaskM mask;
    auto s = read_record(v, kMaskSpec, [&](std::size_t pos, const Json& m) -> ReadStatus {
        switch (pos) {
            case 0:
                return assign(mask.surface, read_surface(m));
            case 1:
                return assign(mask.enabled, read_bool(m));
            case 2:
                return assign(mask.linked, read_bool(m));
            case 3:
                return assign(mask.density, read_f32(m));
            default:
                return assign(mask.feather, read_f32(m));
        }
    });
    if (!s)
        return tl::unexpected(s.error());
    return mask;
}

ReadResult<std::array<std::uint8_t, 2>> read_u8_pair(const Json& v) {
    if (!v.is_array())
        return tl::unexpected(invalid_type(v, "an array of length 2"));
    if (v.size() < 2) {
        return tl::unexpected("invalid length " + std::to_string(v.size()) +
                              ", expected an array of length 2");
    }
    std::array<std::uint8_t, 2> out{};
    for (std::size_t i = 0; i < 2; ++i) {
        auto x = read_u8(v[i]);
        if (!x)
            return tl::unexpected(x.error());
        out[i] = *x;
    }
    if (v.size() > 2) {
        return tl::unexpected("invalid length " + std::to_string(v.size()) +
                              ", expected fewer elements in array");
    }
    return out;
}

ReadResult<BlendRangeM> read_blend_range(const Json& v) {
    BlendRangeM r;
    auto s = read_record(v, kBlendRangeSpec, [&](std::size_t pos, const Json& m) {
        return assign(pos == 0 ? r.black : r.white, read_u8_pair(m));
    });
    if (!s)
        return tl::unexpected(s.error());
    return r;
}

ReadResult<std::array<BlendRangeM, 2>> read_blend_pair(const Json& v) {
    if (!v.is_array())
        return tl::unexpected(invalid_type(v, "an array of length 2"));
    if (v.size() != 2) {
        return tl::unexpected("invalid length " + std::to_string(v.size()) +
                              (v.size() < 2 ? ", expected an array of length 2"
                                            : ", expected fewer elements in array"));
    }
    std::array<BlendRangeM, 2> out;
    for (std::size_t i = 0; i < 2; ++i) {
        auto r = read_blend_range(v[i]);
        if (!r)
            return tl::unexpected(r.error());
        out[i] = *r;
    }
    return out;
}

ReadResult<std::vector<std::array<BlendRangeM, 2>>> read_blend_if(const Json& v) {
    std::vector<std::array<BlendRangeM, 2>> ranges;
    auto s = read_record(v, kBlendIfSpec, [&](std::size_t, const Json& m) {
        return assign(ranges, read_list<std::array<BlendRangeM, 2>>(m, read_blend_pair));
    });
    if (!s)
        return tl::unexpected(s.error());
    return ranges;
}

ReadResult<AdvancedM> read_advanced(const Json& v) {
    AdvancedM a;
    bool* flags[] = {nullptr,
                     &a.blend_interior,
                     &a.blend_clipped,
                     &a.transparency_shapes,
                     &a.layer_mask_hides_effects,
                     &a.vector_mask_hides_effects};
    auto s = read_record(v, kAdvancedSpec, [&](std::size_t pos, const Json& m) -> ReadStatus {
        if (pos == 0)
            return assign(a.knockout, read_named<std::uint8_t>(m, kKnockoutNames));
        return assign(*flags[pos], read_bool(m));
    });
    if (!s)
        return tl::unexpected(s.error());
    return a;
}

ReadResult<Rect> read_rect(const Json& v) {
    Rect r;
    std::int32_t* f[] = {&r.x0, &r.y0, &r.x1, &r.y1};
    auto s = read_record(
        v, kRectSpec, [&](std::size_t pos, const Json& m) { return assign(*f[pos], read_i32(m)); });
    if (!s)
        return tl::unexpected(s.error());
    return r;
}

ReadStatus read_background(ArtboardM& a, const Json& v) {
    if (v.is_object() && v.size() == 1 && v.begin().key() == "custom") {
        a.background = 3;
        return assign(a.custom, read_color(v.begin().value()));
    }
    constexpr std::string_view kUnitNames[] = {"white", "black", "transparent"};
    if (v.is_string()) {
        auto idx = match_variant(v.get_ref<const std::string&>(), kBackgroundNames);
        if (!idx)
            return tl::unexpected(idx.error());
        if (*idx == 3)
            return tl::unexpected(
                std::string("invalid type: unit variant, expected newtype variant"));
        a.background = static_cast<std::uint8_t>(*idx);
        return {};
    }
    return assign(a.background, read_named<std::uint8_t>(v, kUnitNames));
}

ReadResult<ArtboardM> read_artboard(const Json& v) {
    ArtboardM a;
    auto s = read_record(v, kArtboardSpec, [&](std::size_t pos, const Json& m) -> ReadStatus {
        switch (pos) {
            case 0:
                return assign(a.rect, read_rect(m));
            case 1:
                return read_background(a, m);
            default:
                return assign(a.preset, read_string(m));
        }
    });
    if (!s)
        return tl::unexpected(s.error());
    return a;
}

ReadStatus read_group(ContentM& c, const Json& members) {
    return read_record(members, kGroupSpec, [&](std::size_t pos, const Json& m) -> ReadStatus {
        switch (pos) {
            case 0:
                return assign(c.children, read_list<LayerM>(m, read_layer));
            case 1:
                return assign(c.expanded, read_bool(m));
            case 2:
                return assign_optional(c.artboard, m, read_artboard);
            default:
                if (m.is_null())
                    return {};
                return tl::unexpected(not_built("group frame strokes"));
        }
    });
}

ReadResult<ContentM> read_content(const Json& v) {
    Json members;
    std::optional<Json> tag;
    if (v.is_object()) {
        members = Json::object();
        for (const auto& [k, item] : v.items()) {
            if (k == "kind") {
                tag = item;
            } else {
                members[k] = item;
            }
        }
        if (!tag)
            return tl::unexpected(std::string("missing field `kind`"));
    } else if (v.is_array()) {
        if (v.empty()) {
            return tl::unexpected(
                std::string("invalid length 0, expected internally tagged enum ContentM"));
        }
        tag = v[0];
        members = Json(v.begin() + 1, v.end());
    } else {
        return tl::unexpected(invalid_type(v, "internally tagged enum ContentM"));
    }
    if (!tag->is_string())
        return tl::unexpected(invalid_type(*tag, "variant identifier"));
    auto kind = match_variant(tag->get_ref<const std::string&>(), kContentKindNames);
    if (!kind)
        return tl::unexpected(kind.error());
    ContentM c;
    c.kind = static_cast<ContentKind>(*kind);
    ReadStatus s;
    if (c.kind == ContentKind::Raster) {
        s = read_record(members, kRasterSpec, [&](std::size_t, const Json& m) {
            return assign(c.surface, read_surface(m));
        });
    } else if (c.kind == ContentKind::Group) {
        s = read_group(c, members);
    } else {
        return tl::unexpected(not_built(std::string(kContentKindNames[*kind]) + " layers"));
    }
    if (!s)
        return tl::unexpected(s.error());
    return c;
}

ReadResult<std::array<std::string, 2>> read_string_pair(const Json& v) {
    if (!v.is_array())
        return tl::unexpected(invalid_type(v, "a tuple of size 2"));
    if (v.size() < 2) {
        return tl::unexpected("invalid length " + std::to_string(v.size()) +
                              ", expected a tuple of size 2");
    }
    std::array<std::string, 2> out;
    for (std::size_t i = 0; i < 2; ++i) {
        auto x = read_string(v[i]);
        if (!x)
            return tl::unexpected(x.error());
        out[i] = std::move(*x);
    }
    if (v.size() > 2) {
        return tl::unexpected("invalid length " + std::to_string(v.size()) +
                              ", expected fewer elements in array");
    }
    return out;
}

ReadStatus refuse_unless_null(const Json& m, std::string_view what) {
    if (m.is_null())
        return {};
    return tl::unexpected(not_built(what));
}

ReadStatus read_layer_member(LayerM& l, std::size_t pos, const Json& m) {
    switch (pos) {
        case 0:
            return assign(l.id, read_u64(m));
        case 1:
            return assign(l.name, read_string(m));
        case 2:
            return assign(l.visible, read_bool(m));
        case 3:
            return assign(l.locks, read_locks(m));
        case 4:
            return assign(l.blend, read_named<BlendMode>(m, kBlendModeNames));
        case 5:
            return assign(l.opacity, read_f32(m));
        case 6:
            return assign(l.fill_opacity, read_f32(m));
        case 7:
            return assign(l.clipped, read_bool(m));
        case 8:
            return assign_optional(l.mask, m, read_mask);
        case 9:
            return assign_optional(l.vector_mask, m, read_vector_mask);
        case 10:
            return assign(l.effects, read_effects(m));
        case 11:
            return assign(l.label, read_named<std::uint8_t>(m, kLabelColorNames));
        case 12:
            return assign(l.content, read_content(m));
        case 13:
            return assign(l.psd_blocks, read_list<std::array<std::string, 2>>(m, read_string_pair));
        case 14:
            return assign_optional(l.psd_id, m, read_u32);
        case 15:
            return refuse_unless_null(m, "layer fill caches");
        case 16:
            return assign_optional(l.link_group, m, read_u64);
        case 17:
            return assign(l.excluded_channels, read_u32(m));
        case 18:
            return assign(l.blend_if, read_blend_if(m));
        case 19:
            return assign(l.advanced, read_advanced(m));
        case 20:
            return refuse_unless_null(m, "video layers");
        default:
            return assign_optional(l.xmp, m, read_string);
    }
}

}  // namespace

ReadResult<Color> read_color(const Json& v) {
    Color c;
    auto s = read_record(v, kColorSpec, [&](std::size_t pos, const Json& m) -> ReadStatus {
        switch (pos) {
            case 0:
                return assign(c.mode, read_named<ColorMode>(m, kColorModeNames));
            case 1:
                return assign(c.c, read_components(m));
            default:
                return assign(c.alpha, read_f32(m));
        }
    });
    if (!s)
        return tl::unexpected(s.error());
    return c;
}

ReadResult<EffectsM> read_effects(const Json& v) {
    EffectsM e;
    auto s = read_record(v, kEffectsSpec, [&](std::size_t pos, const Json& m) -> ReadStatus {
        switch (pos) {
            case 0:
                return assign(e.enabled, read_bool(m));
            case 1:
                if (!m.is_array())
                    return tl::unexpected(invalid_type(m, "a sequence"));
                if (!m.empty())
                    return tl::unexpected(not_built("layer effects"));
                return {};
            case 2:
                return assign_optional(e.psd_raw, m, read_string);
            default:
                return assign_optional(e.reference, m, read_f64_pair);
        }
    });
    if (!s)
        return tl::unexpected(s.error());
    return e;
}

ReadResult<LayerM> read_layer(const Json& v) {
    LayerM l;
    auto s = read_record(v, kLayerSpec, [&](std::size_t pos, const Json& m) {
        return read_layer_member(l, pos, m);
    });
    if (!s)
        return tl::unexpected(s.error());
    return l;
}

// ---- Non-finite walk -------------------------------------------------------------------------

std::optional<std::string> color_non_finite(const std::string& path, const Color& c) {
    for (std::size_t k = 0; k < 4; ++k) {
        if (auto p = check_f32(index_path(key_path(path, "c"), k), c.c[k]))
            return p;
    }
    return check_f32(key_path(path, "alpha"), c.alpha);
}

std::optional<std::string> effects_non_finite(const std::string& path, const EffectsM& e) {
    if (!e.reference)
        return std::nullopt;
    const std::string ref = key_path(path, "reference");
    if (auto p = check_f64(index_path(ref, 0), (*e.reference)[0]))
        return p;
    return check_f64(index_path(ref, 1), (*e.reference)[1]);
}

std::optional<std::string> layers_non_finite(const std::string& path,
                                             const std::vector<LayerM>& layers) {
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const LayerM& l = layers[i];
        const std::string lp = index_path(path, i);
        if (auto p = check_f32(key_path(lp, "opacity"), l.opacity))
            return p;
        if (auto p = check_f32(key_path(lp, "fill_opacity"), l.fill_opacity))
            return p;
        if (l.mask) {
            const std::string mp = key_path(lp, "mask");
            if (auto p = check_f32(key_path(mp, "density"), l.mask->density))
                return p;
            if (auto p = check_f32(key_path(mp, "feather"), l.mask->feather))
                return p;
        }
        if (auto p = effects_non_finite(key_path(lp, "effects"), l.effects))
            return p;
        const std::string cp = key_path(lp, "content");
        if (l.content.kind == ContentKind::Group) {
            if (auto p = layers_non_finite(key_path(cp, "children"), l.content.children))
                return p;
            if (l.content.artboard && l.content.artboard->background == 3) {
                const std::string bp =
                    key_path(key_path(key_path(cp, "artboard"), "background"), "custom");
                if (auto p = color_non_finite(bp, l.content.artboard->custom))
                    return p;
            }
        }
    }
    return std::nullopt;
}

}  // namespace velmora::format
