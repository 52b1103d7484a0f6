// Document to manifest records.
#include "bundle/doc_to_manifest.hpp"

#include "velmora/format/hex.hpp"

#include <fmt/format.h>

namespace velmora::format {

namespace {

BundleError not_built_yet(std::string_view what) {
    return BundleError::unsupported(fmt::format("{} is not built yet", what));
}

std::string text_of(const doc::SharedBytes& b) {
    return std::string(b.bytes().begin(), b.bytes().end());
}

std::string key_hex(const std::array<char, 4>& key) {
    std::array<std::uint8_t, 4> bytes{};
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(key[i]);
    return hex_encode(bytes);
}

tl::expected<void, BundleError> check_layer_supported(const doc::Layer& l) {
    if (!l.effects.items.empty())
        return tl::unexpected(not_built_yet("saving layer effects"));
    if (l.fill_cache)
        return tl::unexpected(not_built_yet("saving layer fill caches"));
    if (l.video)
        return tl::unexpected(not_built_yet("saving video layers"));
    const auto kind = l.content.kind();
    if (kind != doc::ContentKind::Raster && kind != doc::ContentKind::Group) {
        return tl::unexpected(not_built_yet(fmt::format("saving {} layers", doc::name(kind))));
    }
    if (const auto* g = l.content.group(); g && g->frame_stroke) {
        return tl::unexpected(not_built_yet("saving group frame strokes"));
    }
    return {};
}

ArtboardM artboard_to_manifest(const doc::Artboard& a) {
    ArtboardM m;
    m.rect = a.rect;
    m.background = static_cast<std::uint8_t>(a.background.kind);
    m.custom = a.background.custom;
    m.preset = a.preset;
    return m;
}

tl::expected<LayerM, BundleError> layer_to_manifest(const doc::Layer& l, BundleContent& content) {
    if (auto r = check_layer_supported(l); !r)
        return tl::unexpected(r.error());
    LayerM m;
    if (const auto* surface = l.content.raster()) {
        m.content.kind = ContentKind::Raster;
        m.content.surface = surface_to_manifest(*surface, content);
    } else {
        const doc::GroupContent& g = *l.content.group();
        m.content.kind = ContentKind::Group;
        m.content.children.reserve(g.children.size());
        for (const auto& child : g.children) {
            auto c = layer_to_manifest(child, content);
            if (!c)
                return tl::unexpected(c.error());
            m.content.children.push_back(std::move(*c));
        }
        m.content.expanded = g.expanded;
        if (g.artboard)
            m.content.artboard = artboard_to_manifest(*g.artboard);
    }
    if (l.mask) {
        m.mask = MaskM{surface_to_manifest(l.mask->surface, content), l.mask->enabled,
                       l.mask->linked, l.mask->density, l.mask->feather};
    }
    m.vector_mask = l.vector_mask;
    m.effects.enabled = l.effects.enabled;
    if (l.effects.psd_raw)
        m.effects.psd_raw = blob_digest_cached(content, *l.effects.psd_raw);
    if (l.effects.reference)
        m.effects.reference = {l.effects.reference->x, l.effects.reference->y};
    for (const auto& b : l.psd_blocks) {
        m.psd_blocks.push_back({key_hex(b.key), blob_digest_cached(content, b.data)});
    }
    m.id = l.id;
    m.name = l.name;
    m.visible = l.visible;
    m.locks = {l.locks.transparency, l.locks.pixels, l.locks.position, l.locks.artboard,
               l.locks.all};
    m.blend = l.blend;
    m.opacity = l.opacity;
    m.fill_opacity = l.fill_opacity;
    m.clipped = l.clipped;
    m.label = static_cast<std::uint8_t>(l.label);
    m.psd_id = l.psd_id;
    m.link_group = l.link_group;
    m.excluded_channels = l.excluded_channels;
    for (const auto& [own, under] : l.blend_if.ranges) {
        m.blend_if.push_back(
            {BlendRangeM{own.black, own.white}, BlendRangeM{under.black, under.white}});
    }
    const auto& a = l.advanced;
    m.advanced = {static_cast<std::uint8_t>(a.knockout),
                  a.blend_interior,
                  a.blend_clipped,
                  a.transparency_shapes,
                  a.layer_mask_hides_effects,
                  a.vector_mask_hides_effects};
    if (l.xmp)
        m.xmp = l.xmp->str();
    return m;
}

tl::expected<EffectsM, BundleError> effects_to_manifest(const doc::Effects& e,
                                                        BundleContent& content) {
    if (!e.items.empty())
        return tl::unexpected(not_built_yet("saving layer effects"));
    EffectsM m;
    m.enabled = e.enabled;
    if (e.psd_raw)
        m.psd_raw = blob_digest_cached(content, *e.psd_raw);
    if (e.reference)
        m.reference = {e.reference->x, e.reference->y};
    return m;
}

tl::expected<LayerCompM, BundleError> layer_comp_to_manifest(const doc::LayerComp& c,
                                                             BundleContent& content) {
    LayerCompM m{c.id, c.name, c.comment, c.apply_visibility, c.apply_position, c.apply_appearance,
                 {}};
    for (const auto& s : c.states) {
        CompStateM st{s.layer, s.visible, s.position, std::nullopt};
        if (s.appearance) {
            auto fx = effects_to_manifest(s.appearance->effects, content);
            if (!fx)
                return tl::unexpected(fx.error());
            st.appearance = CompAppearanceM{s.appearance->blend, s.appearance->opacity,
                                            s.appearance->fill_opacity, std::move(*fx)};
        }
        m.states.push_back(std::move(st));
    }
    return m;
}

ChannelM channel_to_manifest(const doc::Channel& c, BundleContent& content) {
    ChannelM m;
    m.name = c.name;
    m.surface = surface_to_manifest(c.surface, content);
    m.spot = c.spot;
    m.color = c.color;
    m.opacity = c.opacity;
    m.selected_areas = c.indicates == doc::ChannelIndicates::selectedAreas;
    return m;
}

// The members this build writes only in their default form, first one that is not.
std::optional<std::string_view> non_default_member(const doc::Doc& d) {
    if (!d.patterns.empty())
        return "patterns";
    if (!(d.variables == doc::Variables{}))
        return "variables";
    if (d.timeline)
        return "timeline";
    if (!(d.measurement == doc::Measurement{}))
        return "measurement";
    if (!d.notes.empty())
        return "notes";
    if (!(d.text_styles == doc::TextStyles{}))
        return "text_styles";
    if (!d.slices.list.empty())
        return "slices";
    return std::nullopt;
}

void metadata_to_manifest(const doc::Metadata& md, MetadataM& m, BundleContent& content) {
    if (md.xmp)
        m.xmp = text_of(*md.xmp);
    if (md.exif)
        m.exif = blob_digest_cached(content, *md.exif);
    for (const auto& [k, v] : md.text)
        m.text.push_back({k, v});
    for (const auto& r : md.psd_resources) {
        m.psd_resources.push_back({r.id, std::string(), blob_digest_cached(content, r.data)});
    }
    for (const auto& b : md.psd_global_blocks) {
        // The document keeps one four-byte code per block; the record's signature is "8BIM".
        m.psd_global_blocks.push_back(
            {key_hex({'8', 'B', 'I', 'M'}), key_hex(b.key), blob_digest_cached(content, b.data)});
    }
}

void collect_surface(const raster::Surface& s,
                     std::vector<std::pair<raster::SharedTile, SampleFormat>>& out) {
    for (const auto& [key, tile] : s.tiles())
        out.emplace_back(tile, s.format().sample);
}

void collect_layers(const std::vector<doc::Layer>& layers,
                    std::vector<std::pair<raster::SharedTile, SampleFormat>>& out) {
    for (const auto& l : layers) {
        if (const auto* s = l.content.raster())
            collect_surface(*s, out);
        if (const auto* g = l.content.group())
            collect_layers(g->children, out);
        if (l.mask)
            collect_surface(l.mask->surface, out);
    }
}

std::optional<std::size_t> deepest_nonempty_group(const std::vector<doc::Layer>& layers,
                                                  std::size_t depth) {
    for (const auto& l : layers) {
        const auto* g = l.content.group();
        if (!g || g->children.empty())
            continue;
        if (depth + 1 > kMaxGroupNesting)
            return depth + 1;
        if (auto d = deepest_nonempty_group(g->children, depth + 1))
            return d;
    }
    return std::nullopt;
}

}  // namespace

tl::expected<void, BundleError> check_group_nesting(const std::vector<doc::Layer>& layers) {
    if (deepest_nonempty_group(layers, 0)) {
        return tl::unexpected(BundleError::limit(
            fmt::format("layer groups nested deeper than {}", kMaxGroupNesting)));
    }
    return {};
}

std::vector<std::pair<raster::SharedTile, SampleFormat>> collect_document_tiles(const doc::Doc& d) {
    std::vector<std::pair<raster::SharedTile, SampleFormat>> out;
    collect_layers(d.layers, out);
    for (const auto& c : d.channels)
        collect_surface(c.surface, out);
    if (d.selection)
        collect_surface(*d.selection, out);
    if (d.quick_mask)
        collect_surface(d.quick_mask->surface, out);
    return out;
}

SurfaceM surface_to_manifest(const raster::Surface& s, BundleContent& content) {
    SurfaceM m;
    m.format = s.format();
    m.default_pixel = hex_encode(s.default_pixel());
    m.tiles.reserve(s.tile_count());
    for (const auto& [key, tile] : s.tiles()) {
        m.tiles.push_back({key.tx, key.ty, tile_digest_cached(content, s.format(), tile)});
    }
    return m;
}

tl::expected<DocM, BundleError> doc_to_manifest(const doc::Doc& d, BundleContent& content) {
    if (auto member = non_default_member(d)) {
        return tl::unexpected(
            not_built_yet(fmt::format("saving the document member `{}`", *member)));
    }
    DocM m;
    m.id = d.id;
    m.name = d.name;
    m.width = d.size.width;
    m.height = d.size.height;
    m.resolution_dpi = d.resolution_dpi;
    m.mode = d.mode;
    m.depth = d.depth;
    if (d.icc_profile)
        m.icc_profile = blob_digest_cached(content, *d.icc_profile);
    m.layers.reserve(d.layers.size());
    for (const auto& l : d.layers) {
        auto lm = layer_to_manifest(l, content);
        if (!lm)
            return tl::unexpected(lm.error());
        m.layers.push_back(std::move(*lm));
    }
    for (const auto& c : d.channels)
        m.channels.push_back(channel_to_manifest(c, content));
    m.guides_horizontal = d.guides.horizontal;
    m.guides_vertical = d.guides.vertical;
    for (const auto& g : d.guides.colors)
        m.guide_colors.push_back({g.vertical, g.position, g.rgb});
    m.ruler_origin = d.ruler_origin;
    if (d.selection)
        m.selection = surface_to_manifest(*d.selection, content);
    metadata_to_manifest(d.metadata, m.metadata, content);
    m.light_angle = d.global_light.angle;
    m.light_altitude = d.global_light.altitude;
    for (const auto& p : d.paths) {
        NamedPathM np{p.name, p.path, std::nullopt};
        if (p.psd_raw)
            np.psd_raw = blob_digest_cached(content, *p.psd_raw);
        m.paths.push_back(std::move(np));
    }
    m.work_path = d.work_path;
    for (const auto& c : d.layer_comps) {
        auto cm = layer_comp_to_manifest(c, content);
        if (!cm)
            return tl::unexpected(cm.error());
        m.layer_comps.push_back(std::move(*cm));
    }
    m.last_applied_comp = d.last_applied_comp;
    if (d.last_document_state) {
        auto cm = layer_comp_to_manifest(*d.last_document_state, content);
        if (!cm)
            return tl::unexpected(cm.error());
        m.last_document_state = std::move(*cm);
    }
    if (d.clipping_path)
        m.clipping_path = ClippingPathM{d.clipping_path->name, d.clipping_path->flatness};
    if (d.quick_mask)
        m.quick_mask = channel_to_manifest(*d.quick_mask, content);
    m.quick_mask_unselected = d.quick_mask_unselected;
    m.color_table = d.color_table;
    m.duotone = d.duotone;
    m.file_encoding = d.file_encoding;
    return m;
}

}  // namespace velmora::format
