// Moving a surface by whole pixels. Offsets that are multiples of 256 re-key the tiles and share
// them; other offsets build each destination tile from at most four source tiles by row copies,
// reusing uniform source tiles and sharing tiles built from the same source window.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "kernels.hpp"
#include "surface_detail.hpp"

namespace velmora::raster {
namespace {

using detail::SurfaceAccess;

std::int32_t sat(std::int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(v);
}

bool meets(const Rect& t, const Rect& r) {
    return std::max(t.x0, r.x0) < std::min(t.x1, r.x1) &&
           std::max(t.y0, r.y0) < std::min(t.y1, r.y1);
}

Surface aligned(const Surface& src, std::int32_t dx, std::int32_t dy, const Rect& bounds) {
    Surface out =
        SurfaceAccess::make(src.format(), {src.default_pixel().begin(), src.default_pixel().end()});
    TileMap& map = SurfaceAccess::tiles(out);
    const std::int32_t tdx = dx >> 8, tdy = dy >> 8;
    for (const auto& [k, t] : src.tiles()) {
        if (!meets(tile_rect(k), bounds))
            continue;
        // A later source tile wins a key shared through saturation.
        map[TileKey{sat(std::int64_t{k.tx} + tdx), sat(std::int64_t{k.ty} + tdy)}] = t;
    }
    return out;
}

// State of one general-case translation, shared read-only by the workers except the memo.
struct Mover {
    const Surface& src;
    std::int64_t dx, dy;
    Rect bounds;
    std::size_t bpp;
    std::vector<SharedTile> reps;                  // uniform representatives
    std::unordered_map<const Tile*, int> uniform;  // identity -> rep index, or -1
    std::vector<std::uint8_t> default_row, fill_row;
    std::mutex memo_lock;
    std::map<std::vector<const Tile*>, SharedTile> memo;

    SharedTile build(std::int64_t X0, std::int64_t Y0) const;
    SharedTile translate_tile(TileKey k);
};

SharedTile Mover::build(std::int64_t X0, std::int64_t Y0) const {
    auto buf = Tile::allocate(kTilePixels * bpp, true);
    if (!buf)
        throw std::bad_alloc();
    const std::size_t row = bpp * kTileSide;
    const std::int64_t xs = std::max<std::int64_t>(X0, bounds.x0 + dx);
    const std::int64_t xe = std::min<std::int64_t>(X0 + kTileSide, bounds.x1 + dx);
    const SharedTile* last = nullptr;
    TileKey last_key{0, 0};
    bool have_last = false;
    for (std::int64_t r = 0; r < kTileSide; ++r) {
        std::uint8_t* dst = buf->data() + static_cast<std::size_t>(r) * row;
        const std::int64_t sy = Y0 + r - dy;
        const bool fill = !fill_row.empty();
        if (sy < bounds.y0 || sy >= bounds.y1 || xs >= xe) {
            if (fill)
                std::memcpy(dst, fill_row.data(), row);
            continue;
        }
        if (fill) {
            std::memcpy(dst, fill_row.data(), static_cast<std::size_t>(xs - X0) * bpp);
            const auto tail = static_cast<std::size_t>(xe - X0) * bpp;
            std::memcpy(dst + tail, fill_row.data() + tail, row - tail);
        }
        for (std::int64_t x = xs; x < xe;) {
            const std::int64_t sx = x - dx;
            const TileKey key{static_cast<std::int32_t>(sx >> 8),
                              static_cast<std::int32_t>(sy >> 8)};
            if (!have_last || key != last_key) {
                last = src.tile(key.tx, key.ty);
                last_key = key;
                have_last = true;
            }
            const std::int64_t end = std::min(xe, x + kTileSide - (sx & 255));
            const auto n = static_cast<std::size_t>(end - x) * bpp;
            std::uint8_t* d = dst + static_cast<std::size_t>(x - X0) * bpp;
            if (last)
                std::memcpy(d,
                            (*last)->data() + static_cast<std::size_t>(sy & 255) * row +
                                static_cast<std::size_t>(sx & 255) * bpp,
                            n);
            else if (fill)
                std::memcpy(d, fill_row.data() + static_cast<std::size_t>(x - X0) * bpp, n);
            x = end;
        }
    }
    for (std::size_t r = 0; r < static_cast<std::size_t>(kTileSide); ++r)
        if (std::memcmp(buf->data() + r * row, default_row.data(), row) != 0)
            return SharedTile(std::move(buf));
    return nullptr;
}

SharedTile Mover::translate_tile(TileKey k) {
    const std::int64_t X0 = tile_origin(k.tx), Y0 = tile_origin(k.ty);
    // The source window: the destination square moved back, saturating as i32.
    const std::int32_t ndx = dx == INT32_MIN ? INT32_MAX : static_cast<std::int32_t>(-dx);
    const std::int32_t ndy = dy == INT32_MIN ? INT32_MAX : static_cast<std::int32_t>(-dy);
    const std::int32_t sx0 = sat(X0 + ndx), sy0 = sat(Y0 + ndy);
    const std::int32_t sx1 = sat(std::int64_t{sat(X0 + kTileSide)} + ndx);
    const std::int32_t sy1 = sat(std::int64_t{sat(Y0 + kTileSide)} + ndy);
    const bool window = std::int64_t{sx1} - sx0 == kTileSide &&
                        std::int64_t{sy1} - sy0 == kTileSide && sx0 + dx == X0 && sy0 + dy == Y0 &&
                        sx0 >= bounds.x0 && sy0 >= bounds.y0 && sx1 <= bounds.x1 &&
                        sy1 <= bounds.y1;
    if (!window)
        return build(X0, Y0);
    std::vector<const Tile*> ids;
    int rep = -2;  // -2: none seen yet, -1: not one shared representative
    for (std::int32_t ty = tile_of(sy0); ty <= tile_of(sy1 - 1); ++ty) {
        for (std::int32_t tx = tile_of(sx0); tx <= tile_of(sx1 - 1); ++tx) {
            const SharedTile* t = src.tile(tx, ty);
            if (!t)
                return build(X0, Y0);
            ids.push_back(t->get());
            auto u = uniform.find(t->get());
            const int r = u == uniform.end() ? -1 : u->second;
            rep = rep == -2 ? r : (rep == r ? rep : -1);
        }
    }
    if (rep >= 0) {
        const SharedTile& t = reps[static_cast<std::size_t>(rep)];
        if (std::memcmp(t->data(), src.default_pixel().data(), bpp) == 0)
            return nullptr;
        return t;
    }
    {
        std::lock_guard<std::mutex> lock(memo_lock);
        if (auto it = memo.find(ids); it != memo.end())
            return it->second;
    }
    SharedTile built = build(X0, Y0);
    std::lock_guard<std::mutex> lock(memo_lock);
    // The first result stored for a window wins, so every key of that window shares it.
    return memo.try_emplace(std::move(ids), std::move(built)).first->second;
}

// Destination keys of the general case: the tile ranges of every stored source tile that meets
// `bounds`, moved and clipped to the moved bounds; sorted, without duplicates.
std::vector<TileKey> destination_keys(const Surface& src, std::int64_t dx, std::int64_t dy,
                                      const Rect& bounds) {
    const Rect m{sat(bounds.x0 + dx), sat(bounds.y0 + dy), sat(bounds.x1 + dx),
                 sat(bounds.y1 + dy)};
    std::vector<TileKey> keys;
    for (const auto& [k, t] : src.tiles()) {
        const Rect tr = tile_rect(k);
        if (!meets(tr, bounds))
            continue;
        const Rect c{std::max(sat(tr.x0 + dx), m.x0), std::max(sat(tr.y0 + dy), m.y0),
                     std::min(sat(tr.x1 + dx), m.x1), std::min(sat(tr.y1 + dy), m.y1)};
        if (c.is_empty())
            continue;
        detail::for_each_key(*detail::tile_range(c), [&](TileKey d) { keys.push_back(d); });
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

void build_uniform_table(Mover& mv) {
    for (const auto& [k, t] : mv.src.tiles()) {
        if (!meets(tile_rect(k), mv.bounds) || mv.uniform.count(t.get()))
            continue;
        const auto bytes = t->bytes();
        int index = -1;
        if (bytes.size() >= mv.bpp && detail::tile_is_uniform_of(bytes, bytes.first(mv.bpp))) {
            for (std::size_t i = 0; i < mv.reps.size() && index < 0; ++i)
                if (std::memcmp(mv.reps[i]->data(), bytes.data(), mv.bpp) == 0)
                    index = static_cast<int>(i);
            if (index < 0) {
                index = static_cast<int>(mv.reps.size());
                mv.reps.push_back(t);
            }
        }
        mv.uniform.emplace(t.get(), index);
    }
}

}  // namespace

Surface Surface::translated(std::int32_t dx, std::int32_t dy, const Rect& bounds) const {
    if ((dx & 255) == 0 && (dy & 255) == 0)
        return aligned(*this, dx, dy, bounds);
    Surface out = SurfaceAccess::make(format_, default_);
    if (bounds.is_empty() || tiles_.empty())
        return out;
    Mover mv{*this, dx, dy, bounds, default_.size(), {}, {}, {}, {}, {}, {}};
    build_uniform_table(mv);
    mv.default_row.resize(mv.bpp * kTileSide);
    detail::repeat_pixel(mv.default_row.data(), default_.data(), mv.bpp, kTileSide);
    if (!detail::all_zero(default_))
        mv.fill_row = mv.default_row;
    const auto keys = destination_keys(*this, dx, dy, bounds);
    std::vector<SharedTile> result(keys.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, keys.size(), 1),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t i = r.begin(); i != r.end(); ++i)
                              result[i] = mv.translate_tile(keys[i]);
                      });
    TileMap& map = SurfaceAccess::tiles(out);
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (result[i])
            map.emplace_hint(map.end(), keys[i], std::move(result[i]));
    return out;
}

}  // namespace velmora::raster
