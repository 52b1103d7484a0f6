// The box grid of a reduced render, the fold of rendered pieces into premultiplied sums, and
// the sparse path: 256 x 256 cells whose watched tiles all hold one value are composited as a
// single pixel, remembered by the values that decide them.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "reduced_detail.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/compose/extents.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/doc/layer.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::compose::detail {

namespace {

std::int32_t sat32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

std::int64_t floor256(std::int64_t v) {
    return v >= 0 ? v / 256 * 256 : -((-v + 255) / 256) * 256;
}

/// Sum of premultiplied pixels [x0, x1) of one image row, added into `s`.
inline void add_span(const Rgba* __restrict__ row, std::int64_t n, Rgba& s) {
    float r = 0, g = 0, b = 0, a = 0;
    for (std::int64_t k = 0; k < n; ++k) {
        const float al = row[k][3];
        r += row[k][0] * al;
        g += row[k][1] * al;
        b += row[k][2] * al;
        a += al;
    }
    s[0] += r;
    s[1] += g;
    s[2] += b;
    s[3] += a;
}

void fold_row(const ReductionGrid& g, std::span<const Piece> pieces, std::size_t j,
              Rgba* __restrict__ out) {
    const std::size_t w = g.col_start.size();
    for (const Piece& p : pieces) {
        const std::int32_t ya = std::max(g.row_start[j], p.acc.y0);
        const std::int32_t yb = std::min(g.row_end[j], p.acc.y1);
        if (ya >= yb || p.acc.x0 >= p.acc.x1 || (p.image && p.image->pixels.empty()))
            continue;
        std::size_t i0 = std::size_t(
            std::upper_bound(g.col_end.begin(), g.col_end.end(), p.acc.x0) - g.col_end.begin());
        for (std::int32_t y = ya; y < yb; ++y) {
            for (std::size_t i = i0; i < w && g.col_start[i] < p.acc.x1; ++i) {
                const std::int32_t xa = std::max(g.col_start[i], p.acc.x0);
                const std::int32_t xb = std::min(g.col_end[i], p.acc.x1);
                if (xa >= xb)
                    continue;
                if (p.image) {
                    add_span(&p.image->at(xa, y), std::int64_t(xb) - xa, out[i]);
                } else {
                    const float n = float(xb - xa);
                    for (int c = 0; c < 4; ++c)
                        out[i][c] += p.uniform[c] * n;
                }
            }
        }
    }
}

// ---- Simple layers --------------------------------------------------------------------------

bool simple_adjustment(const doc::Adjustment& adj) {
    if (const auto* cl = adj.get<doc::Adjustment::ColorLookup>())
        return !cl->dither;
    if (const auto* gm = adj.get<doc::Adjustment::GradientMap>())
        return !gm->dither;
    return true;
}

bool simple_layer(const doc::Layer& l) {
    if (l.effects.enabled && !l.effects.items.empty())
        return false;
    if (l.vector_mask || l.video || l.blend == BlendMode::Dissolve)
        return false;
    if (l.mask && l.mask->feather != 0.0f)
        return false;
    if (l.content.raster())
        return true;
    if (const auto* g = l.content.group())
        return !g->artboard;
    if (const auto* a = l.content.adjustment())
        return simple_adjustment(*a);
    return false;
}

// ---- Cells ----------------------------------------------------------------------------------

struct Strip {
    Rect render;  // columns only (x0, x1)
    Rect acc;
};

/// Per-call memos of uniform tiles and of the colours of uniform cells.
class SparseMemo {
public:
    /// The tile's single value, or none when its pixels differ.
    std::optional<std::string> tile_value(const raster::SharedTile& tile, std::size_t bpp) {
        {
            std::lock_guard g(lock_);
            if (auto it = tiles_.find(tile.get()); it != tiles_.end())
                return it->second;
        }
        std::optional<std::string> v = scan(*tile, bpp);
        std::lock_guard g(lock_);
        tiles_[tile.get()] = v;
        return v;
    }
    /// The colour of a uniform cell, computed by `make` once per signature; other tasks asking
    /// for the same signature meanwhile wait for it.
    template <class F>
    Rgba colour(const std::string& sig, F&& make) {
        std::shared_ptr<ColourSlot> slot;
        {
            std::lock_guard g(lock_);
            auto& s = colours_[sig];
            if (!s)
                s = std::make_shared<ColourSlot>();
            slot = s;
        }
        std::call_once(slot->once,
                       [&] { tbb::this_task_arena::isolate([&] { slot->value = make(); }); });
        return slot->value;
    }

private:
    static std::optional<std::string> scan(const raster::Tile& t, std::size_t bpp) {
        const std::uint8_t* d = t.data();
        const std::size_t n = t.size();
        if (bpp == 0 || n < bpp)
            return std::string();
        for (std::size_t o = bpp; o + bpp <= n; o += bpp)
            if (std::memcmp(d, d + o, bpp) != 0)
                return std::nullopt;
        return std::string(reinterpret_cast<const char*>(d), bpp);
    }
    std::mutex lock_;
    std::unordered_map<const raster::Tile*, std::optional<std::string>> tiles_;
    struct ColourSlot {
        std::once_flag once;
        Rgba value{0, 0, 0, 0};
    };
    std::unordered_map<std::string, std::shared_ptr<ColourSlot>> colours_;
};

std::vector<const raster::Surface*> watched_surfaces(const doc::Doc& doc) {
    std::vector<const raster::Surface*> out;
    for (const doc::Layer* l : collect_visible_layers(doc)) {
        if (l->mask)
            out.push_back(&l->mask->surface);
        if (const auto* s = l->content.raster())
            out.push_back(s);
    }
    return out;
}

/// The cell's signature, or none when a watched tile holds more than one value.
std::optional<std::string> cell_signature(std::span<const raster::Surface* const> watched,
                                          raster::TileKey key, SparseMemo& memo) {
    std::string sig;
    for (const raster::Surface* s : watched) {
        const raster::SharedTile* t = s->tile(key.tx, key.ty);
        if (!t || !*t) {
            const auto d = s->default_pixel();
            sig.append(reinterpret_cast<const char*>(d.data()), d.size());
            continue;
        }
        auto v = memo.tile_value(*t, std::size_t(s->bytes_per_pixel()));
        if (!v)
            return std::nullopt;
        sig += *v;
    }
    return sig;
}

struct CellResult {
    std::optional<RgbaImage> image;
    Rect acc;
    Rgba uniform{0, 0, 0, 0};
};

struct SparseCounters {
    std::atomic<std::uint64_t> full{0};
    std::atomic<std::uint64_t> uniform{0};
};

CellResult render_cell(const Compositor& comp, std::span<const raster::Surface* const> watched,
                       SparseMemo& memo, const Rect& render, const Rect& acc,
                       SparseCounters& counters) {
    CellResult r;
    r.acc = acc;
    if (render.is_empty() || acc.is_empty())
        return r;
    const raster::TileKey key{raster::tile_of(render.x0), raster::tile_of(render.y0)};
    const auto sig = cell_signature(watched, key, memo);
    if (!sig) {
        counters.full.fetch_add(1, std::memory_order_relaxed);
        r.image = comp.render_region(render, kBandRows);
        return r;
    }
    const Rgba c = memo.colour(*sig, [&] {
        counters.uniform.fetch_add(1, std::memory_order_relaxed);
        const RgbaImage one =
            comp.render_region(Rect{render.x0, render.y0, sat32(std::int64_t(render.x0) + 1),
                                    sat32(std::int64_t(render.y0) + 1)},
                               kBandRows);
        return one.pixels.empty() ? Rgba{0, 0, 0, 0} : one.pixels.front();
    });
    r.uniform = {c[0] * c[3], c[1] * c[3], c[2] * c[3], c[3]};
    return r;
}

std::vector<Strip> make_strips(const Rect& src, const Rect& region) {
    std::vector<Strip> strips;
    for (std::int64_t x = floor256(region.x0); x < region.x1; x += 256) {
        const std::int64_t e = x + 256;
        Strip s;
        s.render = Rect{sat32(std::max<std::int64_t>(x, src.x0)), 0,
                        sat32(std::min<std::int64_t>(e, src.x1)), 0};
        s.acc = Rect{sat32(std::max<std::int64_t>(x, region.x0)), 0,
                     sat32(std::min<std::int64_t>(e, region.x1)), 0};
        strips.push_back(s);
    }
    return strips;
}

}  // namespace

ReductionGrid make_grid(const Rect& src, std::int64_t sw, std::int64_t sh, std::int64_t M,
                        std::int64_t O, const Rect& window) {
    ReductionGrid g;
    g.source = src;
    g.window = window;
    for (std::int64_t i = window.x0; i < window.x1; ++i) {
        g.col_start.push_back(sat32(src.x0 + box_start(i, sw, M)));
        g.col_end.push_back(sat32(src.x0 + box_end(i, sw, M)));
    }
    for (std::int64_t j = window.y0; j < window.y1; ++j) {
        g.row_start.push_back(sat32(src.y0 + box_start(j, sh, O)));
        g.row_end.push_back(sat32(src.y0 + box_end(j, sh, O)));
    }
    if (!g.col_start.empty() && !g.row_start.empty())
        g.region =
            Rect{g.col_start.front(), g.row_start.front(), g.col_end.back(), g.row_end.back()};
    return g;
}

void fold_pieces(const ReductionGrid& g, std::span<const Piece> pieces, std::vector<Rgba>& sums) {
    std::int32_t y0 = INT32_MAX, y1 = INT32_MIN;
    for (const Piece& p : pieces) {
        if (p.acc.is_empty())
            continue;
        y0 = std::min(y0, p.acc.y0);
        y1 = std::max(y1, p.acc.y1);
    }
    if (y0 >= y1)
        return;
    const auto j0 =
        std::size_t(std::upper_bound(g.row_end.begin(), g.row_end.end(), y0) - g.row_end.begin());
    const auto j1 = std::size_t(std::lower_bound(g.row_start.begin(), g.row_start.end(), y1) -
                                g.row_start.begin());
    const std::size_t w = g.col_start.size();
    tbb::parallel_for(j0, std::max(j0, j1),
                      [&](std::size_t j) { fold_row(g, pieces, j, sums.data() + j * w); });
}

bool sparse_path_allowed(const doc::Doc& doc) {
    if (doc.mode == ColorMode::Multichannel)
        return false;
    for (const doc::Layer* l : collect_visible_layers(doc))
        if (!simple_layer(*l))
            return false;
    return true;
}

void sparse_path(const doc::Doc& doc, const Compositor& comp, const ReductionGrid& g,
                 std::vector<Rgba>& sums) {
    const Rect& reg = g.region;
    const auto watched = watched_surfaces(doc);
    SparseMemo memo;
    SparseCounters counters;
    const auto strips = make_strips(g.source, reg);
    const std::int64_t bh = [&] {
        const std::int64_t w = std::max<std::int64_t>(std::int64_t(reg.x1) - reg.x0, 1);
        return w > 8388608 ? 256 : std::max<std::int64_t>((8388608 / w + 255) / 256 * 256, 256);
    }();
    for (std::int64_t band = floor256(reg.y0); band < reg.y1; band += bh) {
        const std::int64_t band_end = std::min<std::int64_t>(band + bh, reg.y1);
        struct CellRect {
            Rect render, acc;
        };
        std::vector<CellRect> cells;
        for (std::int64_t y = band; y < band_end; y += 256) {
            const std::int64_t ye = std::min(y + 256, band_end);
            for (const Strip& s : strips) {
                const Rect render{s.render.x0, sat32(std::max<std::int64_t>(y, g.source.y0)),
                                  s.render.x1, sat32(std::min<std::int64_t>(ye, g.source.y1))};
                const Rect acc{s.acc.x0, sat32(std::max<std::int64_t>(y, reg.y0)), s.acc.x1,
                               sat32(std::min<std::int64_t>(ye, reg.y1))};
                cells.push_back({render, acc});
            }
        }
        std::vector<CellResult> results(cells.size());
        tbb::parallel_for(std::size_t{0}, cells.size(), [&](std::size_t k) {
            results[k] = render_cell(comp, watched, memo, cells[k].render, cells[k].acc, counters);
        });
        std::vector<Piece> pieces(results.size());
        for (std::size_t k = 0; k < results.size(); ++k)
            pieces[k] = Piece{results[k].image ? &*results[k].image : nullptr, results[k].acc,
                              results[k].uniform};
        fold_pieces(g, pieces, sums);
    }
    thread_stats().full_cells = counters.full.load();
    thread_stats().uniform_renders = counters.uniform.load();
}

}  // namespace velmora::compose::detail
