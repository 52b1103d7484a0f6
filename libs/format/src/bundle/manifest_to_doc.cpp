// Manifest records to the document.
#include "bundle/manifest_to_doc.hpp"

#include "velmora/format/hex.hpp"

#include <cstring>

#include <fmt/format.h>

namespace velmora::format {

namespace {

constexpr std::int32_t kMinTileCoord = -8388608;
constexpr std::int32_t kMaxTileCoord = 8388606;
constexpr std::size_t kMaxLayerDepth = 100;

using Status = tl::expected<void, BundleError>;

float sample_value(std::span<const std::uint8_t> px, SampleFormat s, int i) {
    switch (s) {
        case SampleFormat::U8:
            return static_cast<float>(px[i]) / 255.0f;
        case SampleFormat::U16:
            return static_cast<float>(px[2 * i] | px[2 * i + 1] << 8) / 65535.0f;
        case SampleFormat::F32: {
            float f = 0;
            std::memcpy(&f, &px[4 * i], 4);
            return f;
        }
    }
    return 0.0f;
}

Status place_tile(ConvertContext& ctx, raster::Surface& surface, const TileRefM& ref,
                  std::size_t tile_len) {
    if (ref.tx < kMinTileCoord || ref.tx > kMaxTileCoord || ref.ty < kMinTileCoord ||
        ref.ty > kMaxTileCoord) {
        return tl::unexpected(BundleError::corrupt(
            fmt::format("tile ({}, {}) is outside the coordinate range", ref.tx, ref.ty)));
    }
    if (surface.tile(ref.tx, ref.ty)) {
        return tl::unexpected(
            BundleError::corrupt(fmt::format("duplicate tile ({}, {})", ref.tx, ref.ty)));
    }
    auto& cache = ctx.tile_cache[surface.format().sample];
    if (auto it = cache.find(ref.hash); it != cache.end()) {
        if (it->second->size() != tile_len) {
            return tl::unexpected(BundleError::corrupt(
                fmt::format("tile {} is referenced with different sizes", ref.hash)));
        }
        surface.insert_tile({ref.tx, ref.ty}, it->second);
        return {};
    }
    auto tile = ctx.store.load_tile(ref.hash, tile_len);
    if (!tile)
        return tl::unexpected(tile.error());
    surface.insert_tile({ref.tx, ref.ty}, *tile);
    cache.emplace(ref.hash, std::move(*tile));
    return {};
}

tl::expected<doc::SharedBytes, BundleError> blob(ConvertContext& ctx, const std::string& name) {
    return ctx.store.load_blob(name);
}

tl::expected<std::optional<doc::Artboard>, BundleError> artboard_from(
    const std::optional<ArtboardM>& a) {
    if (!a)
        return std::optional<doc::Artboard>{};
    doc::Artboard out;
    out.rect = a->rect;
    out.background.kind = static_cast<doc::ArtboardBackground::Kind>(a->background);
    out.background.custom = a->custom;
    out.preset = a->preset;
    return out;
}

tl::expected<doc::Layer, BundleError> layer_from_manifest(ConvertContext& ctx, LayerM& m,
                                                          std::vector<doc::Layer> children);

tl::expected<doc::Layer, BundleError> layers_from_manifest(ConvertContext& ctx, LayerM& m,
                                                           std::size_t depth) {
    if (depth > kMaxLayerDepth) {
        return tl::unexpected(
            BundleError::limit(fmt::format("layer groups nested deeper than {}", kMaxLayerDepth)));
    }
    std::vector<doc::Layer> children;
    if (m.content.kind == ContentKind::Group) {
        children.reserve(m.content.children.size());
        for (auto& child : m.content.children) {
            auto c = layers_from_manifest(ctx, child, depth + 1);
            if (!c)
                return tl::unexpected(c.error());
            children.push_back(std::move(*c));
        }
    }
    return layer_from_manifest(ctx, m, std::move(children));
}

Status copy_layer_members(ConvertContext& ctx, const LayerM& m, doc::Layer& l) {
    if (m.mask) {
        auto s = convert_surface(ctx, m.mask->surface);
        if (!s)
            return tl::unexpected(s.error());
        l.mask = doc::Mask{std::move(*s), m.mask->enabled, m.mask->linked, m.mask->density,
                           m.mask->feather};
    }
    for (const auto& [key_text, blob_name] : m.psd_blocks) {
        auto key = hex_key4(key_text);
        if (!key)
            return tl::unexpected(key.error());
        auto data = blob(ctx, blob_name);
        if (!data)
            return tl::unexpected(data.error());
        doc::PsdBlock b;
        for (int i = 0; i < 4; ++i)
            b.key[i] = static_cast<char>((*key)[i]);
        b.data = std::move(*data);
        l.psd_blocks.push_back(std::move(b));
    }
    l.id = ctx.ids_kept ? m.id : doc::next_layer_id();
    ctx.layer_id_map[m.id] = l.id;
    l.name = m.name;
    l.vector_mask = m.vector_mask;
    if (m.effects.psd_raw) {
        auto raw = blob(ctx, *m.effects.psd_raw);
        if (!raw)
            return tl::unexpected(raw.error());
        l.effects.psd_raw = std::move(*raw);
    }
    l.effects.enabled = m.effects.enabled;
    if (m.effects.reference)
        l.effects.reference = Point{(*m.effects.reference)[0], (*m.effects.reference)[1]};
    if (m.xmp)
        l.xmp = doc::SharedText(*m.xmp);
    l.visible = m.visible;
    l.locks = {m.locks.transparency, m.locks.pixels, m.locks.position, m.locks.artboard,
               m.locks.all};
    l.blend = m.blend;
    l.opacity = m.opacity;
    l.fill_opacity = m.fill_opacity;
    l.clipped = m.clipped;
    l.label = static_cast<doc::LabelColor>(m.label);
    l.psd_id = m.psd_id;
    l.link_group = m.link_group;
    l.excluded_channels = m.excluded_channels;
    for (const auto& e : m.blend_if) {
        l.blend_if.ranges.push_back(
            {doc::BlendRange{e[0].black, e[0].white}, doc::BlendRange{e[1].black, e[1].white}});
    }
    const AdvancedM& a = m.advanced;
    l.advanced = {static_cast<doc::Knockout>(a.knockout),
                  a.blend_interior,
                  a.blend_clipped,
                  a.transparency_shapes,
                  a.layer_mask_hides_effects,
                  a.vector_mask_hides_effects};
    return {};
}

tl::expected<doc::Layer, BundleError> layer_from_manifest(ConvertContext& ctx, LayerM& m,
                                                          std::vector<doc::Layer> children) {
    doc::Layer l;
    if (m.content.kind == ContentKind::Raster) {
        auto s = convert_surface(ctx, m.content.surface);
        if (!s)
            return tl::unexpected(s.error());
        l.content.value = std::move(*s);
    } else {
        doc::GroupContent g;
        g.children = std::move(children);
        g.expanded = m.content.expanded;
        auto a = artboard_from(m.content.artboard);
        g.artboard = std::move(*a);
        l.content.value = std::move(g);
    }
    if (auto r = copy_layer_members(ctx, m, l); !r)
        return tl::unexpected(r.error());
    return l;
}

tl::expected<doc::Channel, BundleError> convert_channel(ConvertContext& ctx, const ChannelM& m) {
    auto s = convert_surface(ctx, m.surface);
    if (!s)
        return tl::unexpected(s.error());
    doc::Channel c;
    c.name = m.name;
    c.surface = std::move(*s);
    c.spot = m.spot;
    c.color = m.color;
    c.opacity = m.opacity;
    c.indicates = m.selected_areas ? doc::ChannelIndicates::selectedAreas
                                   : doc::ChannelIndicates::maskedAreas;
    return c;
}

Status convert_metadata(ConvertContext& ctx, const MetadataM& m, doc::Metadata& md) {
    if (m.xmp)
        md.xmp = doc::SharedBytes(std::vector<std::uint8_t>(m.xmp->begin(), m.xmp->end()));
    if (m.exif) {
        auto b = blob(ctx, *m.exif);
        if (!b)
            return tl::unexpected(b.error());
        md.exif = std::move(*b);
    }
    for (const auto& t : m.text)
        md.text.emplace_back(t[0], t[1]);
    for (const auto& r : m.psd_resources) {
        auto b = blob(ctx, r.blob);
        if (!b)
            return tl::unexpected(b.error());
        md.psd_resources.push_back({r.id, std::move(*b)});
    }
    for (const auto& g : m.psd_global_blocks) {
        auto signature = hex_key4(g[0]);
        if (!signature)
            return tl::unexpected(signature.error());
        auto key = hex_key4(g[1]);
        if (!key)
            return tl::unexpected(key.error());
        auto b = blob(ctx, g[2]);
        if (!b)
            return tl::unexpected(b.error());
        doc::PsdBlock block;
        for (int i = 0; i < 4; ++i)
            block.key[i] = static_cast<char>((*key)[i]);
        block.data = std::move(*b);
        md.psd_global_blocks.push_back(std::move(block));
    }
    return {};
}

// A reference to a layer that no layer had: the complement of the stored id, always negative
// as a signed value, so that it never equals a real id.
std::uint64_t missing_layer_marker(std::uint64_t stored) {
    const auto limited = static_cast<std::int64_t>(std::min<std::uint64_t>(stored, INT64_MAX));
    return static_cast<std::uint64_t>(~limited);
}

tl::expected<doc::LayerComp, BundleError> convert_layer_comp(ConvertContext& ctx,
                                                             const LayerCompM& m) {
    doc::LayerComp c;
    for (const auto& s : m.states) {
        doc::CompState st;
        if (s.appearance) {
            doc::CompAppearance a;
            a.blend = s.appearance->blend;
            a.opacity = s.appearance->opacity;
            a.fill_opacity = s.appearance->fill_opacity;
            const EffectsM& fx = s.appearance->effects;
            if (fx.psd_raw) {
                auto raw = blob(ctx, *fx.psd_raw);
                if (!raw)
                    return tl::unexpected(raw.error());
                a.effects.psd_raw = std::move(*raw);
            }
            a.effects.enabled = fx.enabled;
            if (fx.reference)
                a.effects.reference = Point{(*fx.reference)[0], (*fx.reference)[1]};
            st.appearance = std::move(a);
        }
        const auto it = ctx.layer_id_map.find(s.layer);
        st.layer = it != ctx.layer_id_map.end() ? it->second : missing_layer_marker(s.layer);
        st.visible = s.visible;
        st.position = s.position;
        c.states.push_back(std::move(st));
    }
    c.id = m.id;
    c.name = m.name;
    c.comment = m.comment;
    c.apply_visibility = m.apply_visibility;
    c.apply_position = m.apply_position;
    c.apply_appearance = m.apply_appearance;
    return c;
}

Status convert_comps(ConvertContext& ctx, const DocM& m, doc::Doc& d) {
    for (const auto& c : m.layer_comps) {
        auto lc = convert_layer_comp(ctx, c);
        if (!lc)
            return tl::unexpected(lc.error());
        d.layer_comps.push_back(std::move(*lc));
    }
    if (m.last_document_state) {
        auto lc = convert_layer_comp(ctx, *m.last_document_state);
        if (!lc)
            return tl::unexpected(lc.error());
        d.last_document_state = std::move(*lc);
    }
    d.last_applied_comp = m.last_applied_comp;
    return {};
}

Status convert_members(ConvertContext& ctx, DocM& m, doc::Doc& d) {
    for (const auto& c : m.channels) {
        auto ch = convert_channel(ctx, c);
        if (!ch)
            return tl::unexpected(ch.error());
        d.channels.push_back(std::move(*ch));
    }
    if (m.quick_mask) {
        auto qm = convert_channel(ctx, *m.quick_mask);
        if (!qm)
            return tl::unexpected(qm.error());
        d.quick_mask = std::move(*qm);
    }
    d.quick_mask_unselected = m.quick_mask_unselected;
    d.color_table = std::move(m.color_table);
    d.duotone = std::move(m.duotone);
    d.file_encoding = m.file_encoding;
    if (auto r = convert_metadata(ctx, m.metadata, d.metadata); !r)
        return r;
    for (const auto& p : m.paths) {
        doc::NamedPath np{p.name, p.path, std::nullopt};
        if (p.psd_raw) {
            auto b = blob(ctx, *p.psd_raw);
            if (!b)
                return tl::unexpected(b.error());
            np.psd_raw = std::move(*b);
        }
        d.paths.push_back(std::move(np));
    }
    if (auto r = convert_comps(ctx, m, d); !r)
        return r;
    d.id = ctx.ids_kept ? m.id : doc::next_layer_id();
    if (m.icc_profile) {
        auto b = blob(ctx, *m.icc_profile);
        if (!b)
            return tl::unexpected(b.error());
        d.icc_profile = std::move(*b);
    }
    if (m.selection) {
        auto s = convert_surface(ctx, *m.selection);
        if (!s)
            return tl::unexpected(s.error());
        d.selection = std::move(*s);
    }
    d.name = m.name;
    d.size = {m.width, m.height};
    d.resolution_dpi = m.resolution_dpi;
    d.mode = m.mode;
    d.depth = m.depth;
    d.guides.horizontal = m.guides_horizontal;
    d.guides.vertical = m.guides_vertical;
    for (const auto& g : m.guide_colors)
        d.guides.colors.push_back({g.vertical, g.position, g.rgb});
    d.ruler_origin = m.ruler_origin;
    d.work_path = m.work_path;
    if (m.clipping_path)
        d.clipping_path = doc::ClippingPath{m.clipping_path->name, m.clipping_path->flatness};
    d.global_light = {m.light_angle, m.light_altitude};
    return {};
}

}  // namespace

tl::expected<raster::Surface, BundleError> convert_surface(ConvertContext& ctx, const SurfaceM& s) {
    auto px = hex_decode(s.default_pixel);
    if (!px)
        return tl::unexpected(px.error());
    const int bpp = s.format.bytes_per_pixel();
    if (px->size() != static_cast<std::size_t>(bpp)) {
        return tl::unexpected(BundleError::corrupt("default pixel has wrong size for its format"));
    }
    std::vector<float> samples(static_cast<std::size_t>(s.format.samples_per_pixel()));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = sample_value(*px, s.format.sample, static_cast<int>(i));
    }
    raster::Surface out = raster::Surface::new_filled(s.format, samples);
    const std::size_t tile_len = raster::kTilePixels * static_cast<std::size_t>(bpp);
    for (const auto& ref : s.tiles) {
        if (auto r = place_tile(ctx, out, ref, tile_len); !r)
            return tl::unexpected(r.error());
    }
    return out;
}

tl::expected<doc::Doc, BundleError> manifest_to_doc(ConvertContext& ctx, DocM& m) {
    doc::Doc d;
    auto fail = [&](BundleError e) { return tl::unexpected(ctx.store.first_error(std::move(e))); };
    d.layers.reserve(m.layers.size());
    for (auto& lm : m.layers) {
        auto l = layers_from_manifest(ctx, lm, 0);
        if (!l)
            return fail(l.error());
        d.layers.push_back(std::move(*l));
    }
    if (auto r = convert_members(ctx, m, d); !r)
        return fail(r.error());
    if (auto r = ctx.store.flush(); !r)
        return tl::unexpected(r.error());
    return d;
}

}  // namespace velmora::format
