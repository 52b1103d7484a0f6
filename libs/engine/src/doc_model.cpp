// The engine's document adapter over the document library's records, with the comparisons that
// decide what a step changed: render state, render-relevant layer fields by tile identity, and
// the walk that bounds the changed area between two layer trees.
#include "doc_model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velmora/doc/doc.hpp"

namespace velmora::engine::model {

namespace {

using doc::Layer;
using LayerList = std::vector<Layer>;

constexpr std::size_t kMaxCompareDepth = 256;
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

std::int32_t sat(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, kMin, kMax));
}

Rect grow(const Rect& r, std::int64_t m) {
    if (r.is_empty()) {
        return r;
    }
    return {sat(r.x0 - m), sat(r.y0 - m), sat(r.x1 + m), sat(r.y1 + m)};
}

Rect unite(const Rect& a, const Rect& b) {
    if (a.is_empty()) {
        return b;
    }
    if (b.is_empty()) {
        return a;
    }
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

Rect intersect(const Rect& a, const Rect& b) {
    Rect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
    return r.is_empty() ? Rect{} : r;
}

Rect key_rect(const raster::TileKey& k) {
    return {sat(std::int64_t{k.tx} * 256), sat(std::int64_t{k.ty} * 256),
            sat(std::int64_t{k.tx} * 256 + 256), sat(std::int64_t{k.ty} * 256 + 256)};
}

bool same_default(const raster::Surface& a, const raster::Surface& b) {
    auto x = a.default_pixel();
    auto y = b.default_pixel();
    return a.format() == b.format() && std::equal(x.begin(), x.end(), y.begin(), y.end());
}

// The area where two surfaces' tiles differ (a tile on one side only, or a different shared
// tile); nothing when the two cannot be compared.
std::optional<Rect> changed_tiles_rect(const raster::Surface& a, const raster::Surface& b) {
    if (!same_default(a, b)) {
        return std::nullopt;
    }
    Rect r;
    for (const auto& [key, tile] : a.tiles()) {
        if (!a.shares_tile_with(b, key)) {
            r = unite(r, key_rect(key));
        }
    }
    for (const auto& [key, tile] : b.tiles()) {
        if (a.tile(key.tx, key.ty) == nullptr) {
            r = unite(r, key_rect(key));
        }
    }
    return r;
}

// Callback over pairs of surfaces; `feather` is the layer mask's feather, else 0.
using SurfaceVisit = bool (*)(void* ctx, const raster::Surface&, const raster::Surface&, float);

bool visit_pair(const std::optional<raster::Surface>& a, const std::optional<raster::Surface>& b,
                void* ctx, SurfaceVisit cb, float feather = 0.0f) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || cb(ctx, *a, *b, feather);
}

const raster::Surface* content_surface(const doc::Content& c) {
    if (const auto* r = c.raster()) {
        return r;
    }
    if (const auto* t = c.text()) {
        return t->cache ? &*t->cache : nullptr;
    }
    if (const auto* s = c.smart()) {
        return s->cache ? &*s->cache : nullptr;
    }
    return nullptr;
}

bool content_eq(const doc::Content& a, const doc::Content& b, void* ctx, SurfaceVisit cb) {
    if (a.kind() != b.kind()) {
        return false;
    }
    switch (a.kind()) {
        case doc::ContentKind::Raster:
            return cb(ctx, *a.raster(), *b.raster(), 0.0f);
        case doc::ContentKind::Group:
            return a.group()->artboard == b.group()->artboard &&
                   a.group()->frame_stroke == b.group()->frame_stroke;
        case doc::ContentKind::Adjustment:
            return *a.adjustment() == *b.adjustment();
        case doc::ContentKind::Fill:
            return *a.fill() == *b.fill();
        case doc::ContentKind::Shape:
            return *a.shape() == *b.shape();
        case doc::ContentKind::Text: {
            doc::TextData x = *a.text();
            doc::TextData y = *b.text();
            std::optional<raster::Surface> cx = std::move(x.cache), cy = std::move(y.cache);
            x.cache.reset();
            y.cache.reset();
            return x == y && visit_pair(cx, cy, ctx, cb);
        }
        case doc::ContentKind::Smart: {
            doc::SmartObject x = *a.smart();
            doc::SmartObject y = *b.smart();
            std::optional<raster::Surface> cx = std::move(x.cache), cy = std::move(y.cache);
            x.cache.reset();
            y.cache.reset();
            return x == y && visit_pair(cx, cy, ctx, cb);
        }
    }
    return false;
}

// Render-relevant comparison of two layers (names, locks and labels are not looked at).
bool layer_fields_eq(const Layer& a, const Layer& b, void* ctx, SurfaceVisit cb) {
    if (a.id != b.id || a.visible != b.visible || a.blend != b.blend || !(a.opacity == b.opacity) ||
        !(a.fill_opacity == b.fill_opacity) || a.clipped != b.clipped ||
        a.vector_mask != b.vector_mask || !(a.effects == b.effects) ||
        a.excluded_channels != b.excluded_channels || !(a.blend_if == b.blend_if) ||
        !(a.advanced == b.advanced) || a.fill_cache.has_value() != b.fill_cache.has_value() ||
        (a.fill_cache && !(a.fill_cache->fill == b.fill_cache->fill))) {
        return false;
    }
    if (!content_eq(a.content, b.content, ctx, cb)) {
        return false;
    }
    if (a.mask.has_value() != b.mask.has_value()) {
        return false;
    }
    if (a.mask && (a.mask->enabled != b.mask->enabled || a.mask->linked != b.mask->linked ||
                   !(a.mask->density == b.mask->density) || !(a.mask->feather == b.mask->feather) ||
                   !cb(ctx, a.mask->surface, b.mask->surface, a.mask->feather))) {
        return false;
    }
    return !a.fill_cache || cb(ctx, a.fill_cache->surface, b.fill_cache->surface, 0.0f);
}

bool surface_unchanged(void*, const raster::Surface& a, const raster::Surface& b, float) {
    auto r = changed_tiles_rect(a, b);
    return r && r->is_empty();
}

bool accumulate_changed(void* ctx, const raster::Surface& a, const raster::Surface& b,
                        float feather) {
    auto r = changed_tiles_rect(a, b);
    if (!r) {
        return false;
    }
    Rect grown = *r;
    if (feather > 0 && !r->is_empty()) {
        std::int64_t m =
            std::isinf(feather)
                ? 2
                : static_cast<std::int64_t>(std::ceil(std::min(feather, 1000.0f) * 3)) + 2;
        grown = grow(*r, m);
    }
    Rect& acc = *static_cast<Rect*>(ctx);
    acc = unite(acc, grown);
    return true;
}

bool lists_equal(const LayerList& a, const LayerList& b, std::size_t depth) {
    if (a.size() != b.size() || depth >= kMaxCompareDepth) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!layer_fields_eq(a[i], b[i], nullptr, surface_unchanged) || a[i].video != b[i].video ||
            a[i].is_group() != b[i].is_group()) {
            return false;
        }
        if (a[i].is_group() && !lists_equal(*a[i].children(), *b[i].children(), depth + 1)) {
            return false;
        }
    }
    return true;
}

// The rendered extent of a layer, over-approximated without the compositor: stored tiles of
// its surfaces, or the whole canvas for content that paints everywhere or carries effects.
std::optional<Rect> layer_extent(const Layer& l, const Rect& canvas) {
    if (l.effects.any_enabled()) {
        return canvas;
    }
    if (const auto* children = l.children()) {
        Rect r;
        for (const auto& c : *children) {
            auto e = layer_extent(c, canvas);
            if (!e) {
                return std::nullopt;
            }
            r = unite(r, *e);
        }
        return r;
    }
    const raster::Surface* s = content_surface(l.content);
    if (s == nullptr) {
        return canvas;
    }
    auto px = s->default_pixel();
    if (std::any_of(px.begin(), px.end(), [](std::uint8_t b) { return b != 0; })) {
        return canvas;
    }
    return s->tile_bounds();
}

bool layer_is_inert(const LayerList& list, std::size_t i) {
    const Layer& l = list[i];
    bool empty = false;
    if (const auto* r = l.content.raster()) {
        auto px = r->default_pixel();
        empty = r->tile_count() == 0 && r->format().alpha &&
                std::all_of(px.begin(), px.end(), [](std::uint8_t b) { return b == 0; });
    } else if (const auto* g = l.content.group()) {
        empty = g->children.empty() && !g->artboard;
    }
    return empty && (l.blend == BlendMode::PassThrough || l.blend == BlendMode::Normal) &&
           !l.mask && !l.vector_mask && !l.fill_cache && !l.video && !l.effects.any_enabled() &&
           l.advanced == doc::AdvancedBlending{} &&
           !(!l.clipped && i + 1 < list.size() && list[i + 1].clipped);
}

bool trackable(const Layer& l, std::size_t depth) {
    if (depth >= kMaxCompareDepth || l.video || l.excluded_channels != 0) {
        return false;
    }
    if (const auto* c = l.children()) {
        for (const auto& k : *c) {
            if (!trackable(k, depth + 1)) {
                return false;
            }
        }
    }
    return true;
}

bool contains_id(const LayerList& list, std::uint64_t id) {
    return std::any_of(list.begin(), list.end(), [&](const Layer& l) { return l.id == id; });
}

// Adds a layer that exists on one side only; false when it cannot be bounded.
bool add_lone_layer(const LayerList& list, std::size_t i, const Rect& canvas, Rect& out) {
    if ((!list[i].clipped && i + 1 < list.size() && list[i + 1].clipped) ||
        !trackable(list[i], 0)) {
        return false;
    }
    auto e = layer_extent(list[i], canvas);
    if (!e) {
        return false;
    }
    out = unite(out, *e);
    return true;
}

struct Walk {
    Rect old_canvas;
    Rect new_canvas;
    Rect& out;

    bool pair(const Layer& a, const Layer& b, std::int64_t margin, bool inside_effects,
              std::size_t depth);
    bool lists(const LayerList& a, const LayerList& b, std::int64_t margin, bool inside_effects,
               std::size_t depth);
};

bool Walk::pair(const Layer& a, const Layer& b, std::int64_t margin, bool inside_effects,
                std::size_t depth) {
    if (a.video || b.video || a.clipped != b.clipped ||
        a.excluded_channels != b.excluded_channels) {
        return false;
    }
    Rect acc;
    bool same = layer_fields_eq(a, b, &acc, accumulate_changed);
    if (same && acc.is_empty()) {
        // unchanged itself; children follow
    } else {
        auto ea = layer_extent(a, old_canvas);
        auto eb = layer_extent(b, new_canvas);
        if (!ea || !eb) {
            return false;
        }
        Rect r = unite(*ea, *eb);
        if (!inside_effects && same) {
            r = intersect(grow(acc, margin), grow(r, margin));
            r = intersect(r, new_canvas);
        }
        out = unite(out, r);
    }
    if (a.is_group() != b.is_group()) {
        return false;
    }
    if (a.is_group()) {
        bool fx = a.effects.any_enabled() || b.effects.any_enabled();
        return lists(*a.children(), *b.children(), margin, inside_effects || fx, depth + 1);
    }
    return true;
}

bool Walk::lists(const LayerList& a, const LayerList& b, std::int64_t margin, bool inside_effects,
                 std::size_t depth) {
    if (depth >= kMaxCompareDepth) {
        return false;
    }
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && a[i].id == b[j].id) {
            if (!pair(a[i], b[j], margin, inside_effects, depth)) {
                return false;
            }
            ++i;
            ++j;
        } else if (j < b.size() && layer_is_inert(b, j)) {
            ++j;
        } else if (i < a.size() && layer_is_inert(a, i)) {
            ++i;
        } else if (j < b.size() && !contains_id(a, b[j].id)) {
            if (!add_lone_layer(b, j, new_canvas, out)) {
                return false;
            }
            ++j;
        } else if (i >= a.size() || contains_id(b, a[i].id)) {
            return false;  // reordered
        } else {
            if (!add_lone_layer(a, i, old_canvas, out)) {
                return false;
            }
            ++i;
        }
    }
    return true;
}

Rect canvas_of(const doc::Doc& d) {
    return {0, 0, sat(d.size.width), sat(d.size.height)};
}

void flatten(const LayerList& list, std::vector<std::pair<std::uint64_t, bool>>& out) {
    for (const auto& l : list) {
        out.emplace_back(l.id, l.visible);
        if (const auto* c = l.children()) {
            flatten(*c, out);
        }
    }
}

}  // namespace

std::uint64_t next_object_id() {
    return doc::next_layer_id();
}
std::uint64_t doc_id(const doc::Doc& d) {
    return d.id;
}
void set_doc_id(doc::Doc& d, std::uint64_t id) {
    d.id = id;
}
const std::string& doc_name(const doc::Doc& d) {
    return d.name;
}
void set_doc_name(doc::Doc& d, std::string name) {
    d.name = std::move(name);
}
std::pair<std::int32_t, std::int32_t> canvas_size(const doc::Doc& d) {
    return {sat(d.size.width), sat(d.size.height)};
}
std::shared_ptr<doc::Doc> clone_doc(const doc::Doc& d) {
    return std::make_shared<doc::Doc>(d);
}
bool layer_exists(const doc::Doc& d, std::uint64_t id) {
    return d.layer_by_id(id) != nullptr;
}

std::vector<std::pair<std::uint64_t, bool>> flat_visibility(const doc::Doc& d) {
    std::vector<std::pair<std::uint64_t, bool>> out;
    flatten(d.layers, out);
    return out;
}

void set_layer_visible(doc::Doc& d, std::uint64_t id, bool visible) {
    if (auto* l = d.layer_mut_by_id(id)) {
        l->visible = visible;
    }
}

std::optional<std::uint64_t> topmost_root_layer(const doc::Doc& d) {
    if (d.layers.empty()) {
        return std::nullopt;
    }
    return d.layers.back().id;
}

bool doc_render_state_eq(const doc::Doc& a, const doc::Doc& b) {
    return a.size == b.size && a.resolution_dpi == b.resolution_dpi && a.mode == b.mode &&
           a.depth == b.depth && a.icc_profile == b.icc_profile && a.channels == b.channels &&
           a.global_light == b.global_light && a.quick_mask == b.quick_mask &&
           a.patterns == b.patterns && a.color_table == b.color_table && a.duotone == b.duotone;
}

bool docs_equal(const doc::Doc& a, const doc::Doc& b) {
    return doc_render_state_eq(a, b) && lists_equal(a.layers, b.layers, 0) &&
           a.layers == b.layers && a.name == b.name && a.guides == b.guides &&
           a.ruler_origin == b.ruler_origin && a.selection == b.selection &&
           a.metadata == b.metadata && a.paths == b.paths && a.work_path == b.work_path &&
           a.clipping_path == b.clipping_path &&
           a.quick_mask_unselected == b.quick_mask_unselected && a.layer_comps == b.layer_comps &&
           a.last_applied_comp == b.last_applied_comp &&
           a.last_document_state == b.last_document_state && a.variables == b.variables &&
           a.timeline == b.timeline && a.file_encoding == b.file_encoding &&
           a.measurement == b.measurement && a.notes == b.notes && a.text_styles == b.text_styles &&
           a.slices == b.slices;
}

bool changed_bounds(const doc::Doc& before, const doc::Doc& after, Rect& out) {
    Rect r;
    Walk w{canvas_of(before), canvas_of(after), r};
    if (!w.lists(before.layers, after.layers, 0, false, 0)) {
        return false;
    }
    out = r;
    return true;
}

}  // namespace velmora::engine::model
