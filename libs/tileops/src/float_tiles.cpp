// Floating a selection: per tile, nothing, the source's tile shared, or a new tile of the
// selected pixels with their alpha limited by the selection.
#include <algorithm>
#include <array>
#include <cstring>

#include "tile_common.hpp"
#include "velmora/color/pixel.hpp"
#include "velmora/tileops/floating.hpp"

namespace velmora::tileops {

using raster::SharedTile;
using raster::Surface;
using raster::Tile;
using raster::TileKey;

namespace {

constexpr std::string_view kFloatText = "floating selection";

/// A surface's bytes at one key: the stored tile, or the default pixel read at every position.
struct PixelView {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t stride = 0;
    const std::uint8_t* at(std::size_t index, std::size_t pixel_size) const {
        const std::size_t off = index * stride;
        return off + pixel_size <= size ? data + off : nullptr;
    }
};

PixelView view_of(const Surface& s, TileKey key) {
    if (const SharedTile* t = s.tile(key.tx, key.ty))
        return {(*t)->data(), (*t)->size(), static_cast<std::size_t>(s.bytes_per_pixel())};
    return {s.default_pixel().data(), s.default_pixel().size(), 0};
}

struct FloatKernel {
    const FloatTilesInput& in;
    int colour;       // colour channels of the floating format
    int bps_float;    // bytes per sample of the floating format
    std::size_t fpx;  // floating pixel size
    std::size_t spx;  // source pixel size

    /// Writes the floated pixel for selection value `s` into `d`; false when it is skipped.
    bool pixel(const std::uint8_t* src, float s, std::uint8_t* d) const {
        std::array<float, 8> v{};
        const SampleFormat sf = in.source->format().sample;
        const int bps = bytes_per_sample(sf);
        const int alpha_index = colour;
        if (in.direct && s >= 1.0f) {
            if (detail::all_zero({src, spx}))
                return false;
            std::memcpy(d, src, fpx);
            return true;
        }
        for (int k = 0; k < colour; ++k)
            v[static_cast<std::size_t>(k)] = detail::load_sample(src + k * bps, sf);
        float& a = v[static_cast<std::size_t>(alpha_index)];
        a = in.direct ? std::min(detail::load_sample(src + alpha_index * bps, sf), s) : s;
        if (!(a > 0.0f))
            return false;
        color::encode_pixel(in.floating_format,
                            std::span<const float>(v.data(), static_cast<std::size_t>(colour + 1)),
                            std::span<std::uint8_t>(d, fpx));
        return !detail::all_zero({d, fpx});
    }

    tl::expected<SharedTile, TileOpError> tile(TileKey key) const {
        const detail::LocalRect r = detail::clip_to_tile(key, in.area);
        const detail::MaskView sel = detail::MaskView::of(*in.selection, key);
        if (detail::tile_region_is_transparent(sel, r))
            return nullptr;
        const SharedTile* src_tile = in.source->tile(key.tx, key.ty);
        if (in.direct && src_tile == nullptr && in.source_default_zero)
            return nullptr;
        if (in.direct && src_tile != nullptr && r.whole() && detail::tile_region_is_opaque(sel, r))
            return *src_tile;
        const std::array<std::uint8_t, 32> zero{};
        auto buf = detail::try_tile_filled(in.floating_format, {zero.data(), fpx});
        if (!buf)
            return tl::unexpected(detail::memory_while(kFloatText, buf.error()));
        Tile& t = **buf;
        const PixelView src = view_of(*in.source, key);
        bool content = false;
        for (std::int32_t y = r.y0; y < r.y1; ++y)
            for (std::int32_t x = r.x0; x < r.x1; ++x) {
                const std::size_t i =
                    static_cast<std::size_t>(y) * 256 + static_cast<std::size_t>(x);
                const auto s = sel.at(i);
                if (!s || !(*s > 0.0f))
                    continue;
                const std::uint8_t* sp = src.at(i, spx);
                if (sp == nullptr || (i + 1) * fpx > t.size())
                    continue;
                content |= pixel(sp, *s, t.data() + i * fpx);
            }
        if (!content)
            return nullptr;
        return SharedTile(std::move(*buf));
    }
};

}  // namespace

FloatTilesInput make_float_tiles_input(const Rect& area, const Surface& selection,
                                       const Surface& source) {
    FloatTilesInput in;
    in.area = area;
    in.selection = &selection;
    in.source = &source;
    const PixelFormat sf = source.format();
    in.floating_format = PixelFormat{sf.mode, sf.sample, true};
    in.direct = sf.alpha;
    in.source_default_zero = in.direct && detail::all_zero(source.default_pixel());
    return in;
}

std::vector<TileKey> area_tile_keys(const Rect& area) {
    auto keys = detail::try_tile_key_list(area, "listing tiles");
    return keys ? std::move(*keys) : std::vector<TileKey>{};
}

Surface surface_from_tiles(const PixelFormat& format, const KeyedTileList& tiles) {
    Surface s = Surface::new_transparent(format);
    for (const auto& [key, tile] : tiles)
        if (tile)
            s.insert_tile(key, tile);
    return s;
}

tl::expected<KeyedTileList, TileOpError> par_float_selection_tiles(const FloatTilesInput& in,
                                                                   std::span<const TileKey> keys) {
    const int colour = color_channels(in.floating_format.mode);
    const FloatKernel k{in, colour, bytes_per_sample(in.floating_format.sample),
                        static_cast<std::size_t>(in.floating_format.bytes_per_pixel()),
                        static_cast<std::size_t>(in.source->bytes_per_pixel())};
    if (k.fpx > 32 || k.spx > 32)
        return KeyedTileList{};
    KeyedTileList out(keys.size());
    detail::StopSlot slot;
    detail::for_each_index(keys.size(), slot, [&](std::size_t i) {
        auto t = k.tile(keys[i]);
        if (!t)
            slot.fail(std::move(t.error()));
        else
            out[i] = {keys[i], std::move(*t)};
    });
    if (auto e = slot.take())
        return tl::unexpected(std::move(*e));
    return out;
}

}  // namespace velmora::tileops
