// The process-wide mask coverage cache: a digest of everything that decides a layer's mask
// coverage over a canvas, a run-once slot per digest so concurrent requests render it once (the
// waiting band threads helping), and entries evicted least recently used first within 64 entries
// and 768 MiB of bytes the cache itself keeps alive.
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/collaborative_call_once.h>
#include <tbb/parallel_for.h>

#include "mask_cache_detail.hpp"
#include "siphash.hpp"
#include "velmora/compose/mask_cache.hpp"
#include "velmora/doc/layer.hpp"
#include "velmora/raster/surface.hpp"
#include "velmora/vector/coverage_surface.hpp"
#include "velmora/vector/feather.hpp"

namespace velmora::compose {

namespace {

constexpr PixelFormat kCoverageFormat{ColorMode::Grayscale, SampleFormat::U16, false};

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

std::int32_t to_i32(double v) {
    if (std::isnan(v))
        return 0;
    return std::int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}

Rect grow(const Rect& r, std::int64_t by) {
    auto s = [](std::int64_t v) {
        return std::int32_t(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    return Rect{s(r.x0 - by), s(r.y0 - by), s(r.x1 + by), s(r.y1 + by)};
}

Rect unite(const Rect& a, const Rect& b) {
    if (a.is_empty())
        return b;
    if (b.is_empty())
        return a;
    return Rect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
                std::max(a.y1, b.y1)};
}

Rect intersect(const Rect& a, const Rect& b) {
    const Rect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
                 std::min(a.y1, b.y1)};
    return r.is_empty() ? Rect{0, 0, 0, 0} : r;
}

float clamp_feather(float f) {
    return std::isfinite(f) ? std::clamp(f, 0.0f, 1000.0f) : 0.0f;
}

void hash_path(detail::SipHasher13& h, const doc::Path& p) {
    h.u64(p.subpaths.size());
    for (const auto& sp : p.subpaths) {
        h.u8(sp.closed);
        h.u8(std::uint8_t(sp.op));
        h.u64(sp.knots.size());
        for (const auto& k : sp.knots) {
            for (const Point& q : {k.anchor, k.in_ctrl, k.out_ctrl}) {
                h.f64(q.x);
                h.f64(q.y);
            }
            h.u8(k.smooth);
        }
    }
    h.u8(std::uint8_t(p.fill_rule));
    h.u8(p.inverted);
}

std::uint64_t digest_of(const doc::Layer& layer, const Rect& canvas) {
    detail::SipHasher13 h;
    h.u64(layer.id);
    h.i32(canvas.x0);
    h.i32(canvas.y0);
    h.i32(canvas.x1);
    h.i32(canvas.y1);
    if (const auto& vm = layer.vector_mask) {
        h.u8(1);
        hash_path(h, vm->path);
        h.u8(vm->enabled);
        h.u8(vm->linked);
        h.f32(vm->density);
        h.f32(vm->feather);
    } else {
        h.u8(0);
    }
    h.u8(0xFF);
    if (const auto& m = layer.mask) {
        h.u8(m->enabled);
        h.f32(m->density);
        h.f32(m->feather);
        for (float v : m->surface.default_pixel_f32())
            h.f32(v);
        h.u8(0xFF);
        for (const auto& [key, tile] : m->surface.tiles()) {
            h.i32(key.tx);
            h.i32(key.ty);
            h.u64(reinterpret_cast<std::uintptr_t>(tile.get()));
        }
    }
    return h.finish();
}

// A render slot: every request for one digest while it renders waits on (and helps with) the
// one render in its run-once cell.
struct Slot {
    tbb::collaborative_once_flag once;
    std::shared_ptr<const raster::Surface> value;
};

struct Entry {
    std::optional<raster::Surface> mask_copy;
    std::atomic<std::uint64_t> stamp{0};
    std::shared_ptr<const raster::Surface> coverage;
    std::uint64_t size = 0;  // the coverage's bytes
};
using EntryMap = std::unordered_map<std::uint64_t, std::unique_ptr<Entry>>;

// The mask copies' tiles by identity: how many references the entries hold, and whether nothing
// outside the cache holds one (only then are its bytes the cache's own).
struct MaskTileUse {
    long cache_refs = 0;
    long all_refs = 0;
    std::uint64_t bytes = 0;
};
using MaskTileUses = std::unordered_map<const raster::Tile*, MaskTileUse>;

void add_mask_tiles(MaskTileUses& uses, const Entry& e) {
    if (!e.mask_copy)
        return;
    for (const auto& [key, tile] : e.mask_copy->tiles()) {
        auto [u, fresh] = uses.try_emplace(tile.get());
        ++u->second.cache_refs;
        if (fresh) {
            // The bounds memo's reference is dropped by its sweep once nobody else holds the
            // tile, so it does not keep the tile alive on its own.
            u->second.all_refs = tile.use_count() - (detail::bounds_memo_holds(tile.get()) ? 1 : 0);
            u->second.bytes = tile->size();
        }
    }
}

std::uint64_t pinned_bytes(const MaskTileUses& uses) {
    std::uint64_t sum = 0;
    for (const auto& [tile, u] : uses)
        if (u.all_refs <= u.cache_refs)
            sum = sat_add(sum, u.bytes);
    return sum;
}

// Held bytes: every coverage in full, plus the mask copies' tiles that only the cache keeps
// alive, each counted once. Mask tiles the document still holds cost the cache nothing; counted
// in full they made a render's own coverages push each other out of the budget before reuse.
class MaskCoverageCache {
public:
    std::shared_ptr<const raster::Surface> get(const doc::Layer& layer, const Rect& canvas,
                                               CoverageHold* hold = nullptr);
    std::uint64_t purge();
    MaskCacheStats stats() {
        std::shared_lock g(lock_);
        return {entries_.size(), held_bytes(), renders_.load()};
    }
    std::uint64_t set_budget(std::uint64_t bytes) {
        std::unique_lock g(lock_);
        return std::exchange(budget_, bytes);
    }

private:
    std::shared_ptr<const raster::Surface> get_by_digest(const doc::Layer& layer,
                                                         const Rect& canvas, std::uint64_t digest,
                                                         CoverageHold* hold);
    std::shared_ptr<const raster::Surface> lookup(std::uint64_t digest);
    std::shared_ptr<const raster::Surface> render(const doc::Layer& layer, const Rect& canvas,
                                                  std::uint64_t digest,
                                                  const std::shared_ptr<Slot>& slot,
                                                  std::uint64_t generation);
    void store(std::uint64_t digest, const std::shared_ptr<Slot>& slot, std::uint64_t generation,
               std::unique_ptr<Entry> entry);
    std::uint64_t held_bytes() const;
    void evict(EntryMap::iterator e, MaskTileUses& uses, std::uint64_t& pinned);

    // Lookups that hit share the lock (their stamps are atomic); misses, stores and purges
    // take it alone. It is never held while a coverage renders.
    mutable std::shared_mutex lock_;
    EntryMap entries_;
    std::unordered_map<std::uint64_t, std::weak_ptr<Slot>> in_flight_;
    std::atomic<std::uint64_t> stamp_{0};
    std::uint64_t coverage_bytes_ = 0;
    std::uint64_t generation_ = 0;
    std::uint64_t budget_ = kMaskCacheBytes;
    std::atomic<std::uint64_t> renders_{0};
};

MaskCoverageCache& cache() {
    static MaskCoverageCache c;
    return c;
}

bool needs_coverage(const doc::Layer& layer) {
    if (layer.vector_mask && layer.vector_mask->enabled)
        return true;
    return layer.mask && layer.mask->enabled && std::isfinite(layer.mask->feather) &&
           layer.mask->feather > 0.0f;
}

// Under the lock, shared or alone: advances the stamp counter (saturating) and, on a hit, gives
// the entry the new stamp.
std::shared_ptr<const raster::Surface> MaskCoverageCache::lookup(std::uint64_t digest) {
    std::uint64_t s = stamp_.load(std::memory_order_relaxed);
    while (s != UINT64_MAX && !stamp_.compare_exchange_weak(s, s + 1, std::memory_order_relaxed))
        ;
    s = s == UINT64_MAX ? s : s + 1;
    const auto it = entries_.find(digest);
    if (it == entries_.end())
        return nullptr;
    it->second->stamp.store(s, std::memory_order_relaxed);
    return it->second->coverage;
}

std::shared_ptr<const raster::Surface> MaskCoverageCache::get(const doc::Layer& layer,
                                                              const Rect& canvas,
                                                              CoverageHold* hold) {
    if (!needs_coverage(layer))
        return nullptr;
    const std::uint64_t digest = digest_of(layer, canvas);
    if (hold)
        if (auto held = hold->find(digest))
            return held;
    return get_by_digest(layer, canvas, digest, hold);
}

std::shared_ptr<const raster::Surface> MaskCoverageCache::get_by_digest(const doc::Layer& layer,
                                                                        const Rect& canvas,
                                                                        std::uint64_t digest,
                                                                        CoverageHold* hold) {
    {
        std::shared_lock g(lock_);
        if (auto hit = lookup(digest)) {
            if (hold)
                hold->keep(digest, hit);
            return hit;
        }
    }
    std::shared_ptr<Slot> slot;
    std::uint64_t generation = 0;
    {
        std::unique_lock g(lock_);
        if (auto hit = lookup(digest)) {
            if (hold)
                hold->keep(digest, hit);
            return hit;
        }
        generation = generation_;
        std::erase_if(in_flight_, [](const auto& kv) { return kv.second.expired(); });
        if (auto it = in_flight_.find(digest); it != in_flight_.end())
            slot = it->second.lock();
        // A render of this render's that finished (and was not stored) since the hold was
        // asked: its slot is gone, but the hold has it (it is kept before the slot is let go).
        if (!slot && hold)
            if (auto held = hold->find(digest))
                return held;
        if (!slot) {
            slot = std::make_shared<Slot>();
            in_flight_[digest] = slot;
        }
    }
    // Threads asking for the same slot meanwhile join the render's parallel work instead of
    // idling; the cell runs in isolation, so none of them takes up another band's request.
    tbb::collaborative_call_once(
        slot->once, [&] { slot->value = render(layer, canvas, digest, slot, generation); });
    if (hold)
        hold->keep(digest, slot->value);
    return slot->value;
}

/// The render bounds: the vector path's box and the mask's content, each with a margin of three
/// feather radii plus 2 (plus 2 more around the path), within the canvas.
Rect render_bounds(const doc::Layer& layer, bool vector_in_use, bool mask_in_use, float vf,
                   float lf, float far, const Rect& canvas) {
    Rect v{0, 0, 0, 0}, m{0, 0, 0, 0};
    if (vector_in_use) {
        if (const auto b = layer.vector_mask->path.bounds()) {
            v = Rect{to_i32(std::floor((*b)[0]) - 2), to_i32(std::floor((*b)[1]) - 2),
                     to_i32(std::ceil((*b)[2]) + 2), to_i32(std::ceil((*b)[3]) + 2)};
            if (!v.is_empty())
                v = grow(v, std::int64_t(std::ceil(3.0 * vf)) + 2);
        }
    }
    if (mask_in_use && far > 0.0f) {
        m = content_bounds_cached(layer.mask->surface);
        if (!m.is_empty())
            m = grow(m, std::int64_t(std::ceil(3.0 * lf)) + 2);
    }
    return intersect(unite(v, m), canvas);
}

// The coverage over B, row by row: the vector coverage feathered by vf times the mask feathered
// by lf. A side not in use is 1 everywhere and is not built (multiplying by 1 changes nothing).
std::vector<float> masks_over(const doc::Layer& layer,
                              const std::optional<vector::PreparedMask>& prepared, const Rect& b,
                              float vf, float lf) {
    const auto w = std::size_t(b.width()), h = std::size_t(b.height());
    std::vector<float> p;
    if (prepared) {
        p = prepared->coverage(b);
        vector::feather_coverage(p.data(), p.size(), w, h, vf);
    }
    if (!layer.mask || !layer.mask->enabled) {
        if (!prepared)
            p.assign(w * h, 1.0f);
        return p;
    }
    std::vector<float> q;
    layer.mask->read_region(b, q);
    vector::feather_coverage(q.data(), q.size(), w, h, lf);
    if (!prepared)
        return q;
    const std::size_t n = std::min(p.size(), q.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 65536),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          float* __restrict__ pp = p.data();
                          const float* __restrict__ qq = q.data();
                          for (std::size_t i = r.begin(); i != r.end(); ++i)
                              pp[i] *= qq[i];
                      });
    return p;
}

std::shared_ptr<const raster::Surface> MaskCoverageCache::render(const doc::Layer& layer,
                                                                 const Rect& canvas,
                                                                 std::uint64_t digest,
                                                                 const std::shared_ptr<Slot>& slot,
                                                                 std::uint64_t generation) {
    renders_.fetch_add(1, std::memory_order_relaxed);
    const bool vector_in_use = layer.vector_mask && layer.vector_mask->enabled;
    const bool mask_in_use = layer.mask && layer.mask->enabled;
    const float vf = vector_in_use ? clamp_feather(layer.vector_mask->feather) : 0.0f;
    const float lf = mask_in_use ? clamp_feather(layer.mask->feather) : 0.0f;
    const auto prepared = vector_in_use
                              ? std::optional(vector::prepare_vector_mask(*layer.vector_mask))
                              : std::nullopt;
    float far = 1.0f;
    if (prepared) {
        const std::int32_t fx = to_i32(double(canvas.x0) - 1000000.0);
        const std::int32_t fy = to_i32(double(canvas.y0) - 1000000.0);
        far = prepared->coverage_serial(Rect{fx, fy, fx + 1, fy + 1}).front();
    }
    float d = far;
    if (mask_in_use) {
        const auto def = layer.mask->surface.default_pixel_f32();
        const float a = def.empty() ? 1.0f : def.front();
        d = (1.0f - (1.0f - a) * layer.mask->density) * far;
    }
    const float dv[1] = {d};
    auto coverage =
        std::make_shared<raster::Surface>(raster::Surface::new_filled(kCoverageFormat, dv));
    const Rect b = render_bounds(layer, vector_in_use, mask_in_use, vf, lf, far, canvas);
    const std::uint64_t n = std::uint64_t(b.width()) * std::uint64_t(b.height());
    if (!b.is_empty() && n * 12 <= kMaskCoverageWorkBytes)
        coverage->write_region_parallel(b, masks_over(layer, prepared, b, vf, lf));
    auto e = std::make_unique<Entry>();
    if (layer.mask)
        e->mask_copy = layer.mask->surface;
    e->size = surface_bytes(*coverage);
    e->coverage = coverage;
    store(digest, slot, generation, std::move(e));
    return coverage;
}

std::uint64_t MaskCoverageCache::held_bytes() const {
    MaskTileUses uses;
    for (const auto& [digest, e] : entries_)
        add_mask_tiles(uses, *e);
    return sat_add(coverage_bytes_, pinned_bytes(uses));
}

void MaskCoverageCache::evict(EntryMap::iterator e, MaskTileUses& uses, std::uint64_t& pinned) {
    coverage_bytes_ = coverage_bytes_ >= e->second->size ? coverage_bytes_ - e->second->size : 0;
    if (e->second->mask_copy) {
        for (const auto& [key, tile] : e->second->mask_copy->tiles()) {
            const auto u = uses.find(tile.get());
            if (u == uses.end())
                continue;
            const bool was_pinned = u->second.all_refs <= u->second.cache_refs;
            --u->second.cache_refs;
            --u->second.all_refs;
            if (u->second.cache_refs <= 0) {
                if (was_pinned)
                    pinned = pinned >= u->second.bytes ? pinned - u->second.bytes : 0;
                uses.erase(u);
            }
        }
    }
    entries_.erase(e);
}

void MaskCoverageCache::store(std::uint64_t digest, const std::shared_ptr<Slot>& slot,
                              std::uint64_t generation, std::unique_ptr<Entry> entry) {
    std::unique_lock g(lock_);
    const auto it = in_flight_.find(digest);
    if (it == in_flight_.end() || it->second.lock() != slot || generation != generation_)
        return;
    MaskTileUses uses;
    add_mask_tiles(uses, *entry);
    if (sat_add(entry->size, pinned_bytes(uses)) > budget_)
        return;  // too large on its own: returned to its callers, never stored
    for (const auto& [d, e] : entries_)
        add_mask_tiles(uses, *e);
    std::uint64_t pinned = pinned_bytes(uses);
    if (auto same = entries_.find(digest); same != entries_.end())
        evict(same, uses, pinned);
    auto over = [&] {
        return entries_.size() > kMaskCacheEntries - 1 ||
               sat_add(sat_add(coverage_bytes_, entry->size), pinned) > budget_;
    };
    while (!entries_.empty() && over()) {
        auto oldest = entries_.begin();
        for (auto e = entries_.begin(); e != entries_.end(); ++e)
            if (e->second->stamp.load(std::memory_order_relaxed) <
                oldest->second->stamp.load(std::memory_order_relaxed))
                oldest = e;
        evict(oldest, uses, pinned);
    }
    coverage_bytes_ = sat_add(coverage_bytes_, entry->size);
    std::uint64_t s = stamp_.load(std::memory_order_relaxed);
    s = s == UINT64_MAX ? s : s + 1;
    stamp_.store(s, std::memory_order_relaxed);
    entry->stamp.store(s, std::memory_order_relaxed);
    entries_.emplace(digest, std::move(entry));
}

std::uint64_t MaskCoverageCache::purge() {
    EntryMap dropped;
    std::uint64_t held = 0;
    {
        std::unique_lock g(lock_);
        held = held_bytes();
        dropped.swap(entries_);
        stamp_.store(0, std::memory_order_relaxed);
        coverage_bytes_ = 0;
        ++generation_;
    }
    return held;  // the surfaces are released here, outside the lock
}

}  // namespace

std::optional<raster::Surface> mask_coverage_cached(const doc::Layer& layer, const Rect& canvas) {
    if (auto cov = cache().get(layer, canvas))
        return *cov;
    return std::nullopt;
}

std::shared_ptr<const raster::Surface> CoverageHold::find(std::uint64_t digest) const {
    std::shared_lock g(lock_);
    const auto it = held_.find(digest);
    return it == held_.end() ? nullptr : it->second;
}

void CoverageHold::keep(std::uint64_t digest, std::shared_ptr<const raster::Surface> coverage) {
    if (!coverage)
        return;
    std::unique_lock g(lock_);
    held_.emplace(digest, std::move(coverage));
}

std::shared_ptr<const raster::Surface> shared_mask_coverage(const doc::Layer& layer,
                                                            const Rect& canvas,
                                                            CoverageHold* hold) {
    return cache().get(layer, canvas, hold);
}

std::optional<std::vector<float>> cached_mask_coverage(const doc::Layer& layer, const Rect& rect,
                                                       const Rect& canvas, CoverageHold* hold) {
    auto cov = cache().get(layer, canvas, hold);
    if (!cov)
        return std::nullopt;
    return cov->read_region(rect);
}

std::uint64_t purge_mask_cache() {
    return cache().purge();
}

MaskCacheStats mask_cache_stats() {
    return cache().stats();
}

namespace detail {
std::uint64_t set_mask_cache_budget(std::uint64_t bytes) {
    return cache().set_budget(bytes);
}
}  // namespace detail

}  // namespace velmora::compose
