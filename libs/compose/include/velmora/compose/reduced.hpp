// Reduced-resolution rendering: the composite of a document, or of a window of it, at a size
// smaller than the canvas, each output pixel the alpha-weighted average of its box of canvas
// pixels, rendered band by band so memory stays bounded; thumbnails with a longest-side limit;
// and the pre-reduction that thumbnails of very large documents render from.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/compose/rgba_image.hpp"

namespace velmora::doc {
struct Doc;
struct Layer;
}  // namespace velmora::doc
namespace velmora::raster {
class Surface;
}

namespace velmora::compose {

// ---- Pre-reduction ------------------------------------------------------------------------

/// Largest factor a surface reduction uses; larger factors act as this.
inline constexpr std::uint32_t kMaxReductionFactor = 1048576;
/// Documents above this many pixels render their thumbnails from a reduced copy.
inline constexpr std::uint64_t kPrereductionPixels = 16777216;

/// The visible layers depth first, a group before its children; an invisible group's children
/// are not visited.
std::vector<const doc::Layer*> collect_visible_layers(const doc::Doc& doc);

/// False when a visible layer has an active layer effect or an enabled vector mask with knots.
bool supports_prereduction(const doc::Doc& doc);

/// Every f x f block's top-left pixel, f limited to 1048576; factor 0 or 1 gives a plain copy.
/// Only the content bounds are read; the default pixel is kept; source tiles are never written.
raster::Surface reduced_surface_copy(const raster::Surface& surface, std::uint32_t factor);

/// Reduces a layer of a copied document in place: its masks, fill cache and pixels, artboard
/// rects (rounded up), cached renders and smart-object placement; groups recursively.
void reduce_layer(doc::Layer& layer, std::uint32_t factor);

/// A copy of the document (tiles shared) whose sides are ceil(side / factor), with every layer,
/// channel, selection and quick mask reduced. Factor 0 or 1: an unchanged copy.
doc::Doc reduced_doc_copy(const doc::Doc& doc, std::uint32_t factor);

// ---- Reduced rendering --------------------------------------------------------------------

/// The composite of `src` averaged down to at most `width` x `height` (never larger than the
/// source). Without a clip the result's rect is (0, 0, M, O) in output pixels; with a clip (in
/// canvas coordinates) only the output pixels whose boxes meet it are produced, and a clip
/// outside the source gives no pixels and rect (0, 0, 0, 0). An empty source gives a
/// transparent M x O image (no pixels with a clip). Fully transparent boxes give all zero.
RgbaImage render_reduced(const doc::Doc& doc, const Rect& src, std::uint32_t width,
                         std::uint32_t height, std::optional<Rect> clip = std::nullopt);

/// The whole canvas reduced so that its longest side is at most `max_side` (never enlarged);
/// rect (0, 0, width, height). Documents above 16777216 pixels that allow it are pre-reduced
/// by an integer factor of at least 2 first. A 0 x 0 document gives a transparent 1 x 1 image.
RgbaImage render_thumbnail(const doc::Doc& doc, std::uint32_t max_side);

/// An 8-bit thumbnail: R, G, B, A bytes per pixel (straight alpha), rows top to bottom.
struct ThumbnailRgba8 {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;
};
ThumbnailRgba8 render_thumbnail_rgba8(const doc::Doc& doc, std::uint32_t max_side);

// ---- Box maps (exposed for tests) ---------------------------------------------------------

/// First source column of output column j when `src` columns go to `out` columns.
std::int64_t box_start(std::int64_t j, std::int64_t src, std::int64_t out);
/// One past the last source column of output column j (at least one column per box).
std::int64_t box_end(std::int64_t j, std::int64_t src, std::int64_t out);

/// What the last `render_reduced` on this thread did (for tests): cells composited at full
/// size, 1 x 1 renders of uniform cells, and whether the sparse path ran.
struct ReducedRenderStats {
    std::uint64_t full_cells = 0;
    std::uint64_t uniform_renders = 0;
    bool sparse = false;
    bool prereduced = false;
};
ReducedRenderStats last_reduced_render_stats();

}  // namespace velmora::compose
