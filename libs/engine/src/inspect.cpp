// The session, document and layer JSON of the inspection commands and front ends.
#include "velmora/engine/inspect.hpp"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "adjust_params/adjust_params.hpp"
#include "cmd/history_rows.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/engine/helpers.hpp"
#include "velmora/engine/session.hpp"

namespace velmora::engine {

using nlohmann::json;

json finite_or_null(double v) {
    return std::isfinite(v) ? json(v) : json(nullptr);
}

const char* blend_display_name(BlendMode m) {
    static const char* const kNames[] = {"Pass Through",
                                         "Normal",
                                         "Dissolve",
                                         "Darken",
                                         "Multiply",
                                         "Color Burn",
                                         "Linear Burn",
                                         "Darker Color",
                                         "Lighten",
                                         "Screen",
                                         "Color Dodge",
                                         "Linear Dodge (Add)",
                                         "Lighter Color",
                                         "Overlay",
                                         "Soft Light",
                                         "Hard Light",
                                         "Vivid Light",
                                         "Linear Light",
                                         "Pin Light",
                                         "Hard Mix",
                                         "Difference",
                                         "Exclusion",
                                         "Subtract",
                                         "Divide",
                                         "Hue",
                                         "Saturation",
                                         "Color",
                                         "Luminosity",
                                         "Reflect",
                                         "Glow",
                                         "Negation",
                                         "XOR",
                                         "Color Burn (Paint.NET)",
                                         "Color Dodge (Paint.NET)"};
    auto i = static_cast<std::size_t>(m);
    return i < std::size(kNames) ? kNames[i] : "Normal";
}

namespace {

json rect_json(const Rect& r) {
    return json::array({r.x0, r.y0, std::max<std::int64_t>(std::int64_t(r.x1) - r.x0, 0),
                        std::max<std::int64_t>(std::int64_t(r.y1) - r.y0, 0)});
}

json point_json(double x, double y) {
    return json::array({finite_or_null(x), finite_or_null(y)});
}

json color_json(const Color& c) {
    return json::array({finite_or_null(c.c[0]), finite_or_null(c.c[1]), finite_or_null(c.c[2]),
                        finite_or_null(c.alpha)});
}

const char* kind_name(doc::ContentKind k) {
    switch (k) {
        case doc::ContentKind::Raster:
            return "Pixel";
        case doc::ContentKind::Group:
            return "Group";
        case doc::ContentKind::Adjustment:
            return "Adjustment";
        case doc::ContentKind::Fill:
            return "Fill";
        case doc::ContentKind::Text:
            return "Type";
        case doc::ContentKind::Shape:
            return "Shape";
        case doc::ContentKind::Smart:
            return "Smart Object";
    }
    return "Pixel";
}

const char* label_name(doc::LabelColor c) {
    static const char* const kNames[] = {"none",    "red",    "orange",  "yellow",
                                         "green",   "blue",   "violet",  "gray",
                                         "seafoam", "indigo", "magenta", "fuchsia"};
    auto i = static_cast<std::size_t>(c);
    return i < std::size(kNames) ? kNames[i] : "none";
}

json layer_bounds(const doc::Layer& l) {
    const raster::Surface* s = nullptr;
    switch (l.content.kind()) {
        case doc::ContentKind::Raster:
            s = l.content.raster();
            break;
        case doc::ContentKind::Text:
            s = l.content.text()->cache ? &*l.content.text()->cache : nullptr;
            break;
        case doc::ContentKind::Shape:
            s = l.content.shape()->cache ? &*l.content.shape()->cache : nullptr;
            break;
        case doc::ContentKind::Smart:
            s = l.content.smart()->cache ? &*l.content.smart()->cache : nullptr;
            break;
        default:
            break;
    }
    return s ? rect_json(s->content_bounds()) : json(nullptr);
}

json range_json(const doc::BlendRange& r) {
    return json::array({r.black[0], r.black[1], r.white[0], r.white[1]});
}

void kind_members(json& o, const doc::Layer& l, const std::vector<std::uint64_t>& selected,
                  const std::unordered_map<std::uint64_t, std::uint64_t>& instances,
                  const std::vector<doc::PsdBlock>& preserved) {
    if (const auto* g = l.content.group()) {
        json kids = json::array();
        for (auto it = g->children.rbegin(); it != g->children.rend(); ++it) {
            kids.push_back(layer_to_json(*it, selected, instances, preserved));
        }
        o["children"] = std::move(kids);
        o["expanded"] = g->expanded;
        if (g->artboard) {
            static const char* const kBg[] = {"white", "black", "transparent", "custom"};
            o["artboard"] = {
                {"rect", rect_json(g->artboard->rect)},
                {"background", kBg[static_cast<std::size_t>(g->artboard->background.kind)]},
                {"preset", g->artboard->preset}};
        }
    } else if (const auto* a = l.content.adjustment()) {
        json adj = json::object();
        if (a->kind() == doc::Adjustment::Kind::Unsupported) {
            adj["kind"] = "unsupported";
            adj["unsupported"] = true;
            const auto* u = a->get<doc::Adjustment::Unsupported>();
            adj["psdKey"] = u ? u->psd_key : std::string();
        } else {
            adj["kind"] = std::string(doc::command_kind_name(a->kind()));
        }
        adj["params"] = adjust_params::adjustment_to_params(*a);
        o["adjustment"] = std::move(adj);
    } else if (const auto* t = l.content.text()) {
        o["text"] = {
            {"text", t->text}, {"font", t->font_family}, {"sizePt", finite_or_null(t->size_pt)}};
    } else if (const auto* so = l.content.smart()) {
        json filters = json::array();
        for (const auto& f : so->smart_filters) {
            filters.push_back({{"command", f.command},
                               {"params", f.params.get()},
                               {"visible", f.visible},
                               {"opacity", finite_or_null(f.opacity)},
                               {"blend", blend_display_name(f.blend)}});
        }
        o["smartFilters"] = std::move(filters);
        o["smartFiltersEnabled"] = so->filters_enabled;
        if (const auto* e = std::get_if<doc::SmartSource::Embedded>(&so->source.value)) {
            o["smartSource"] = {{"kind", "embedded"}, {"fileName", e->file_name}};
        } else {
            const auto& lk = std::get<doc::SmartSource::Linked>(so->source.value);
            o["smartSource"] = {{"kind", "linked"}, {"path", lk.path}};
        }
        std::uint64_t n = 1;
        if (so->contents_id) {
            auto it = instances.find(*so->contents_id);
            if (it != instances.end()) {
                n = it->second;
            }
        }
        o["smartContents"] = {{"id", so->contents_id ? json(*so->contents_id) : json(nullptr)},
                              {"instances", n}};
    }
}

void optional_members(json& o, const doc::Layer& l) {
    if (l.excluded_channels != 0) {
        json ch = json::array();
        for (int i = 0; i < 4; ++i) {
            ch.push_back((l.excluded_channels & (1u << i)) == 0);
        }
        o["channels"] = std::move(ch);
    }
    if (!(l.advanced == doc::AdvancedBlending{})) {
        const auto& a = l.advanced;
        o["advancedBlending"] = {{"knockout", std::string(doc::name(a.knockout))},
                                 {"blendInterior", a.blend_interior},
                                 {"blendClipped", a.blend_clipped},
                                 {"transparencyShapes", a.transparency_shapes},
                                 {"layerMaskHidesEffects", a.layer_mask_hides_effects},
                                 {"vectorMaskHidesEffects", a.vector_mask_hides_effects}};
    }
    json blend_if = json::array();
    for (std::size_t i = 0; i < l.blend_if.ranges.size(); ++i) {
        const auto& [mine, under] = l.blend_if.ranges[i];
        if (mine.is_full() && under.is_full()) {
            continue;
        }
        blend_if.push_back(
            {{"channel", i}, {"thisLayer", range_json(mine)}, {"underlying", range_json(under)}});
    }
    if (!blend_if.empty()) {
        o["blendIf"] = std::move(blend_if);
    }
    if (!l.effects.items.empty()) {
        json items = json::array();
        for (const auto& e : l.effects.items) {
            items.push_back({{"kind", std::string(doc::name(e.kind()))}, {"enabled", e.enabled()}});
        }
        o["effects"] = {{"enabled", l.effects.enabled}, {"items", std::move(items)}};
    }
    if (l.video) {
        const auto& v = *l.video;
        json src = v.source.file_path ? json{{"file", *v.source.file_path}} : json("blank");
        o["video"] = {{"source", std::move(src)},
                      {"frames", v.frames.size()},
                      {"fps", finite_or_null(v.fps)},
                      {"showAltered", v.show_altered}};
    }
}

}  // namespace

json layer_to_json(const doc::Layer& l, const std::vector<std::uint64_t>& selected,
                   const std::unordered_map<std::uint64_t, std::uint64_t>& instances,
                   const std::vector<doc::PsdBlock>& preserved) {
    json o = json::object();
    o["id"] = l.id;
    o["name"] = l.name;
    o["kind"] = kind_name(l.content.kind());
    o["visible"] = l.visible;
    o["labelColor"] = label_name(l.label);
    o["opacity"] = finite_or_null(l.opacity);
    o["fill"] = finite_or_null(l.fill_opacity);
    o["blend"] = blend_display_name(l.blend);
    o["clipped"] = l.clipped;
    o["hasMask"] = l.mask.has_value();
    o["hasVectorMask"] = l.vector_mask.has_value();
    o["vectorMaskEnabled"] = l.vector_mask ? json(l.vector_mask->enabled) : json(nullptr);
    o["bounds"] = layer_bounds(l);
    o["selected"] = std::find(selected.begin(), selected.end(), l.id) != selected.end();
    o["linkGroup"] = l.link_group ? json(*l.link_group) : json(nullptr);
    o["hasXmp"] = l.xmp.has_value();
    kind_members(o, l, selected, instances, preserved);
    optional_members(o, l);
    return o;
}

namespace {

json channel_list_json(const Session& s, const Document& d) {
    const doc::Doc& c = *d.content;
    std::vector<const char*> names;
    const char* composite = "RGB";
    switch (c.mode) {
        case ColorMode::Bitmap:
        case ColorMode::Grayscale:
        case ColorMode::Duotone:
            composite = "Gray";
            names = {"Gray"};
            break;
        case ColorMode::Cmyk:
            composite = "CMYK";
            names = {"Cyan", "Magenta", "Yellow", "Black"};
            break;
        case ColorMode::Lab:
            composite = "Lab";
            names = {"Lightness", "a", "b"};
            break;
        default:
            names = {"Red", "Green", "Blue"};
            break;
    }
    const auto& t = d.channel_targeting;
    json target = {{"kind", "composite"}};
    bool alpha_target = false;
    if (t.kind == ChannelTargeting::Kind::Channel) {
        alpha_target = t.channel >= names.size();
        target = {{"kind", alpha_target ? "alpha" : "color"},
                  {"index", alpha_target ? t.channel - names.size() : t.channel}};
    } else if (t.kind != ChannelTargeting::Kind::Composite) {
        target = {{"kind", "layerMask"}};
    }
    json colors = json::array();
    for (std::size_t i = 0; i < names.size(); ++i) {
        bool shown = t.kind != ChannelTargeting::Kind::Channel || (!alpha_target && t.channel == i);
        colors.push_back({{"name", names[i]}, {"visible", shown}});
    }
    json alpha = json::array();
    for (std::size_t i = 0; i < c.channels.size(); ++i) {
        const auto& ch = c.channels[i];
        json spot = nullptr;
        if (ch.spot) {
            spot = {{"color", color_json(ch.spot->first)},
                    {"solidity", finite_or_null(ch.spot->second)}};
            spot["color"].erase(3);
        }
        json col = color_json(ch.color);
        col.erase(3);
        alpha.push_back(
            {{"color", std::move(col)},
             {"index", i},
             {"indicates", ch.indicates == doc::ChannelIndicates::selectedAreas ? "selectedAreas"
                                                                                : "maskedAreas"},
             {"name", ch.name},
             {"opacity", finite_or_null(ch.opacity)},
             {"spot", std::move(spot)},
             {"visible", alpha_target && t.channel - names.size() == i}});
    }
    json quick = nullptr;
    if (c.quick_mask) {
        json col = color_json(c.quick_mask->color);
        col.erase(3);
        quick = {{"color", std::move(col)},
                 {"indicates", c.quick_mask_unselected ? "maskedAreas" : "selectedAreas"},
                 {"opacity", finite_or_null(c.quick_mask->opacity)},
                 {"visible", true}};
    }
    (void)s;
    return {{"alpha", std::move(alpha)},
            {"colors", std::move(colors)},
            {"composite", composite},
            {"compositeVisible", t.kind != ChannelTargeting::Kind::Channel || !alpha_target},
            {"layerMaskView", nullptr},
            {"quickMask", std::move(quick)},
            {"target", std::move(target)}};
}

// Shortest decimal form; a whole number without a fractional part.
std::string shortest(double v) {
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15) {
        return fmt::format("{}", static_cast<std::int64_t>(v));
    }
    return fmt::format("{}", v);
}

json measurement_json(const doc::Measurement& m) {
    std::uint64_t count = 0;
    for (const auto& g : m.count_groups) {
        count += g.points.size();
    }
    json ruler = nullptr;
    if (m.ruler) {
        const auto& r = *m.ruler;
        ruler = {{"start", point_json(r.start[0], r.start[1])},
                 {"end", point_json(r.end[0], r.end[1])},
                 {"protractor", r.protractor ? point_json((*r.protractor)[0], (*r.protractor)[1])
                                             : json(nullptr)}};
    }
    return {{"scale", fmt::format("{} pixels = {} {}", shortest(m.scale.pixel_length),
                                  shortest(m.scale.logical_length), m.scale.units)},
            {"ruler", std::move(ruler)},
            {"count", count},
            {"countGroups", m.count_groups.size()}};
}

std::unordered_map<std::uint64_t, std::uint64_t> smart_instances(const doc::Doc& c) {
    std::unordered_map<std::uint64_t, std::uint64_t> counts;
    std::vector<const doc::Layer*> stack;
    for (const auto& l : c.layers) {
        stack.push_back(&l);
    }
    while (!stack.empty()) {
        const doc::Layer* l = stack.back();
        stack.pop_back();
        if (const auto* kids = l->children()) {
            for (const auto& k : *kids) {
                stack.push_back(&k);
            }
        } else if (const auto* so = l->content.smart(); so && so->contents_id) {
            counts[*so->contents_id] += 1;
        }
    }
    return counts;
}

json document_entry(const Document& d, std::size_t index) {
    return {{"index", index},
            {"name", d.content->name},
            {"path", d.path ? json(*d.path) : json(nullptr)},
            {"width", d.content->size.width},
            {"height", d.content->size.height},
            {"dirty", d.modified()},
            {"revision", d.revision}};
}

}  // namespace

json inspect_session(const Session& s) {
    json docs = json::array();
    for (std::size_t i = 0; i < s.documents.size(); ++i) {
        docs.push_back(document_entry(s.documents[i], i));
    }
    return {{"active", s.active ? json(*s.active) : json(nullptr)},
            {"documents", std::move(docs)},
            {"foreground", color_json(s.foreground)},
            {"background", color_json(s.background_color)},
            {"historyOptions", detail::history_options_json(s)}};
}

json inspect_layers(const Session& s, const Document& d) {
    const doc::Doc& c = *d.content;
    std::vector<std::uint64_t> selected = d.selected_layer_ids();
    auto instances = smart_instances(c);
    json o = json::object();
    o["name"] = c.name;
    o["path"] = d.path ? json(*d.path) : json(nullptr);
    o["width"] = c.size.width;
    o["height"] = c.size.height;
    o["mode"] = std::string(name(c.mode));
    o["depth"] = c.depth == SampleFormat::U8 ? 8 : c.depth == SampleFormat::U16 ? 16 : 32;
    o["resolution"] = finite_or_null(c.resolution_dpi);
    o["activeLayer"] = d.active_layer ? json(*d.active_layer) : json(nullptr);
    o["selectedLayers"] = selected;
    o["isolatedLayers"] = json::array();
    o["hasSelection"] = c.selection.has_value();
    o["selectionBounds"] = c.selection ? rect_json(c.selection->content_bounds()) : json(nullptr);
    json layers = json::array();
    for (auto it = c.layers.rbegin(); it != c.layers.rend(); ++it) {
        layers.push_back(layer_to_json(*it, selected, instances, c.metadata.psd_global_blocks));
    }
    o["layers"] = std::move(layers);
    o["history"] = detail::row_titles(d);
    o["historySource"] = detail::history_source_json(d);
    json snaps = json::array();
    for (const auto& sn : d.snapshots) {
        snaps.push_back({{"id", sn.id}, {"name", sn.name}});
    }
    o["snapshots"] = std::move(snaps);
    o["canUndo"] = can_undo(d.history);
    o["canRedo"] = can_redo(d.history);
    o["revision"] = d.revision;
    o["channels"] = channel_list_json(s, d);
    o["quickMask"] = c.quick_mask.has_value();
    o["symmetry"] = d.symmetry ? symmetry_json(*d.symmetry) : json(nullptr);
    o["layerMaskView"] = nullptr;
    json comps = json::array();
    for (const auto& lc : c.layer_comps) {
        comps.push_back({{"id", lc.id}, {"name", lc.name}});
    }
    o["layerComps"] = std::move(comps);
    o["lastAppliedComp"] = c.last_applied_comp ? json(*c.last_applied_comp) : json(nullptr);
    o["measurement"] = measurement_json(c.measurement);
    json notes = json::array();
    for (const auto& n : c.notes) {
        notes.push_back({{"author", n.author},
                         {"text", n.text},
                         {"position", point_json(n.position[0], n.position[1])}});
    }
    o["notes"] = std::move(notes);
    o["timeline"] = c.timeline ? json{{"fps", finite_or_null(c.timeline->fps)},
                                      {"duration", c.timeline->duration},
                                      {"current", c.timeline->current}}
                               : json(nullptr);
    if (c.variables.defs.empty() && c.variables.data_sets.empty()) {
        o["variables"] = nullptr;
    } else {
        json defs = json::array();
        for (const auto& v : c.variables.defs) {
            defs.push_back({{"name", v.name}, {"layer", v.layer}});
        }
        json sets = json::array();
        for (const auto& ds : c.variables.data_sets) {
            sets.push_back(ds.name);
        }
        o["variables"] = {
            {"defs", std::move(defs)},
            {"dataSets", std::move(sets)},
            {"active", c.variables.active ? json(*c.variables.active) : json(nullptr)}};
    }
    return o;
}

}  // namespace velmora::engine
