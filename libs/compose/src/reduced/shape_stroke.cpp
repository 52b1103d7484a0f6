// Shape stroke surfaces and their process-wide cache. A key hashes everything that decides the
// two surfaces (canvas, depth, path, fill, stroke, live geometry, density, feather and the stored
// render's tiles by identity); an entry keeps a copy of that render so the identities stay
// unique while it lives. Rendering runs outside the lock; the later of two equal inserts wins.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

#include "siphash.hpp"
#include "velmora/compose/mask_cache.hpp"
#include "velmora/compose/rgba_image.hpp"
#include "velmora/compose/shape_stroke.hpp"
#include "velmora/doc/layer.hpp"
#include "velmora/vector/coverage_surface.hpp"

namespace velmora::compose {

namespace {

std::uint64_t tile_bytes(const raster::Surface& s) {
    std::uint64_t n = 0;
    for (const auto& [key, tile] : s.tiles())
        if (tile)
            n += tile->size();
    return n;
}

void hash_text(detail::SipHasher13& h, const std::string& text) {
    h.u64(text.size());
    h.write(text.data(), text.size());
}

std::uint64_t key_of(const doc::ShapeContent& shape, const Rect& canvas, SampleFormat sample) {
    detail::SipHasher13 h;
    h.i32(canvas.x0);
    h.i32(canvas.y0);
    h.i32(canvas.x1);
    h.i32(canvas.y1);
    h.u8(std::uint8_t(sample));
    hash_text(h, doc::to_debug_string(shape.path));
    hash_text(h, shape.fill ? doc::to_debug_string(*shape.fill) : std::string("-"));
    hash_text(h, shape.stroke ? doc::to_debug_string(*shape.stroke) : std::string("-"));
    hash_text(h, shape.live ? doc::to_debug_string(*shape.live) : std::string("-"));
    h.f32(shape.density);
    h.f32(shape.feather);
    if (const auto& r = shape.cache) {
        h.u8(1);
        h.u8(std::uint8_t(r->format().mode));
        h.u8(std::uint8_t(r->format().sample));
        h.u8(r->format().alpha);
        const auto d = r->default_pixel();
        h.u64(d.size());
        h.write(d.data(), d.size());
        for (const auto& [key, tile] : r->tiles()) {
            h.i32(key.tx);
            h.i32(key.ty);
            h.u64(reinterpret_cast<std::uintptr_t>(tile.get()));
        }
    } else {
        h.u8(0);
    }
    return h.finish();
}

struct Entry {
    std::uint64_t stamp = 0;
    ShapeSurfaces surfaces;
    std::optional<raster::Surface> render;
    std::uint64_t size = 0;
};

class ShapeStrokeCache {
public:
    std::optional<ShapeSurfaces> find(std::uint64_t key) {
        std::lock_guard g(lock_);
        ++counter_;
        auto it = entries_.find(key);
        if (it == entries_.end())
            return std::nullopt;
        it->second.stamp = counter_;
        return it->second.surfaces;
    }
    void insert(std::uint64_t key, Entry entry) {
        std::lock_guard g(lock_);
        while (!entries_.empty() && (entries_.size() > kShapeStrokeCacheEntries - 1 ||
                                     bytes() + entry.size > kShapeStrokeCacheBytes)) {
            auto oldest = entries_.begin();
            for (auto e = entries_.begin(); e != entries_.end(); ++e)
                if (e->second.stamp < oldest->second.stamp)
                    oldest = e;
            entries_.erase(oldest);
        }
        if (entry.size > kShapeStrokeCacheBytes)
            return;
        entry.stamp = counter_;
        entries_.insert_or_assign(key, std::move(entry));
    }
    std::uint64_t purge() {
        std::unordered_map<std::uint64_t, Entry> dropped;
        std::uint64_t held = 0;
        {
            std::lock_guard g(lock_);
            held = bytes();
            dropped.swap(entries_);
        }
        return held;
    }
    ShapeStrokeCacheStats stats() {
        std::lock_guard g(lock_);
        return {entries_.size(), bytes(), renders.load()};
    }
    std::atomic<std::uint64_t> renders{0};

private:
    std::uint64_t bytes() const {
        std::uint64_t n = 0;
        for (const auto& [k, e] : entries_)
            n += e.size;
        return n;
    }
    std::mutex lock_;
    std::unordered_map<std::uint64_t, Entry> entries_;
    std::uint64_t counter_ = 0;
};

ShapeStrokeCache& cache() {
    static ShapeStrokeCache c;
    return c;
}

bool all_zero(const raster::Surface& s) {
    const auto d = s.default_pixel();
    return std::all_of(d.begin(), d.end(), [](std::uint8_t b) { return b == 0; });
}

Rect clip(const Rect& a, const Rect& b) {
    const Rect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
                 std::min(a.y1, b.y1)};
    return r.is_empty() ? Rect{0, 0, 0, 0} : r;
}

/// The stroke taken from the stored render over the region both show content in.
void recover_from_render(ShapeSurfaces& out, const raster::Surface& render, const Rect& canvas) {
    Rect region = content_bounds_cached(render);
    const Rect s = content_bounds_cached(out.stroke);
    if (region.is_empty())
        region = s;
    else if (!s.is_empty())
        region = Rect{std::min(region.x0, s.x0), std::min(region.y0, s.y0),
                      std::max(region.x1, s.x1), std::max(region.y1, s.y1)};
    region = clip(region, canvas);
    if (region.is_empty())
        return;
    std::set<raster::TileKey> keys;
    if (all_zero(out.fill) && all_zero(out.stroke) && all_zero(render)) {
        for (const raster::Surface* surf :
             {&std::as_const(out.fill), &std::as_const(out.stroke), &render})
            for (const auto& [key, tile] : surf->tiles())
                keys.insert(key);
    } else {
        for (std::int32_t ty = raster::tile_of(region.y0); ty <= raster::tile_of(region.y1 - 1);
             ++ty)
            for (std::int32_t tx = raster::tile_of(region.x0); tx <= raster::tile_of(region.x1 - 1);
                 ++tx)
                keys.insert(raster::TileKey{tx, ty});
    }
    for (const raster::TileKey key : keys) {
        const Rect r = clip(raster::tile_rect(key), region);
        if (!r.is_empty())
            recover_stroke_tile(out.stroke, out.fill, render, r);
    }
}

}  // namespace

void recover_stroke_tile(raster::Surface& stroke, const raster::Surface& fill,
                         const raster::Surface& render, const Rect& rect) {
    const std::size_t n = pixel_count(rect);
    if (n == 0)
        return;
    std::vector<std::array<float, 4>> f(n), s(n), c(n);
    fill.read_region_rgba(rect, f);
    stroke.read_region_rgba(rect, s);
    render.read_region_rgba(rect, c);
    const bool unclamped = stroke.format().sample == SampleFormat::F32;
    std::vector<float> out(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
        const float t = f[i][3];
        std::array<float, 4> px = s[i];
        if (t < 0.999f) {
            const float v = std::clamp((c[i][3] - t) / (1.0f - t), 0.0f, 1.0f);
            if (s[i][3] <= 0.0f) {
                px = {c[i][0], c[i][1], c[i][2], v};
            } else if (v > 0.001f) {
                for (int k = 0; k < 3; ++k) {
                    const float x = (c[i][k] * c[i][3] - f[i][k] * t * (1.0f - v)) / v;
                    px[k] = unclamped ? x : std::clamp(x, 0.0f, 1.0f);
                }
                px[3] = v;
            } else {
                px[3] = v;
            }
        }
        std::copy(px.begin(), px.end(), out.begin() + std::ptrdiff_t(i * 4));
    }
    stroke.write_region(rect, out);
}

std::optional<ShapeSurfaces> render_shape_surfaces(const doc::ShapeContent& shape,
                                                   const Rect& canvas, SampleFormat sample) {
    if (!shape.stroke)
        return std::nullopt;
    const std::uint64_t key = key_of(shape, canvas, sample);
    if (auto hit = cache().find(key))
        return hit;
    cache().renders.fetch_add(1, std::memory_order_relaxed);
    const PixelFormat format{ColorMode::Rgb, sample, true};
    const vector::ShapeSource fill_only{&shape.path, shape.fill ? &*shape.fill : nullptr, nullptr,
                                        shape.density, shape.feather};
    const vector::ShapeSource stroke_only{&shape.path, nullptr, &*shape.stroke, shape.density,
                                          shape.feather};
    ShapeSurfaces out{vector::shape_to_surface(fill_only, format, canvas),
                      vector::shape_to_surface(stroke_only, format, canvas)};
    if (shape.cache)
        recover_from_render(out, *shape.cache, canvas);
    Entry e;
    e.surfaces = out;
    e.render = shape.cache;
    e.size = tile_bytes(out.fill) + tile_bytes(out.stroke);
    cache().insert(key, std::move(e));
    return out;
}

std::uint64_t purge_shape_stroke_cache() {
    return cache().purge();
}

ShapeStrokeCacheStats shape_stroke_cache_stats() {
    return cache().stats();
}

}  // namespace velmora::compose
