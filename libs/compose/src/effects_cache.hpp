// The effects stage of a layer and its two caches: one per render (the compositor's own, some
// entries bound to the region under way) and one for the process, bounded by the effect cache
// budget. Both are keyed by the layer's render hash, the effects rectangle and the global light.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "velmora/compose/composite.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/compose/effects.hpp"
#include "velmora/compose/prerender.hpp"

namespace velmora::raster {
class Tile;
}

namespace velmora::compose {

namespace detail {
class SipHasher13;
}

/// Weak references to the tiles whose identities entered a render hash.
using TileRefs = std::vector<std::weak_ptr<raster::Tile>>;

class EffectsRenderState {
public:
    explicit EffectsRenderState(const Compositor& comp);

    const EffectPatterns& patterns() const { return patterns_; }
    /// The layer's render hash, memoised for the document's own layers and the stripped copies;
    /// `depth` is the layer's nesting depth.
    std::uint64_t layer_hash(const doc::Layer& layer, int depth = 0);
    /// A render of this compositor, or null.
    SharedPreparedEffects find(std::uint64_t key);
    /// Keeps the render unless another band stored one first; returns the one kept.
    SharedPreparedEffects insert(std::uint64_t key, SharedPreparedEffects render,
                                 bool region_bound);
    /// Drops the entries bound to the region.
    void drop_region_bound();
    /// The layer to render content and effects from: the layer itself, or its copy without the
    /// masks that hide effects, made once per render.
    const doc::Layer& effect_source(const doc::Layer& layer);

private:
    struct Entry {
        SharedPreparedEffects render;
        bool region_bound = false;
    };
    const Compositor* comp_;
    EffectPatterns patterns_;
    std::mutex cache_lock_;
    std::unordered_map<std::uint64_t, Entry> cache_;
    std::once_flag addresses_built_;
    std::unordered_set<const doc::Layer*> addresses_;
    std::mutex hash_lock_;
    std::unordered_map<const doc::Layer*, std::uint64_t> hashes_;
    std::mutex stripped_lock_;
    std::unordered_map<const doc::Layer*, std::unique_ptr<doc::Layer>> stripped_;
    std::unordered_set<const doc::Layer*> stripped_copies_;
};

/// Writes what identifies the layer's rendering, tiles by identity; with `refs`, every tile
/// below the layer is recorded there too (the bytes written then differ).
void hash_render_state(const doc::Layer& layer, detail::SipHasher13& h, TileRefs* refs);
/// SipHash-1-3 (keys zero) of `hash_render_state`.
std::uint64_t layer_render_hash(const doc::Layer& layer);

/// The rectangle the layer's effects stage covers for a requested rect; `region_bound` tells
/// whether the render region cut it.
Rect effects_rect(const doc::Layer& layer, const Rect& requested, const Compositor& comp,
                  bool& region_bound);
/// The paint bounds of the effects: a shape's path pixel bounds, else the render bounds.
Rect effects_paint_bounds(const doc::Layer& layer, const Compositor& comp);

/// The layer's effects-stage render for `requested`, from the caches when they hold it.
SharedPreparedEffects render_layer_content(const doc::Layer& layer, const Rect& requested,
                                           const Compositor& comp);

// prerender_region_effects: see velmora/compose/prerender.hpp.

/// The effects road: the layer's content with its clipped run, its effects and the masks that
/// hide effects, into the accumulator.
void composite_with_layer_effects(const doc::Layer& base, LayerRun run, RgbaImage& acc,
                                  const Compositor& comp);
/// A clipped member with active effects drawn over the base image (colours only); true when
/// the member was handled.
bool draw_clipped_member_effects(const doc::Layer& member, RgbaImage& image,
                                 const Compositor& comp);

/// The layer has enabled effects and an enabled mask that hides them.
bool hides_effects(const doc::Layer& layer);
/// Coverage of the masks that hide effects, applied to content and effects together.
std::optional<std::vector<float>> effect_hiding_mask_coverage(const doc::Layer& layer,
                                                              const Rect& rect,
                                                              const Compositor& comp);

}  // namespace velmora::compose
