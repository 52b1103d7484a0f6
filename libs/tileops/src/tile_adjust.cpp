// Adjustments over a layer's tiles: the parallel driver inside the content bounds, the ordered
// whole-layer driver, and the mix by the selection.
#include "velmora/tileops/tile_adjust.hpp"

#include <algorithm>

#include "tile_common.hpp"
#include "velmora/color/color.hpp"
#include "velmora/tileops/floating.hpp"

namespace velmora::tileops {

using raster::KeyedTile;
using raster::Surface;
using raster::TileKey;

namespace {

constexpr const char* kLimitText =
    "the adjustment would have to fill too large an area around the pixels the layer holds";

/// Tiles a rect of this size spans wherever it lies on the grid.
std::uint64_t spanned_tiles(const Rect& b) {
    const auto w = static_cast<std::uint64_t>(static_cast<std::int64_t>(b.x1) - b.x0);
    const auto h = static_cast<std::uint64_t>(static_cast<std::int64_t>(b.y1) - b.y0);
    return (((w + 255) >> 8) + 1) * (((h + 255) >> 8) + 1);
}

bool over_limit(std::uint64_t tiles, int bpp) {
    const unsigned __int128 bytes =
        static_cast<unsigned __int128>(tiles) * raster::kTilePixels * static_cast<unsigned>(bpp);
    return bytes > kTileGrowthLimit;
}

Rect intersect(const Rect& a, const Rect& b) {
    const Rect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
                 std::min(a.y1, b.y1)};
    return r.x0 < r.x1 && r.y0 < r.y1 ? r : Rect{0, 0, 0, 0};
}

bool meets(const Rect& a, const Rect& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

/// Writes the adjusted samples of `rect`; a result of the wrong length changes nothing.
void write_adjusted(Surface& s, const Rect& rect, const std::vector<float>& samples) {
    if (rect.x0 < rect.x1 && rect.y0 < rect.y1)
        (void)s.try_write_region(rect, samples);
}

}  // namespace

tl::expected<void, TileOpError> map_layer_tiles_in_area(Surface& surface,
                                                        const TileAdjuster& adjust,
                                                        const Surface* mask) {
    const Rect bounds = surface.content_bounds();
    if (bounds.x0 >= bounds.x1 || bounds.y0 >= bounds.y1)
        return {};
    std::vector<TileKey> stored;
    for (const auto& [key, tile] : surface.tiles())
        if (meets(raster::tile_rect(key), bounds))
            stored.push_back(key);
    const auto def = surface.default_pixel_f32();
    const bool transparent = surface.format().alpha && !def.empty() && def.back() <= 0.0f;
    const std::uint64_t span = spanned_tiles(bounds);
    const std::uint64_t missing = span > stored.size() ? span - stored.size() : 0;
    std::vector<KeyedTile> items;
    if (over_limit(missing, surface.bytes_per_pixel())) {
        if (!transparent)
            return tl::unexpected(TileOpError::message(kLimitText));
        for (TileKey k : stored) {
            auto one = surface.take_tiles_in(raster::tile_rect(k));
            items.insert(items.end(), one.begin(), one.end());
        }
    } else {
        items = surface.take_tiles_in(bounds);
    }
    const PixelFormat format = surface.format();
    detail::StopSlot never;
    detail::for_each_index(items.size(), never, [&](std::size_t i) {
        auto& [key, tile] = items[i];
        Surface temp = Surface::new_transparent(format);
        temp.insert_tile(key, tile);
        const Rect rect = intersect(raster::tile_rect(key), bounds);
        write_adjusted(temp, rect, adjust(temp, rect, mask));
        tile = *temp.tile(key.tx, key.ty);
    });
    for (auto& [key, tile] : items)
        surface.insert_tile(key, std::move(tile));
    return {};
}

namespace {

tl::expected<void, TileOpError> adjust_whole_layer(Surface& surface, const TileAdjuster& adjust) {
    const PixelFormat format = surface.format();
    const Surface def = Surface::new_filled(format, surface.default_pixel_f32());
    const auto new_default = adjust(def, {0, 0, 1, 1}, nullptr);
    Surface out = Surface::new_filled(format, new_default);
    for (const auto& [key, tile] : surface.tiles()) {
        const Rect r = raster::tile_rect(key);
        write_adjusted(out, r, adjust(surface, r, nullptr));
    }
    out.prune_uniform_tiles();
    surface = std::move(out);
    return {};
}

}  // namespace

tl::expected<void, TileOpError> map_adjustment_over_layer(Surface& surface,
                                                          const TileAdjuster& adjust,
                                                          const Surface* mask) {
    if (mask == nullptr)
        return adjust_whole_layer(surface, adjust);
    const Rect b = mask->content_bounds();
    const auto mdef = mask->default_pixel_f32();
    const bool zero_default =
        std::all_of(mdef.begin(), mdef.end(), [](float v) { return v == 0.0f; });
    std::vector<Rect> rects;
    if (zero_default) {
        for (const auto& [key, tile] : mask->tiles()) {
            const Rect r = intersect(raster::tile_rect(key), b);
            if (r.x0 < r.x1)
                rects.push_back(r);
        }
    } else if (b.x0 < b.x1 && b.y0 < b.y1) {
        if (over_limit(spanned_tiles(b), surface.bytes_per_pixel()))
            return tl::unexpected(TileOpError::message(kLimitText));
        for (TileKey k : area_tile_keys(b))
            rects.push_back(intersect(raster::tile_rect(k), b));
    }
    for (const Rect& r : rects)
        write_adjusted(surface, r, adjust(surface, r, mask));
    if (!rects.empty())
        surface.prune_uniform_tiles();
    return {};
}

std::vector<float> adjust_pixel_rows(bool alpha, ColorMode mode, const Rect& rect,
                                     std::span<const std::array<float, 4>> source,
                                     std::span<const std::array<float, 4>> adjusted,
                                     const Surface* mask) {
    const std::int64_t wide = static_cast<std::int64_t>(rect.x1) - rect.x0;
    const auto w = static_cast<std::size_t>(wide > 0 ? wide : 1);
    const int channels = color_channels(mode) + (alpha ? 1 : 0);
    std::vector<float> out;
    out.reserve(source.size() * static_cast<std::size_t>(channels));
    const std::size_t rows = std::min((source.size() + w - 1) / w, (adjusted.size() + w - 1) / w);
    std::vector<float> weights(w, 1.0f);
    for (std::size_t i = 0; i < rows; ++i) {
        if (mask != nullptr) {
            const std::int64_t y = std::clamp<std::int64_t>(
                static_cast<std::int64_t>(rect.y0) + static_cast<std::int64_t>(i), INT32_MIN,
                INT32_MAX);
            mask->sample_channel(static_cast<std::int32_t>(y), rect.x0, 1, 0, weights);
        }
        const std::size_t n = std::min({w, source.size() - i * w, adjusted.size() - i * w});
        for (std::size_t j = 0; j < n; ++j) {
            const auto& o = source[i * w + j];
            const auto& a = adjusted[i * w + j];
            const float t = weights[j];
            std::array<float, 4> mixed{};
            for (int k = 0; k < 4; ++k)
                mixed[k] = o[k] + t * (a[k] - o[k]);
            std::array<float, 5> v{};
            const int count = color::rgb_to_mode_values(alpha, mode, mixed, v);
            out.insert(out.end(), v.begin(), v.begin() + count);
        }
    }
    return out;
}

}  // namespace velmora::tileops
