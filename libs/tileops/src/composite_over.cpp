// Straight-alpha source-over of moved pixels onto a layer, tile by tile: opaque source tiles are
// shared, transparent ones skipped, the rest composited into a copy of the destination tile.
#include <algorithm>
#include <array>
#include <cstring>

#include "tile_common.hpp"
#include "velmora/color/pixel.hpp"
#include "velmora/tileops/floating.hpp"

namespace velmora::tileops {

using raster::KeyedTile;
using raster::SharedTile;
using raster::Surface;
using raster::Tile;
using raster::TileKey;

namespace {

struct OverKernel {
    const CompositeOverInput& in;
    std::size_t px;     // pixel size
    std::size_t a_off;  // byte offset of the alpha sample
    int values;         // values per pixel
    SampleFormat sample;

    bool full(const std::uint8_t* p) const {
        switch (sample) {
            case SampleFormat::U8:
                return p[a_off] == 255;
            case SampleFormat::U16:
                return p[a_off] == 0xFF && p[a_off + 1] == 0xFF;
            case SampleFormat::F32:
                return detail::load_sample(p + a_off, sample) == 1.0f;
        }
        return false;
    }
    bool zero(const std::uint8_t* p) const {
        if (sample == SampleFormat::F32)
            return detail::load_sample(p + a_off, sample) <= 0.0f;
        return detail::all_zero({p + a_off, static_cast<std::size_t>(bytes_per_sample(sample))});
    }

    void blend(const std::uint8_t* s, std::uint8_t* d) const {
        std::array<float, 8> sv{}, dv{};
        const int bps = bytes_per_sample(sample);
        for (int k = 0; k < values; ++k) {
            sv[static_cast<std::size_t>(k)] = detail::load_sample(s + k * bps, sample);
            dv[static_cast<std::size_t>(k)] = detail::load_sample(d + k * bps, sample);
        }
        const auto ai = static_cast<std::size_t>(values - 1);
        const float as = sv[ai], ad = dv[ai];
        const float ao = ad * (1.0f - as) + as;
        if (ai > 0 && ao > 0.0f)
            for (std::size_t k = 0; k < ai; ++k)
                dv[k] = (dv[k] * ad * (1.0f - as) + sv[k] * as) / ao;
        dv[ai] = ao;
        color::encode_pixel(in.format, std::span<const float>(dv.data(), ai + 1),
                            std::span<std::uint8_t>(d, px));
    }

    std::optional<KeyedTile> item(const KeyedTile& it) const {
        const Tile& src = *it.second;
        const std::size_t n = src.size() / px;
        bool all_full = true, all_zero = true, dirty_zero = false;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* p = src.data() + i * px;
            const bool f = full(p), z = !f && zero(p);
            all_full &= f;
            all_zero &= z;
            dirty_zero |= z && !detail::all_zero({p, px});
        }
        if (all_full)
            return it;
        if (all_zero)
            return std::nullopt;
        const SharedTile* dst = in.destination->tile(it.first.tx, it.first.ty);
        if (dst == nullptr && in.destination_default_zero && !dirty_zero)
            return it;
        auto buf = dst ? detail::try_tile_copy((*dst)->bytes())
                       : detail::try_tile_filled(in.format, in.destination->default_pixel());
        if (!buf)
            return std::nullopt;
        Tile& out = **buf;
        const std::size_t m = std::min(n, out.size() / px);
        for (std::size_t i = 0; i < m; ++i) {
            const std::uint8_t* s = src.data() + i * px;
            std::uint8_t* d = out.data() + i * px;
            if (full(s))
                std::memcpy(d, s, px);
            else if (!zero(s))
                blend(s, d);
        }
        return KeyedTile{it.first, SharedTile(std::move(*buf))};
    }
};

}  // namespace

bool composite_over_by_tiles(const Surface& source, const Surface& destination) {
    const PixelFormat& s = source.format();
    const PixelFormat& d = destination.format();
    if (!s.alpha || !d.alpha || s.mode != d.mode || s.sample != d.sample)
        return false;
    const auto def = source.default_pixel_f32();
    return !def.empty() && def.back() <= 0.0f;
}

CompositeOverInput make_composite_over_input(const Surface& destination) {
    return CompositeOverInput{&destination, destination.format(),
                              detail::all_zero(destination.default_pixel())};
}

KeyedTileList par_composite_over_tiles(const CompositeOverInput& in,
                                       std::span<const KeyedTile> items) {
    const int values = in.format.samples_per_pixel();
    const auto px = static_cast<std::size_t>(in.format.bytes_per_pixel());
    const OverKernel k{in, px, px - static_cast<std::size_t>(bytes_per_sample(in.format.sample)),
                       values, in.format.sample};
    std::vector<std::optional<KeyedTile>> slots(items.size());
    if (values > 8 || !in.format.alpha)
        return {};
    detail::StopSlot never;
    detail::for_each_index(items.size(), never,
                           [&](std::size_t i) { slots[i] = k.item(items[i]); });
    KeyedTileList out;
    for (auto& s : slots)
        if (s)
            out.push_back(std::move(*s));
    return out;
}

bool composite_surface_over_tiles(const Surface& source, Surface& destination) {
    if (!composite_over_by_tiles(source, destination))
        return false;
    const std::vector<KeyedTile> items(source.tiles().begin(), source.tiles().end());
    for (auto& [key, tile] :
         par_composite_over_tiles(make_composite_over_input(destination), items))
        destination.insert_tile(key, std::move(tile));
    return true;
}

}  // namespace velmora::tileops
