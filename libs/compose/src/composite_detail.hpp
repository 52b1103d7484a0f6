// Helpers shared by the compositing files.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "velmora/compose/composite.hpp"
#include "velmora/compose/rgba_image.hpp"

namespace velmora::doc {
struct Adjustment;
}

namespace velmora::compose::detail {

/// The plain roads of a layer without active effects: the clipped-shape road, copying into an
/// empty accumulator, row streaming, or a content image.
void composite_plain(const doc::Layer& base, LayerRun run, RgbaImage& acc, const Compositor& comp);

/// The layer, without clipped members, would take the row-streaming road in any accumulator
/// (the copy road is ruled out by its own settings): such neighbours can be streamed together.
bool streams_rows(const doc::Layer& layer, const Compositor& comp);
/// Streams the rows of several such layers, bottom first: each accumulator row passes through
/// every layer while it is in cache. Gives exactly the pixels of compositing them one by one.
void stream_layers(std::span<const doc::Layer* const> layers, RgbaImage& acc,
                   const Compositor& comp);

/// Applies an adjustment layer's adjustment to an image in place, for the compositor's depth,
/// mode and tone gamma, with its prepared Levels and Curves tables.
void adjustment_pixel_kernel(const Compositor& comp, const doc::Adjustment& adj, RgbaImage& image);

/// The run holds a visible layer.
bool any_visible(LayerRun run);

/// In place: acc = mix_premultiplied(acc, backdrop, min(s, 1)) where the shape value s > 0.
void knock_out(RgbaImage& acc, const RgbaImage& backdrop, const std::vector<float>& shape,
               const RgbaImage* limit_alpha);
/// Gives back 1 - opacity of what a knockout removed: pre is before, knocked after the knockout.
void give_back(RgbaImage& acc, const RgbaImage& pre, const RgbaImage& knocked,
               const std::vector<float>& shape, float opacity);
/// c = before.c + w_c (acc.c - before.c) for red, green and blue.
void restore_excluded(RgbaImage& acc, const RgbaImage& before, const std::array<float, 3>& w);

}  // namespace velmora::compose::detail

namespace velmora::raster {
class Surface;
class Tile;
using SharedTile = std::shared_ptr<Tile>;
}  // namespace velmora::raster

namespace velmora::compose::detail {

/// The surface that holds a layer's content pixels: the raster surface or the cached render of
/// text, shape and smart content; null for other kinds or without a cached render.
const raster::Surface* pixel_surface(const doc::Layer& layer);

/// v / 255 and v / 65535 as float, computed as a double product: the quotients of these odd
/// divisors never lie close enough to a float rounding midpoint for the product's error to show,
/// so the result is the float division's for every value (the tests check all of them), and
/// the row loops need no divide.
inline float unit_from_u8(std::uint8_t v) {
    return static_cast<float>(static_cast<double>(v) * (1.0 / 255.0));
}
inline float unit_from_u16(std::uint16_t v) {
    return static_cast<float>(static_cast<double>(v) * (1.0 / 65535.0));
}

/// The stored tiles of one surface met along one tile row, each looked up once: row streaming
/// reads all rows of an accumulator from the same few tiles.
class TileRow {
public:
    const raster::SharedTile* at(const raster::Surface& surface, std::int32_t tx, std::int32_t ty);

private:
    const raster::Surface* surface_ = nullptr;
    std::int32_t ty_ = 0;
    std::vector<std::pair<std::int32_t, const raster::SharedTile*>> tiles_;
};

/// read_row_rgba with the row's tiles looked up through `tiles`.
void read_row_rgba(const raster::Surface& surface, std::int32_t x0, std::int32_t y,
                   std::span<Rgba> out, TileRow& tiles);

/// A layer's mask coverage taken one row at a time, so that no full-rectangle list is built for
/// pixel masks or cached feathered coverage: the cached coverage, else the enabled pixel mask
/// (density applied) times the vector mask's coverage (the one part built over the whole
/// rectangle). Row by row it gives exactly the values of `mask_coverage`.
struct RowCoverage {
    std::shared_ptr<const raster::Surface> cached;
    const raster::Surface* mask = nullptr;
    float density = 1.0f;
    std::optional<std::vector<float>> vector;
    bool any() const { return cached || mask || vector; }
};
RowCoverage row_coverage(const doc::Layer& layer, const Rect& rect, const Compositor& comp);
/// The coverage of row r of `rect` (rect.width() values, in `buffer` or in the vector list);
/// null when the layer has no coverage there.
const float* coverage_row(const RowCoverage& cov, const Rect& rect, std::size_t r,
                          std::vector<float>& buffer, TileRow& tiles);

/// A group's frame stroke over `rect`, quantised to the document's depth; none without one.
std::optional<RgbaImage> frame_stroke_image(const doc::Layer& layer, const Rect& rect,
                                            const Compositor& comp);

}  // namespace velmora::compose::detail

namespace velmora::compose {

/// A stroked shape layer's fill image, stroke image and mask coverage over `rect`.
struct ShapeParts {
    RgbaImage fill;
    RgbaImage stroke;
    std::optional<std::vector<float>> coverage;
};
/// The fill and the stroke of a shape layer with a stroke, rendered apart (transparent where
/// nothing is painted), with the layer's mask coverage; none for every other layer and when
/// the shape renders nothing.
std::optional<ShapeParts> render_shape_parts(const doc::Layer& layer, const Rect& rect,
                                             const Compositor& comp);

}  // namespace velmora::compose
