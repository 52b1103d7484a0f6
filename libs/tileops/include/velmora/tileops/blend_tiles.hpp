// Blending a fill source into layer tiles with a blend mode, opacity, selection and
// preserve-transparency (fill, stroke, history fill and paste), and the paint bucket's kernel
// that blends its colour or pattern into the filled pieces of a layer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <tl/expected.hpp>

#include "velmora/base/types.hpp"
#include "velmora/raster/surface.hpp"
#include "velmora/tileops/floating.hpp"
#include "velmora/tileops/tile_error.hpp"

namespace velmora::tileops {

using Rgba = std::array<float, 4>;

/// What a fill paints: one colour, one colour with its exact CMYK inks (alpha 1 or above), or
/// one RGBA quadruple per pixel of `rect`, row by row.
struct FillSource {
    enum class Kind : std::uint8_t { Color, ColorWithCmyk, Pixels };
    Kind kind = Kind::Color;
    Rgba color{0, 0, 0, 1};
    std::array<float, 4> cmyk{};
    Rect rect;
    std::span<const Rgba> pixels;
};

/// The source's values in the target mode (then its alpha when the target has alpha) when it is
/// one uniform colour (`Color` with alpha 1 or above, `ColorWithCmyk`); 0 values otherwise.
int fill_source_values(bool alpha, ColorMode mode, const FillSource& fill, std::span<float, 8> out);

struct BlendParams {
    float opacity = 1.0f;
    BlendMode mode = BlendMode::Normal;
    bool preserve_transparency = false;
    /// Coverage 1 puts the source pixel back as it is, transparent ones included.
    bool history_replace = false;
};

struct TileBlendInput {
    Rect area;
    const raster::Surface* selection = nullptr;
    /// A whole tile of the fill colour, given only for an opaque uniform Normal fill at opacity
    /// 1 or more that does not preserve the alpha of a target with alpha.
    raster::SharedTile uniform_tile;
    BlendParams params;
    PixelFormat target;
    FillSource fill;
};

/// The uniform tile `TileBlendInput::uniform_tile` should hold for this fill, or null.
raster::SharedTile make_uniform_fill_tile(const PixelFormat& target, const FillSource& fill,
                                          const BlendParams& params);

/// Blends every item (a tile taken out of the surface, or a default tile where it had none) and
/// returns one (key, tile) per item in item order, to be put back into the surface. A tile held
/// only by its item is changed in place; a shared one is copied. Out of memory: "not enough
/// memory while blending a pixel tile (…); the document was not changed".
tl::expected<KeyedTileList, TileOpError> par_blend_stroke_tiles(const TileBlendInput& input,
                                                                KeyedTileList items);

/// The paint bucket's inputs: coverage bytes over `coverage_rect`, opacity, selection, target,
/// mode (a `BlendMode` index, or `kBucketClear`), preserve-transparency and the exact inks.
inline constexpr std::uint8_t kBucketClear = 255;
struct BucketFillInput {
    std::span<const std::uint8_t> coverage;
    Rect coverage_rect;
    float opacity = 1.0f;
    const raster::Surface* selection = nullptr;
    const raster::Surface* target = nullptr;
    std::uint8_t mode = 0;
    bool preserve_transparency = false;
    std::optional<std::array<float, 4>> exact_cmyk;
};

/// One painted piece: its rectangle and its new samples (values per pixel x width x height).
struct BucketPiece {
    Rect rect;
    std::vector<float> samples;
};

/// The pattern form: pixel (x, y) takes entry (y - y0) * width + (x - x0) of `image` over
/// `image_rect`. Pieces where nothing is painted give no entry; the rest come in piece order.
std::vector<BucketPiece> par_bucket_fill_tiles(const BucketFillInput& input,
                                               std::span<const Rect> pieces,
                                               std::span<const Rgba> image, const Rect& image_rect);
/// The colour form: every pixel takes `color`.
std::vector<BucketPiece> par_bucket_fill_color_tiles(const BucketFillInput& input,
                                                     std::span<const Rect> pieces,
                                                     const Rgba& color);

/// The pieces of `bounds` cut along the 256-pixel tile grid, rows top to bottom.
std::vector<Rect> bucket_pieces(const Rect& bounds);

}  // namespace velmora::tileops
