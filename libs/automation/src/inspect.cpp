// The session listing and the document inspection the headless front ends print: canvas, layer
// selection, layer tree, history, comps, notes, timeline and variables.
#include <cmath>

#include <nlohmann/json.hpp>

#include "velmora/automation/document_rules.hpp"
#include "velmora/engine/session.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::automation {
namespace {

using nlohmann::json;

constexpr const char* kBlendNames[] = {"Pass Through",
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

constexpr const char* kKindNames[] = {"Pixel", "Group", "Adjustment",  "Fill",
                                      "Type",  "Shape", "Smart Object"};

json real(double v) {
    return std::isfinite(v) ? json(v) : json(nullptr);
}

json rect_json(const Rect& r) {
    return json::array({r.x0, r.y0, std::max(r.x1 - r.x0, 0), std::max(r.y1 - r.y0, 0)});
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

json pixel_bounds(const doc::Layer& layer) {
    if (const raster::Surface* s = layer.content.raster()) {
        return rect_json(s->content_bounds());
    }
    if (const doc::TextData* t = layer.content.text(); t != nullptr && t->cache) {
        return rect_json(t->cache->content_bounds());
    }
    return nullptr;
}

json layer_json(const doc::Layer& layer, const std::vector<std::uint64_t>& selected) {
    const auto blend = static_cast<std::size_t>(layer.blend);
    json out = {
        {"id", layer.id},
        {"name", layer.name},
        {"kind", kKindNames[static_cast<std::size_t>(layer.content.kind())]},
        {"visible", layer.visible},
        {"labelColor", lower(doc::name(layer.label))},
        {"opacity", real(layer.opacity)},
        {"fill", real(layer.fill_opacity)},
        {"blend", blend < std::size(kBlendNames) ? kBlendNames[blend] : ""},
        {"clipped", layer.clipped},
        {"hasMask", layer.mask.has_value()},
        {"hasVectorMask", layer.vector_mask.has_value()},
        {"vectorMaskEnabled", layer.vector_mask ? json(layer.vector_mask->enabled) : json()},
        {"bounds", pixel_bounds(layer)},
        {"selected", std::find(selected.begin(), selected.end(), layer.id) != selected.end()},
        {"linkGroup", layer.link_group ? json(*layer.link_group) : json()},
        {"hasXmp", layer.xmp.has_value()},
    };
    if (const doc::GroupContent* g = layer.content.group()) {
        json children = json::array();
        for (auto it = g->children.rbegin(); it != g->children.rend(); ++it) {
            children.push_back(layer_json(*it, selected));
        }
        out["children"] = std::move(children);
        out["expanded"] = g->expanded;
    }
    if (const doc::TextData* t = layer.content.text()) {
        out["text"] = {{"text", t->text}, {"font", t->font_family}, {"sizePt", real(t->size_pt)}};
    }
    return out;
}

json variables_json(const doc::Variables& v) {
    if (v.defs.empty() && v.data_sets.empty()) {
        return nullptr;
    }
    json defs = json::array();
    for (const auto& d : v.defs) {
        defs.push_back({{"name", d.name}, {"layer", d.layer}});
    }
    json sets = json::array();
    for (const auto& s : v.data_sets) {
        sets.push_back(s.name);
    }
    return {{"defs", std::move(defs)},
            {"dataSets", std::move(sets)},
            {"active", v.active ? json(*v.active) : json()}};
}

json color_json(const Color& c) {
    return json::array({real(c.c[0]), real(c.c[1]), real(c.c[2]), real(c.alpha)});
}

}  // namespace

json inspect_session(const engine::Session& s) {
    json docs = json::array();
    for (std::size_t i = 0; i < s.documents.size(); ++i) {
        const engine::Document& d = s.documents[i];
        docs.push_back({{"index", i},
                        {"name", d.content->name},
                        {"path", d.path ? json(*d.path) : json()},
                        {"width", d.content->size.width},
                        {"height", d.content->size.height},
                        {"dirty", d.modified()},
                        {"revision", d.revision}});
    }
    return {{"active", s.active ? json(*s.active) : json()},
            {"documents", std::move(docs)},
            {"foreground", color_json(s.foreground)},
            {"background", color_json(s.background_color)},
            {"historyOptions",
             {{"allowNonLinearHistory", s.options.allow_non_linear_history},
              {"makeLayerVisibilityChangesUndoable",
               s.options.make_layer_visibility_changes_undoable}}}};
}

json inspect_document(const engine::Session& s, std::size_t index) {
    const engine::Document& d = s.documents.at(index);
    const doc::Doc& doc = *d.content;
    const std::vector<std::uint64_t> selected = d.selected_layer_ids();
    json layers = json::array();
    for (auto it = doc.layers.rbegin(); it != doc.layers.rend(); ++it) {
        layers.push_back(layer_json(*it, selected));
    }
    json snapshots = json::array();
    for (std::size_t i = 0; i < d.snapshots.size(); ++i) {
        snapshots.push_back({{"id", i}, {"name", d.snapshots[i].name}});
    }
    json comps = json::array();
    for (const auto& c : doc.layer_comps) {
        comps.push_back({{"id", c.id}, {"name", c.name}});
    }
    json notes = json::array();
    for (const auto& n : doc.notes) {
        notes.push_back({{"author", n.author},
                         {"text", n.text},
                         {"position", json::array({real(n.position[0]), real(n.position[1])})}});
    }
    json timeline = nullptr;
    if (doc.timeline) {
        timeline = {{"fps", real(doc.timeline->fps)},
                    {"duration", doc.timeline->duration},
                    {"current", doc.timeline->current}};
    }
    const int depth = doc.depth == SampleFormat::U8 ? 8 : doc.depth == SampleFormat::U16 ? 16 : 32;
    return {
        {"name", doc.name},
        {"path", d.path ? json(*d.path) : json()},
        {"width", doc.size.width},
        {"height", doc.size.height},
        {"mode", std::string(name(doc.mode))},
        {"depth", depth},
        {"resolution", real(doc.resolution_dpi)},
        {"activeLayer", d.active_layer ? json(*d.active_layer) : json()},
        {"selectedLayers", selected},
        {"hasSelection", doc.selection.has_value()},
        {"selectionBounds", doc.selection ? rect_json(doc.selection->content_bounds()) : json()},
        {"layers", std::move(layers)},
        {"snapshots", std::move(snapshots)},
        {"canUndo", engine::can_undo(d.history)},
        {"canRedo", engine::can_redo(d.history)},
        {"revision", d.revision},
        {"quickMask", doc.quick_mask.has_value()},
        {"layerComps", std::move(comps)},
        {"lastAppliedComp", doc.last_applied_comp ? json(*doc.last_applied_comp) : json()},
        {"notes", std::move(notes)},
        {"timeline", std::move(timeline)},
        {"variables", variables_json(doc.variables)},
    };
}

}  // namespace velmora::automation
