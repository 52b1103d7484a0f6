// Layer effects rendering: bevel and emboss shading, the planes of shadows, glows and satin,
// and the two-stage pipeline the compositor calls for a layer whose style is active. The stage
// (`render_layer_effects_stage`) prepares everything that depends only on the layer's effects,
// its effect shape, the region and the global light; the composite (`render_layer_effects`)
// paints those planes and merges them with the layer's pixels into the backdrop.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/compose/effects_paint.hpp"
#include "velmora/compose/effects_planes.hpp"
#include "velmora/compose/rgba_image.hpp"

namespace velmora::doc {
struct Bevel;
struct Effect;
struct GlobalLight;
struct Glow;
struct Layer;
struct Satin;
struct Shadow;
}  // namespace velmora::doc

namespace velmora::compose {

// ---- Bevel and emboss ----------------------------------------------------------------------

/// Where a bevel paints: inside the shape, outside it, or both (embosses).
enum class BevelRegion : std::uint8_t { Inside = 0, Outside = 1, Both = 2 };

struct ShadePlanes {
    EffectMask highlight;
    EffectMask shadow;
};

struct BevelPlanes {
    ShadePlanes planes;
    BevelRegion region = BevelRegion::Inside;
};

/// Highlight and shadow planes of a bevel over the shape (whose first pixel lies at document
/// (x0, y0)), lit by the record's light or the global light. `reference` anchors a linked
/// texture; a texture whose pattern is missing is skipped.
BevelPlanes render_bevel(const doc::Bevel& bevel, const EffectMask& shape, std::int32_t x0,
                         std::int32_t y0, const doc::GlobalLight& light, Point reference,
                         const EffectPatterns& patterns);

/// Lights a height field: light direction `l`, `flat` = the lighting of a level surface,
/// optional gloss table, heights scaled by `scale`. The outer pass covers only pixels outside
/// the full shape where the relief (or, with `neighbour_test`, a neighbour's) is raised.
ShadePlanes shade_bevel(const EffectMask& heights, const EffectMask& shape,
                        const std::array<float, 3>& l, float flat, const Lut* gloss,
                        bool neighbour_test, float scale, bool outer_pass);

/// (1 - min(alpha, 1)) x outer + inner where the shape is covered.
EffectMask merge_emboss_planes(const EffectMask& shape, EffectMask inner, EffectMask outer);

// ---- Per-effect planes ---------------------------------------------------------------------

/// Whole-pixel offset of an effect lit from `angle` degrees at `distance`: away from the light,
/// y down (angle 120 moves right and down).
std::array<float, 2> light_offset(float angle, float distance);

EffectMask render_shadow_plane(const EffectMask& shape, const doc::Shadow& shadow,
                               float global_angle, bool inner, std::int32_t x0, std::int32_t y0);
EffectMask render_glow_plane(const EffectMask& shape, const doc::Glow& glow, bool inner,
                             std::int32_t x0, std::int32_t y0);
EffectMask render_satin_plane(const EffectMask& shape, const doc::Satin& satin);
/// Multiplies each positive sample by 1 + noise (2u - 1), u the dissolve threshold of its
/// document pixel, clamped to 0..1; noise that is not above 0 (or not finite) does nothing.
void apply_effect_noise(EffectMask& plane, float noise, std::int32_t x0, std::int32_t y0);

/// One plane list per enabled effect, in order: none for strokes and overlays, one for shadows,
/// glows and satin, highlight and shadow for bevels (whose region byte goes into
/// `bevel_regions` at the effect's index; the list must hold one byte per effect).
std::vector<std::vector<EffectMask>> render_effect_planes(
    std::span<const doc::Effect* const> enabled, const EffectMask& shape, std::int32_t x0,
    std::int32_t y0, const doc::GlobalLight& light, Point reference, const EffectPatterns& patterns,
    std::vector<std::uint8_t>& bevel_regions);

// ---- Pipeline ------------------------------------------------------------------------------

/// Gradient box of the gradient strokes of one outward reach (0 for inside strokes).
struct StrokeBox {
    float reach = 0.0f;
    Rect box;
};

/// Everything the composite needs that depends only on the layer's effects, its effect shape,
/// the region and the global light. Immutable once made and shared between threads.
struct PreparedEffects {
    EffectMask shape;
    std::vector<std::vector<EffectMask>> planes;
    std::vector<std::uint8_t> bevel_regions;
    std::vector<StrokeBox> stroke_boxes;
    std::optional<PlaneData> inner_field;
    std::optional<PlaneData> outer_chamfer;
    std::optional<PlaneData> outer_exact;
    std::optional<PlaneData> norm_outer_chamfer;
    std::optional<PlaneData> norm_outer_exact;
    Rect region;
    bool path_shape = false;
};
using SharedPreparedEffects = std::shared_ptr<const PreparedEffects>;

/// The effects stage. `shape` holds the layer's effect shape over `region` (width x height
/// values, row-major); `reference` is the layer style's reference point, or the top-left corner
/// of the layer's render bounds when the style has none. Never fails.
SharedPreparedEffects render_layer_effects_stage(const doc::Layer& layer, PlaneData shape,
                                                 const Rect& region, const doc::GlobalLight& light,
                                                 Point reference, const EffectPatterns& patterns);

/// The separately rendered stroke of a shape layer and the layer's mask coverage (none when it
/// has neither a layer mask nor a vector mask), over the content image's rectangle.
struct ShapeStrokeOverlay {
    RgbaImage stroke;
    std::optional<std::vector<float>> factor;
};

/// The effects composite: paints the prepared planes, merges them with the layer's own pixels
/// (`content`, whose rectangle is the composite region) with fill opacity, blend mode and
/// opacity, and writes the result into `backdrop` in place. `render_bounds` is the gradient
/// box of overlays, glows and unboxed strokes, and its corner the default reference point.
void render_layer_effects(const doc::Layer& layer, const RgbaImage& content, RgbaImage& backdrop,
                          const PreparedEffects& prepared, const Rect& render_bounds,
                          const EffectPatterns& patterns,
                          const ShapeStrokeOverlay* overlay = nullptr);

/// The plane prepared over `from` read over `to`; samples outside `from` take `fill`.
PlaneData crop_plane_to_region(std::span<const float> plane, const Rect& from, const Rect& to,
                               float fill);
/// min(v / c, 1) where c is covered, else 0; as long as the shorter input.
PlaneData divide_by_coverage(std::span<const float> plane, std::span<const float> cover);
/// The layer's content is blended onto what lies below before its interior effects paint.
bool needs_early_content_blend(const doc::Layer& layer);
/// The shape layer's effect shape comes straight from its path.
bool path_shape_test(const doc::Layer& layer);

}  // namespace velmora::compose
