// Effects-stage renders and their caches. A render is keyed by the layer's render hash (tiles by
// identity, so hashing never reads pixels), the effects rectangle and the global light. Each
// compositor keeps its renders for its own lifetime; the process keeps completed renders up to
// the effect cache budget, oldest out first, never the one just used.
#include "effects_cache.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>

#include "reduced/siphash.hpp"
#include "velmora/compose/extents.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/doc/layer.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::compose {

namespace {

// ---- Render hash ----------------------------------------------------------------------------

void text(detail::SipHasher13& h, const std::string& s) {
    h.write(s.data(), s.size());
    h.u8(0xFF);
}

void fingerprint(const raster::Surface& s, detail::SipHasher13& h, TileRefs* refs) {
    const auto& f = s.format();
    h.u8(static_cast<std::uint8_t>(f.mode));
    h.u8(static_cast<std::uint8_t>(f.sample));
    h.u8(f.alpha ? 1 : 0);
    const auto def = s.default_pixel();
    h.u64(def.size());
    h.write(def.data(), def.size());
    h.u64(s.tile_count());
    for (const auto& [key, tile] : s.tiles()) {
        h.i32(key.tx);
        h.i32(key.ty);
        h.u64(reinterpret_cast<std::uintptr_t>(tile.get()));
        if (refs)
            refs->emplace_back(tile);
    }
}

void optional_fingerprint(const std::optional<raster::Surface>& s, detail::SipHasher13& h,
                          TileRefs* refs) {
    if (s)
        fingerprint(*s, h, refs);
    else
        h.u64(0);
}

// Nesting deeper than this is not walked (the compositor stops far sooner); it bounds the stack.
constexpr int kMaxHashDepth = 1000;

void hash_state(const doc::Layer& layer, detail::SipHasher13& h, TileRefs* refs, int depth,
                EffectsRenderState* memo);
std::uint64_t hash_at(const doc::Layer& layer, int depth, EffectsRenderState* memo);

// A group holds its children's render hashes (memoised per render when it can), so nested
// groups are hashed once each; the walk that records tiles goes through every child instead.
void hash_child(const doc::Layer& child, detail::SipHasher13& h, TileRefs* refs, int depth,
                EffectsRenderState* memo) {
    if (depth >= kMaxHashDepth)
        h.u64(0);
    else if (refs)
        hash_state(child, h, refs, depth, nullptr);
    else
        h.u64(memo ? memo->layer_hash(child, depth) : hash_at(child, depth, nullptr));
}

void hash_content(const doc::Layer& layer, detail::SipHasher13& h, TileRefs* refs, int depth,
                  EffectsRenderState* memo) {
    const auto& c = layer.content;
    if (const auto* g = c.group()) {
        for (const auto& child : g->children) {
            h.u8(child.visible ? 1 : 0);
            h.f32(child.opacity);
            h.u8(child.clipped ? 1 : 0);
            text(h, std::string(name(child.blend)));
            hash_child(child, h, refs, depth + 1, memo);
        }
        text(h, g->artboard ? doc::to_debug_string(*g->artboard) : std::string("none"));
        text(h, g->frame_stroke ? doc::to_debug_string(*g->frame_stroke) : std::string("none"));
    } else if (const auto* a = c.adjustment()) {
        text(h, doc::to_debug_string(*a));
    } else if (const auto* f = c.fill()) {
        text(h, doc::to_debug_string(*f));
        if (layer.fill_cache && layer.fill_cache->fill == *f)
            fingerprint(layer.fill_cache->surface, h, refs);
    } else if (const auto* s = c.raster()) {
        fingerprint(*s, h, refs);
    } else if (const auto* t = c.text()) {
        optional_fingerprint(t->cache, h, refs);
    } else if (const auto* s = c.shape()) {
        optional_fingerprint(s->cache, h, refs);
    } else if (const auto* s = c.smart()) {
        optional_fingerprint(s->cache, h, refs);
    }
}

// ---- Process-wide cache ---------------------------------------------------------------------

struct Slot {
    std::once_flag done;
    SharedPreparedEffects render;
    std::uint64_t bytes = 0;
    TileRefs refs;
    std::atomic<bool> complete{false};
};

struct ProcessCache {
    std::mutex lock;
    std::unordered_map<std::uint64_t, std::shared_ptr<Slot>> map;
    std::deque<std::uint64_t> ring;
    std::uint64_t total = 0;
    std::atomic<std::uint64_t> budget{kDefaultEffectCacheBytes};
    std::atomic<std::uint64_t> renders{0}, shared_hits{0}, local_hits{0};
};

ProcessCache& cache() {
    static ProcessCache c;
    return c;
}

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

std::uint64_t render_bytes(const PreparedEffects& p, std::size_t tile_refs) {
    std::uint64_t values = p.shape.size();
    for (const auto& list : p.planes)
        for (const auto& plane : list)
            values = sat_add(values, plane.size());
    for (const auto* o : {&p.inner_field, &p.outer_chamfer, &p.outer_exact, &p.norm_outer_chamfer,
                          &p.norm_outer_exact})
        if (*o)
            values = sat_add(values, (*o)->size());
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t bytes = values > max / 4 ? max : values * 4;
    const std::uint64_t refs = tile_refs > max / 32 ? max : std::uint64_t{tile_refs} * 32;
    return sat_add(bytes, refs);
}

// A completed slot whose tiles are gone may be matched by new tiles at the same addresses.
bool refs_alive(const Slot& s) {
    return std::none_of(s.refs.begin(), s.refs.end(), [](const auto& w) { return w.expired(); });
}

// Takes the key's slot, a new empty one when absent or stale (caller holds the lock).
std::shared_ptr<Slot> slot_for(ProcessCache& c, std::uint64_t key) {
    auto it = c.map.find(key);
    if (it != c.map.end() && (!it->second->complete || refs_alive(*it->second)))
        return it->second;
    if (it != c.map.end()) {
        c.total -= std::min(c.total, it->second->bytes);
        c.map.erase(it);
        c.ring.erase(std::find(c.ring.begin(), c.ring.end(), key));
    }
    auto slot = std::make_shared<Slot>();
    c.map.emplace(key, slot);
    c.ring.push_back(key);
    return slot;
}

void evict(ProcessCache& c, std::uint64_t keep) {
    const std::uint64_t budget = c.budget.load();
    std::size_t turns = c.ring.size();
    while (c.total > budget && c.ring.size() >= 2 && turns-- > 0) {
        const std::uint64_t k = c.ring.front();
        c.ring.pop_front();
        if (k == keep) {
            c.ring.push_back(k);
            continue;
        }
        auto it = c.map.find(k);
        if (it == c.map.end())
            continue;
        if (it->second->complete)
            c.total -= std::min(c.total, it->second->bytes);
        c.map.erase(it);
    }
}

bool read_nocache() {
    static const bool off = std::getenv("VELMORA_FX_NOCACHE") != nullptr;
    return off;
}

void collect_addresses(const std::vector<doc::Layer>& list,
                       std::unordered_set<const doc::Layer*>& out, int depth) {
    for (const auto& l : list) {
        out.insert(&l);
        if (const auto* kids = l.children(); kids && depth < kMaxHashDepth)
            collect_addresses(*kids, out, depth + 1);
    }
}

SharedPreparedEffects render_stage(const doc::Layer& layer, const Rect& e, const Compositor& comp) {
    PlaneData shape;
    if (!e.is_empty()) {
        const auto s = knockout_shape(layer, e, comp);
        shape.assign(s.begin(), s.end());
    }
    const Rect bounds = effects_paint_bounds(layer, comp);
    const Point ref = layer.effects.reference.value_or(Point{double(bounds.x0), double(bounds.y0)});
    cache().renders.fetch_add(1, std::memory_order_relaxed);
    return render_layer_effects_stage(layer, std::move(shape), e, comp.doc().global_light, ref,
                                      comp.effects_state().patterns());
}

}  // namespace

// ---- Hashing --------------------------------------------------------------------------------

namespace {

void hash_state(const doc::Layer& layer, detail::SipHasher13& h, TileRefs* refs, int depth,
                EffectsRenderState* memo) {
    h.u64(layer.id);
    h.f32(layer.fill_opacity);
    hash_content(layer, h, refs, depth, memo);
    if (layer.mask) {
        fingerprint(layer.mask->surface, h, refs);
        h.u8(layer.mask->enabled ? 1 : 0);
        h.f32(layer.mask->density);
        h.f32(layer.mask->feather);
    }
    if (layer.vector_mask)
        text(h, doc::to_debug_string(*layer.vector_mask));
    text(h, doc::to_debug_string(layer.effects));
    const auto& a = layer.advanced;
    h.u64(static_cast<std::uint64_t>(a.knockout));
    for (bool b : {a.blend_interior, a.blend_clipped, a.transparency_shapes,
                   a.layer_mask_hides_effects, a.vector_mask_hides_effects})
        h.u8(b ? 1 : 0);
    text(h, doc::to_debug_string(layer.blend_if));
    h.u8(0xFE);
}

std::uint64_t hash_at(const doc::Layer& layer, int depth, EffectsRenderState* memo) {
    detail::SipHasher13 h;
    hash_state(layer, h, nullptr, depth, memo);
    return h.finish();
}

}  // namespace

void hash_render_state(const doc::Layer& layer, detail::SipHasher13& h, TileRefs* refs) {
    hash_state(layer, h, refs, 0, nullptr);
}

std::uint64_t layer_render_hash(const doc::Layer& layer) {
    return hash_at(layer, 0, nullptr);
}

// ---- The compositor's own cache -----------------------------------------------------------

EffectsRenderState::EffectsRenderState(const Compositor& comp)
    : comp_(&comp), patterns_(comp.patterns().conversions()) {}

std::uint64_t EffectsRenderState::layer_hash(const doc::Layer& layer, int depth) {
    std::call_once(addresses_built_,
                   [&] { collect_addresses(comp_->doc().layers, addresses_, 0); });
    bool memo = addresses_.contains(&layer);
    if (!memo) {
        std::lock_guard guard(stripped_lock_);
        memo = stripped_copies_.contains(&layer);
    }
    if (!memo)
        return hash_at(layer, depth, this);
    {
        std::lock_guard guard(hash_lock_);
        if (auto it = hashes_.find(&layer); it != hashes_.end())
            return it->second;
    }
    const std::uint64_t h = hash_at(layer, depth, this);
    std::lock_guard guard(hash_lock_);
    hashes_.emplace(&layer, h);
    return h;
}

SharedPreparedEffects EffectsRenderState::find(std::uint64_t key) {
    std::lock_guard guard(cache_lock_);
    auto it = cache_.find(key);
    return it == cache_.end() ? nullptr : it->second.render;
}

SharedPreparedEffects EffectsRenderState::insert(std::uint64_t key, SharedPreparedEffects render,
                                                 bool region_bound) {
    std::lock_guard guard(cache_lock_);
    auto [it, added] = cache_.emplace(key, Entry{std::move(render), region_bound});
    return it->second.render;
}

const doc::Layer& EffectsRenderState::effect_source(const doc::Layer& layer) {
    if (!hides_effects(layer))
        return layer;
    std::lock_guard guard(stripped_lock_);
    auto& copy = stripped_[&layer];
    if (!copy) {
        copy = std::make_unique<doc::Layer>(strip_effect_hiding_masks(layer));
        stripped_copies_.insert(copy.get());
    }
    return *copy;
}

void EffectsRenderState::drop_region_bound() {
    std::lock_guard guard(cache_lock_);
    std::erase_if(cache_, [](const auto& kv) { return kv.second.region_bound; });
}

// ---- Sizes and rectangles -------------------------------------------------------------------

Rect effects_rect(const doc::Layer& layer, const Rect& requested, const Compositor& comp,
                  bool& region_bound) {
    region_bound = false;
    const std::int32_t m = effects_margin(layer);
    const Rect r = effect_source_bounds(layer, comp.canvas());
    Rect e = rect_grow(rect_intersect(r, comp.canvas()), m);
    if (e.is_empty())
        return Rect{};
    if (const auto s = comp.region()) {
        const bool inside = requested.is_empty() || rect_intersect(requested, *s) == requested;
        const auto& a = layer.advanced;
        const bool wants = (!a.transparency_shapes &&
                            (a.knockout != doc::Knockout::none || effects_active(layer))) ||
                           comp.effects_over_budget();
        if (inside && wants && effects_all_plain(layer.effects)) {
            const Rect cut =
                rect_intersect(e, rect_grow(*s, static_cast<std::int32_t>(std::min<std::int64_t>(
                                                    2 * std::int64_t{m}, INT32_MAX))));
            region_bound = !(cut == e);
            e = cut;
        }
    }
    const unsigned __int128 need =
        static_cast<unsigned __int128>(effect_plane_count(layer) + 1) * pixel_count(e);
    if (need > (unsigned __int128){1} << 30 || e.is_empty())
        return Rect{};
    return e;
}

Rect effects_paint_bounds(const doc::Layer& layer, const Compositor& comp) {
    if (const auto b = shape_path_pixel_bounds(layer); b && !b->is_empty())
        return *b;
    return render_bounds(layer, comp.canvas());
}

// ---- Rendering through the caches -----------------------------------------------------------

SharedPreparedEffects render_layer_content(const doc::Layer& layer, const Rect& requested,
                                           const Compositor& comp) {
    bool region_bound = false;
    const Rect e = effects_rect(layer, requested, comp, region_bound);
    if (read_nocache())
        return render_stage(layer, e, comp);
    auto& state = comp.effects_state();
    detail::SipHasher13 kh;
    kh.u64(state.layer_hash(layer));
    for (std::int32_t v : {e.x0, e.y0, e.x1, e.y1})
        kh.i32(v);
    kh.f32(comp.doc().global_light.angle);
    kh.f32(comp.doc().global_light.altitude);
    const std::uint64_t key = kh.finish();
    if (auto hit = state.find(key)) {
        cache().local_hits.fetch_add(1, std::memory_order_relaxed);
        return hit;
    }
    auto& c = cache();
    std::shared_ptr<Slot> slot;
    {
        std::lock_guard guard(c.lock);
        slot = slot_for(c, key);
    }
    SharedPreparedEffects render;
    if (slot->complete.load(std::memory_order_acquire)) {
        render = slot->render;
        c.shared_hits.fetch_add(1, std::memory_order_relaxed);
    } else {
        SharedPreparedEffects mine = render_stage(layer, e, comp);
        bool won = false;
        std::call_once(slot->done, [&] {
            TileRefs refs;
            detail::SipHasher13 walk;
            hash_render_state(layer, walk, &refs);
            slot->bytes = render_bytes(*mine, refs.size());
            slot->refs = std::move(refs);
            slot->render = std::move(mine);
            slot->complete.store(true, std::memory_order_release);
            won = true;
        });
        render = slot->render;
        std::lock_guard guard(c.lock);
        if (won) {
            auto it = c.map.find(key);
            if (it != c.map.end() && it->second == slot)
                c.total = sat_add(c.total, slot->bytes);
        }
        evict(c, key);
    }
    return state.insert(key, std::move(render), region_bound);
}

// ---- Process-wide controls ------------------------------------------------------------------

void set_effect_cache_budget(std::uint64_t bytes) {
    cache().budget.store(std::max<std::uint64_t>(bytes, 1048576));
}

std::uint64_t effect_cache_budget() {
    return cache().budget.load();
}

std::uint64_t purge_effect_cache() {
    auto& c = cache();
    std::lock_guard guard(c.lock);
    const std::uint64_t total = c.total;
    c.map.clear();
    c.ring.clear();
    c.total = 0;
    return total;
}

EffectCacheStats effect_cache_stats() {
    auto& c = cache();
    std::lock_guard guard(c.lock);
    return {c.renders.load(), c.shared_hits.load(), c.local_hits.load(), c.map.size(), c.total};
}

bool effect_cache_disabled() {
    return read_nocache();
}

}  // namespace velmora::compose
