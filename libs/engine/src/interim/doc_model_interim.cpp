// The engine's document adapter over the stand-in records (see interim/doc.hpp).
#include <algorithm>
#include <atomic>

#include "doc_model.hpp"
#include "interim/doc.hpp"

namespace velmora::engine::model {

namespace {

std::atomic<std::uint64_t> g_next_id{1};

const doc::Layer* find(const std::vector<doc::Layer>& list, std::uint64_t id) {
    for (const auto& l : list) {
        if (l.id == id) {
            return &l;
        }
        if (const auto* c = find(l.children, id)) {
            return c;
        }
    }
    return nullptr;
}

void flatten(const std::vector<doc::Layer>& list,
             std::vector<std::pair<std::uint64_t, bool>>& out) {
    for (const auto& l : list) {
        out.emplace_back(l.id, l.visible);
        flatten(l.children, out);
    }
}

void add(Rect& acc, const Rect& r) {
    if (r.is_empty()) {
        return;
    }
    if (acc.is_empty()) {
        acc = r;
        return;
    }
    acc = {std::min(acc.x0, r.x0), std::min(acc.y0, r.y0), std::max(acc.x1, r.x1),
           std::max(acc.y1, r.y1)};
}

// The rectangle covering every tile that is not the same shared tile on both sides.
bool changed_tiles(const raster::Surface& a, const raster::Surface& b, Rect& out) {
    if (!(a.format() == b.format()) ||
        !std::equal(a.default_pixel().begin(), a.default_pixel().end(), b.default_pixel().begin(),
                    b.default_pixel().end())) {
        return false;
    }
    auto visit = [&](const raster::Surface& x, const raster::Surface& y) {
        for (const auto& [key, tile] : x.tiles()) {
            if (!x.shares_tile_with(y, key)) {
                add(out, Rect{key.tx * 256, key.ty * 256, key.tx * 256 + 256, key.ty * 256 + 256});
            }
        }
    };
    visit(a, b);
    visit(b, a);
    return true;
}

bool walk(const std::vector<doc::Layer>& before, const std::vector<doc::Layer>& after, Rect& out) {
    if (before.size() != after.size()) {
        return false;
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
        const auto& a = before[i];
        const auto& b = after[i];
        if (a.id != b.id || a.group != b.group) {
            return false;
        }
        if (a.visible != b.visible) {
            Rect r;
            changed_tiles(a.pixels, raster::Surface::new_transparent(a.pixels.format()), r);
            add(out, r);
        }
        if (!changed_tiles(a.pixels, b.pixels, out) || !walk(a.children, b.children, out)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::uint64_t next_object_id() {
    return g_next_id.fetch_add(1);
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
    return {d.width, d.height};
}
std::shared_ptr<doc::Doc> clone_doc(const doc::Doc& d) {
    return std::make_shared<doc::Doc>(d);
}
bool layer_exists(const doc::Doc& d, std::uint64_t id) {
    return find(d.layers, id) != nullptr;
}

std::vector<std::pair<std::uint64_t, bool>> flat_visibility(const doc::Doc& d) {
    std::vector<std::pair<std::uint64_t, bool>> out;
    flatten(d.layers, out);
    return out;
}

void set_layer_visible(doc::Doc& d, std::uint64_t id, bool visible) {
    if (auto* l = const_cast<doc::Layer*>(find(d.layers, id))) {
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
    return a.width == b.width && a.height == b.height;
}

bool docs_equal(const doc::Doc& a, const doc::Doc& b) {
    if (a.name != b.name || !doc_render_state_eq(a, b)) {
        return false;
    }
    Rect r;
    auto fa = flat_visibility(a);
    return fa == flat_visibility(b) && walk(a.layers, b.layers, r) && r.is_empty();
}

bool changed_bounds(const doc::Doc& before, const doc::Doc& after, Rect& out) {
    Rect r;
    if (!walk(before.layers, after.layers, r)) {
        return false;
    }
    if (!r.is_empty()) {
        r = {std::max(r.x0, 0), std::max(r.y0, 0), std::min(r.x1, after.width),
             std::min(r.y1, after.height)};
        if (r.is_empty()) {
            r = {};
        }
    }
    out = r;
    return true;
}

}  // namespace velmora::engine::model
