// Layers: construction, fresh ids for copies, iterative freeing of deep group trees, and the
// lookups by id within one layer list.
#include "velmora/doc/layer.hpp"

#include <fmt/format.h>

#include "debug_writer.hpp"
#include "tree_walk.hpp"

namespace velmora::doc {

Locks& Locks::operator|=(const Locks& o) {
    transparency |= o.transparency;
    pixels |= o.pixels;
    position |= o.position;
    artboard |= o.artboard;
    all |= o.all;
    return *this;
}

GroupContent::GroupContent() = default;
GroupContent::GroupContent(const GroupContent&) = default;
GroupContent::GroupContent(GroupContent&&) noexcept = default;
GroupContent& GroupContent::operator=(const GroupContent&) = default;
GroupContent& GroupContent::operator=(GroupContent&&) noexcept = default;

GroupContent::~GroupContent() {
    // Move every descendant into one work list before it is destroyed, so that no destructor
    // recurses into a group that still holds children.
    std::vector<Layer> work;
    work.swap(children);
    while (!work.empty()) {
        Layer last = std::move(work.back());
        work.pop_back();
        if (std::vector<Layer>* ch = last.children()) {
            for (Layer& c : *ch)
                work.push_back(std::move(c));
            ch->clear();
        }
    }
}

bool operator==(const GroupContent& a, const GroupContent& b) {
    return a.children == b.children && a.expanded == b.expanded && a.artboard == b.artboard &&
           a.frame_stroke == b.frame_stroke;
}

std::string_view name(StackMode m) {
    constexpr std::string_view k[] = {
        "Entropy", "Kurtosis", "Maximum",           "Mean",      "Median",  "Minimum",
        "Range",   "Skewness", "StandardDeviation", "Summation", "Variance"};
    return k[static_cast<int>(m)];
}

std::string_view name(ContentKind k) {
    constexpr std::string_view n[] = {"Raster", "Group", "Adjustment", "Fill",
                                      "Text",   "Shape", "Smart"};
    return n[static_cast<int>(k)];
}

Layer Layer::make(std::string name, Content content) {
    Layer l;
    l.name = std::move(name);
    l.content = std::move(content);
    return l;
}

Layer Layer::make_group(std::string name, std::vector<Layer> children) {
    GroupContent g;
    g.children = std::move(children);
    Layer l = make(std::move(name), Content{std::move(g)});
    l.blend = BlendMode::PassThrough;
    return l;
}

const std::vector<Layer>* Layer::children() const {
    const GroupContent* g = content.group();
    return g ? &g->children : nullptr;
}

std::vector<Layer>* Layer::children() {
    GroupContent* g = content.group();
    return g ? &g->children : nullptr;
}

void Layer::renew_ids() {
    std::vector<Layer*> work{this};
    while (!work.empty()) {
        Layer* l = work.back();
        work.pop_back();
        l->id = next_layer_id();
        l->psd_id.reset();
        if (std::vector<Layer>* ch = l->children()) {
            // Reversed onto the stack so that ids are handed out in pre-order, bottom first.
            for (auto it = ch->rbegin(); it != ch->rend(); ++it)
                work.push_back(&*it);
        }
    }
}

Layer Layer::renew_ids_cloned() const {
    Layer copy = *this;
    copy.renew_ids();
    return copy;
}

const Layer* find_layer_by_id(const std::vector<Layer>& list, LayerId id) {
    const Layer* found = nullptr;
    detail::walk_tree(list, [&](const Layer& l, const IndexPathRef&) {
        if (l.id != id)
            return false;
        found = &l;
        return true;
    });
    return found;
}

Layer* find_layer_by_id(std::vector<Layer>& list, LayerId id) {
    return const_cast<Layer*>(find_layer_by_id(static_cast<const std::vector<Layer>&>(list), id));
}

bool layer_path_by_id(const std::vector<Layer>& list, LayerId id, std::vector<std::size_t>& path) {
    bool found = false;
    detail::walk_tree(list, [&](const Layer& l, const IndexPathRef& p) {
        if (l.id != id)
            return false;
        path.insert(path.end(), p.begin(), p.end());
        found = true;
        return true;
    });
    return found;
}

// ---------------------------------------------------------------------------------------------
// Derived formatting

using detail::DebugStruct;

std::string to_debug_string(const Locks& l) {
    return DebugStruct("Locks")
        .field("transparency", l.transparency)
        .field("pixels", l.pixels)
        .field("position", l.position)
        .field("artboard", l.artboard)
        .field("all", l.all)
        .finish();
}

std::string to_debug_string(const AdvancedBlending& a) {
    return DebugStruct("AdvancedBlending")
        .field("knockout", a.knockout)
        .field("blendInterior", a.blend_interior)
        .field("blendClipped", a.blend_clipped)
        .field("transparencyShapes", a.transparency_shapes)
        .field("layerMaskHidesEffects", a.layer_mask_hides_effects)
        .field("vectorMaskHidesEffects", a.vector_mask_hides_effects)
        .finish();
}

std::string to_debug_string(const Layer& l) {
    // The layer's own settings; content is named by its kind (and child count for groups).
    std::string content(name(l.content.kind()));
    if (const auto* ch = l.children())
        content += fmt::format("({} children)", ch->size());
    DebugStruct d("Layer");
    d.field("id", l.id).field("name", l.name).field("visible", l.visible);
    d.field("locks", l.locks).field("blend", l.blend).field("opacity", l.opacity);
    d.field("fill_opacity", l.fill_opacity).field("clipped", l.clipped);
    d.raw("mask", l.mask ? "Some(" + to_debug_string(*l.mask) + ")" : "None");
    d.field("vector_mask", l.vector_mask).field("effects", l.effects).field("label", l.label);
    d.raw("content", content).field("psd_id", l.psd_id).field("link_group", l.link_group);
    d.field("excluded_channels", l.excluded_channels).field("blend_if", l.blend_if);
    d.field("advanced", l.advanced);
    return d.finish();
}

}  // namespace velmora::doc
