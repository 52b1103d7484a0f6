// Whole-surface queries and clean-ups: content bounds (outer ring of tiles first), pruning of
// default tiles, sharing of equal uniform tiles, and equality of the stored representation.
#include <algorithm>
#include <cstring>

#include "surface_detail.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::raster {
namespace {

std::int32_t sat_add(std::int32_t a, std::int32_t b) {
    const std::int64_t s = static_cast<std::int64_t>(a) + b;
    return s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(s);
}

bool inside(const Rect& t, const Rect& r) {
    return t.x0 >= r.x0 && t.y0 >= r.y0 && t.x1 <= r.x1 && t.y1 <= r.y1;
}

}  // namespace

Rect Surface::content_bounds() const {
    if (tiles_.empty())
        return Rect{0, 0, 0, 0};
    std::int32_t min_tx = INT32_MAX, max_tx = INT32_MIN, min_ty = INT32_MAX, max_ty = INT32_MIN;
    for (const auto& [k, t] : tiles_) {
        min_tx = std::min(min_tx, k.tx), max_tx = std::max(max_tx, k.tx);
        min_ty = std::min(min_ty, k.ty), max_ty = std::max(max_ty, k.ty);
    }
    struct Item {
        std::int64_t ring;
        const TileMap::value_type* entry;
    };
    std::vector<Item> items;
    items.reserve(tiles_.size());
    for (const auto& e : tiles_) {
        const std::int64_t tx = e.first.tx, ty = e.first.ty;
        items.push_back({std::min({tx - min_tx, max_tx - tx, ty - min_ty, max_ty - ty}), &e});
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.ring < b.ring; });
    Rect r{0, 0, 0, 0};
    for (const Item& item : items) {
        const Rect t = tile_rect(item.entry->first);
        if (!r.is_empty() && (t.is_empty() || inside(t, r)))
            continue;
        const auto b = tile_content_bounds(item.entry->second->bytes(), default_);
        if (!b)
            continue;
        const Rect c{sat_add(t.x0, b->x0), sat_add(t.y0, b->y0), sat_add(t.x0, b->x1),
                     sat_add(t.y0, b->y1)};
        if (r.is_empty()) {
            r = c;
        } else if (!c.is_empty()) {
            r = Rect{std::min(r.x0, c.x0), std::min(r.y0, c.y0), std::max(r.x1, c.x1),
                     std::max(r.y1, c.y1)};
        }
    }
    return r;
}

void Surface::prune_uniform_tiles() {
    std::erase_if(tiles_, [&](const TileMap::value_type& e) {
        return detail::tile_is_uniform_of(e.second->bytes(), default_);
    });
}

std::uint64_t Surface::share_uniform_tiles(UniformTileCache& cache) {
    const auto bpp = static_cast<std::size_t>(bytes_per_pixel());
    std::uint64_t replaced = 0;
    for (auto& [k, t] : tiles_) {
        const auto bytes = t->bytes();
        if (bytes.size() < bpp)
            continue;
        const auto first = bytes.first(bpp);
        if (!detail::tile_is_uniform_of(bytes, first))
            continue;
        auto& by_pixel = cache[bytes.size()];
        auto [it, inserted] = by_pixel.try_emplace(std::string(first.begin(), first.end()), t);
        if (inserted || it->second.get() == t.get())
            continue;
        replaced += t->size();
        t = it->second;
    }
    return replaced;
}

bool operator==(const Surface& a, const Surface& b) {
    if (!(a.format_ == b.format_) || a.default_ != b.default_)
        return false;
    if (a.tiles_.size() != b.tiles_.size())
        return false;
    auto ia = a.tiles_.begin();
    for (auto ib = b.tiles_.begin(); ib != b.tiles_.end(); ++ia, ++ib) {
        if (ia->first != ib->first)
            return false;
        const Tile& ta = *ia->second;
        const Tile& tb = *ib->second;
        if (&ta == &tb)
            continue;
        if (ta.size() != tb.size() || std::memcmp(ta.data(), tb.data(), ta.size()) != 0)
            return false;
    }
    return true;
}

}  // namespace velmora::raster
