// Compositing a CMYK document in CMYK itself, so that inks never pass through RGB: the test of
// which layer trees allow it, the tile renderer that walks the tree over buffers of five floats
// (cyan, magenta, yellow, black as ink amounts, then straight alpha), and the per-pixel blends,
// which work on brightness (1 - ink) through the RGB blend formulas.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/color/cmyk.hpp"
#include "velmora/color/tone_table.hpp"

namespace velmora::doc {
struct Layer;
struct Adjustment;
}  // namespace velmora::doc
namespace velmora::compose {
class Compositor;
}

namespace velmora::render {

using Cmyka = std::array<float, 5>;

/// Pixels of five floats row-major over `rect`, created zeroed (transparent, no ink). Storage of
/// tile-sized buffers is reused through a small per-thread pool, so tiles do not fault in fresh
/// pages for every layer.
struct CmykBuffer {
    std::vector<Cmyka> pixels;
    Rect rect;

    static CmykBuffer zeroed(const Rect& rect);
    CmykBuffer() = default;
    CmykBuffer(std::vector<Cmyka> p, const Rect& r) : pixels(std::move(p)), rect(r) {}
    CmykBuffer(const CmykBuffer& o);
    CmykBuffer& operator=(const CmykBuffer& o);
    CmykBuffer(CmykBuffer&&) noexcept = default;
    CmykBuffer& operator=(CmykBuffer&&) noexcept = default;
    ~CmykBuffer();
};

/// Deepest nesting the walks enter.
inline constexpr std::size_t kMaxCmykDepth = 64;

/// True when the list (bottom first) can be composited natively: raster layers with Cmyk
/// surfaces, fills other than uncached patterns, Levels and Curves in Cmyk space, Invert and
/// Posterize adjustments, groups without artboards, no enabled style items, knockout, excluded
/// channels or blend-if limits, modes that do not mix channels.
bool layers_qualify_for_native_cmyk(std::span<const doc::Layer> layers, std::size_t depth = 0);

/// The composite of the compositor's document over `rect` in inks, with `cmyk` installed on the
/// calling thread and the render flags off for the call.
CmykBuffer render_cmyk_tile(const compose::Compositor& comp, const Rect& rect,
                            const color::SharedCmykConversion& cmyk);

/// The mode's inks of `src` over `dst`: C, M, Y blended as one RGB triple of brightness values,
/// K as a gray triple; a channel whose result equals either input's brightness keeps that ink.
std::array<float, 4> blend_color_values(BlendMode mode, const std::array<float, 4>& dst,
                                        const std::array<float, 4>& src);
/// Source over backdrop with the source alpha scaled by `amount`; `gamma` other than 1 mixes
/// the inks in gamma space (text layers).
Cmyka blend_cmyk_pixel(BlendMode mode, const Cmyka& dst, const Cmyka& src, float amount,
                       float gamma);
/// Fill opacity of the eight special modes; any other case is `blend_cmyk_pixel`.
Cmyka blend_cmyk_pixel_fill(BlendMode mode, const Cmyka& dst, const Cmyka& src, float opacity,
                            float fill, float gamma);
/// Dissolve threshold at canvas pixel (x, y), in [0, 1).
float cmyk_dissolve_noise(std::int32_t x, std::int32_t y);
/// Invert and Posterize on the inks of pixels with alpha > 0; other kinds change nothing.
void apply_adjustment_cmyk(const doc::Adjustment& adj, CmykBuffer& buf);
/// The same, with Levels and Curves acting on brightness (1 - ink) through their four tables for
/// `sample` (`tables` when given, else built for the call); an empty table leaves its ink alone.
void apply_adjustment_cmyk(const doc::Adjustment& adj, CmykBuffer& buf, SampleFormat sample,
                           const color::ToneTables* tables = nullptr);

}  // namespace velmora::render
