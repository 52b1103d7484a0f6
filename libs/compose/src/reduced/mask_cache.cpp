// The process-wide mask coverage cache: a digest of everything that decides a layer's mask
// coverage over a canvas, a run-once slot per digest so concurrent requests render it once, and
// entries evicted least recently used first within 64 entries and 768 MiB.
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <tbb/task_arena.h>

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

struct Slot {
    std::once_flag once;
    raster::Surface value;
};

struct Entry {
    std::optional<raster::Surface> mask_copy;
    std::uint64_t stamp = 0;
    raster::Surface coverage;
    std::uint64_t size = 0;
};

class MaskCoverageCache {
public:
    std::optional<raster::Surface> get(const doc::Layer& layer, const Rect& canvas);
    std::uint64_t purge();
    MaskCacheStats stats() {
        std::lock_guard g(lock_);
        return {entries_.size(), bytes_, renders_.load()};
    }

private:
    raster::Surface render(const doc::Layer& layer, const Rect& canvas, std::uint64_t digest,
                           const std::shared_ptr<Slot>& slot, std::uint64_t generation);
    void store(std::uint64_t digest, const std::shared_ptr<Slot>& slot, std::uint64_t generation,
               Entry entry);

    std::mutex lock_;
    std::unordered_map<std::uint64_t, Entry> entries_;
    std::unordered_map<std::uint64_t, std::weak_ptr<Slot>> in_flight_;
    std::uint64_t stamp_ = 0;
    std::uint64_t bytes_ = 0;
    std::uint64_t generation_ = 0;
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

std::optional<raster::Surface> MaskCoverageCache::get(const doc::Layer& layer, const Rect& canvas) {
    if (!needs_coverage(layer))
        return std::nullopt;
    const std::uint64_t digest = digest_of(layer, canvas);
    std::shared_ptr<Slot> slot;
    std::uint64_t generation = 0;
    {
        std::lock_guard g(lock_);
        stamp_ = sat_add(stamp_, 1);
        if (auto it = entries_.find(digest); it != entries_.end()) {
            it->second.stamp = stamp_;
            return it->second.coverage;
        }
        generation = generation_;
        std::erase_if(in_flight_, [](const auto& kv) { return kv.second.expired(); });
        if (auto it = in_flight_.find(digest); it != in_flight_.end())
            slot = it->second.lock();
        if (!slot) {
            slot = std::make_shared<Slot>();
            in_flight_[digest] = slot;
        }
    }
    // Isolated, so that while the render waits for its own parallel work this thread never
    // picks up another band's request for the same slot and waits on itself.
    std::call_once(slot->once, [&] {
        tbb::this_task_arena::isolate(
            [&] { slot->value = render(layer, canvas, digest, slot, generation); });
    });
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

raster::Surface MaskCoverageCache::render(const doc::Layer& layer, const Rect& canvas,
                                          std::uint64_t digest, const std::shared_ptr<Slot>& slot,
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
    raster::Surface coverage = raster::Surface::new_filled(kCoverageFormat, dv);
    const Rect b = render_bounds(layer, vector_in_use, mask_in_use, vf, lf, far, canvas);
    const std::uint64_t n = std::uint64_t(b.width()) * std::uint64_t(b.height());
    if (!b.is_empty() && n * 12 <= kMaskCoverageWorkBytes) {
        const auto w = std::size_t(b.width()), h = std::size_t(b.height());
        std::vector<float> p = prepared ? prepared->coverage(b) : std::vector<float>(n, 1.0f);
        vector::feather_coverage(p.data(), p.size(), w, h, vf);
        if (mask_in_use) {
            std::vector<float> q;
            layer.mask->read_region(b, q);
            vector::feather_coverage(q.data(), q.size(), w, h, lf);
            for (std::size_t i = 0; i < p.size() && i < q.size(); ++i)
                p[i] *= q[i];
        }
        coverage.write_region(b, p);
    }
    Entry e;
    if (layer.mask)
        e.mask_copy = layer.mask->surface;
    e.size = sat_add(surface_bytes(coverage), e.mask_copy ? surface_bytes(*e.mask_copy) : 0);
    e.coverage = coverage;
    store(digest, slot, generation, std::move(e));
    return coverage;
}

void MaskCoverageCache::store(std::uint64_t digest, const std::shared_ptr<Slot>& slot,
                              std::uint64_t generation, Entry entry) {
    std::lock_guard g(lock_);
    const auto it = in_flight_.find(digest);
    if (it == in_flight_.end() || it->second.lock() != slot || entry.size > kMaskCacheBytes ||
        generation != generation_)
        return;
    auto drop = [&](std::unordered_map<std::uint64_t, Entry>::iterator e) {
        bytes_ = bytes_ >= e->second.size ? bytes_ - e->second.size : 0;
        entries_.erase(e);
    };
    if (auto same = entries_.find(digest); same != entries_.end())
        drop(same);
    while (!entries_.empty() && (entries_.size() > kMaskCacheEntries - 1 ||
                                 sat_add(bytes_, entry.size) > kMaskCacheBytes)) {
        auto oldest = entries_.begin();
        for (auto e = entries_.begin(); e != entries_.end(); ++e)
            if (e->second.stamp < oldest->second.stamp)
                oldest = e;
        drop(oldest);
    }
    bytes_ = sat_add(bytes_, entry.size);
    stamp_ = sat_add(stamp_, 1);
    entry.stamp = stamp_;
    entries_.emplace(digest, std::move(entry));
}

std::uint64_t MaskCoverageCache::purge() {
    std::unordered_map<std::uint64_t, Entry> dropped;
    std::uint64_t held = 0;
    {
        std::lock_guard g(lock_);
        held = bytes_;
        dropped.swap(entries_);
        stamp_ = 0;
        bytes_ = 0;
        ++generation_;
    }
    return held;  // the surfaces are released here, outside the lock
}

}  // namespace

std::optional<raster::Surface> mask_coverage_cached(const doc::Layer& layer, const Rect& canvas) {
    return cache().get(layer, canvas);
}

std::optional<std::vector<float>> cached_mask_coverage(const doc::Layer& layer, const Rect& rect,
                                                       const Rect& canvas) {
    auto cov = cache().get(layer, canvas);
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

}  // namespace velmora::compose
