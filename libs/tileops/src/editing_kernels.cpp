// Per-pixel kernels of single editing commands.
#include "velmora/tileops/editing_kernels.hpp"

#include <algorithm>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include "tile_common.hpp"
#include "velmora/color/pixel.hpp"
#include "velmora/doc/side_data.hpp"

namespace velmora::tileops {

namespace {

template <class F>
void for_range(std::size_t n, F&& f) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t i = r.begin(); i != r.end(); ++i)
                              f(i);
                      });
}

Rect unite(const Rect& a, const Rect& b) {
    const bool ea = a.x0 >= a.x1 || a.y0 >= a.y1, eb = b.x0 >= b.x1 || b.y0 >= b.y1;
    if (ea)
        return eb ? Rect{0, 0, 0, 0} : b;
    if (eb)
        return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

std::int32_t sat(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

void par_palette_index_bands(std::span<const std::array<float, 4>> pixels, std::size_t width,
                             std::uint8_t dither, const PaletteMapper& map,
                             std::span<std::uint8_t> out) {
    const std::size_t w = width == 0 ? 1 : width;
    const std::size_t h = pixels.size() / w;
    auto place = [&](std::size_t at, const std::vector<std::uint8_t>& idx) {
        const std::size_t n = std::min(idx.size(), out.size() > at ? out.size() - at : 0);
        std::copy_n(idx.begin(), n, out.begin() + static_cast<std::ptrdiff_t>(at));
    };
    if (dither == kDitherDiffusion || h < 128) {
        place(0, map(pixels, w, 0));
        return;
    }
    const std::size_t band = 64 * w;
    for_range((pixels.size() + band - 1) / band, [&](std::size_t b) {
        const auto part = pixels.subspan(b * band, std::min(band, pixels.size() - b * band));
        place(b * band, map(part, w, 64 * b));
    });
}

void par_dab_blend_rows(const DabBlendInput& in, std::span<float> image) {
    const Rect& k = in.clipped;
    if (k.x0 >= k.x1 || k.y0 >= k.y1)
        return;
    const std::size_t c = in.channels;
    const auto iw = static_cast<std::size_t>(
        std::max<std::int64_t>(in.image_rect.x1 - static_cast<std::int64_t>(in.image_rect.x0), 0));
    const auto dw = static_cast<std::int64_t>(
        std::max<std::int64_t>(in.dab.x1 - static_cast<std::int64_t>(in.dab.x0), 0));
    const auto kw = static_cast<std::size_t>(k.x1 - k.x0);
    const float p = std::min(std::max(in.build_up, 0.01f), 1.0f);
    for_range(static_cast<std::size_t>(k.y1 - k.y0), [&](std::size_t r) {
        const std::int64_t y = k.y0 + static_cast<std::int64_t>(r);
        const auto row = static_cast<std::size_t>(y - in.image_rect.y0) * iw * c;
        for (std::int64_t x = k.x0; x < k.x1; ++x) {
            const std::int64_t mi = (y - in.dab.y0) * dw + (x - in.dab.x0);
            const float m = mi >= 0 && static_cast<std::size_t>(mi) < in.mask.size()
                                ? in.mask[static_cast<std::size_t>(mi)]
                                : 0.0f;
            const float v = std::min(std::max(m * in.amount, 0.0f), 1.0f);
            const float t = 1.0f - std::pow(1.0f - v, p);
            if (!(t > 0.0f))
                continue;
            const std::size_t at = row + static_cast<std::size_t>(x - in.image_rect.x0) * c;
            const std::size_t from = (r * kw + static_cast<std::size_t>(x - k.x0)) * c;
            for (std::size_t ch = 0; ch < c; ++ch)
                if (at + ch < image.size() && from + ch < in.filtered.size())
                    image[at + ch] += (in.filtered[from + ch] - image[at + ch]) * t;
        }
    });
}

void par_warp_patch_rows(const PatchWarpInput& in, std::span<float> dst) {
    const std::size_t c = std::max<std::size_t>(in.channels, 1);
    const std::size_t row_len = in.width * c;
    if (row_len == 0 || in.source_width == 0 || in.source_height == 0)
        return;
    const auto& m = in.m;
    const double sw1 = static_cast<double>(in.source_width - 1),
                 sh1 = static_cast<double>(in.source_height - 1);
    auto s = [&](std::size_t x, std::size_t y, std::size_t ch) {
        const std::size_t i = (y * in.source_width + x) * c + ch;
        return i < in.source.size() ? in.source[i] : 0.0f;
    };
    for_range(dst.size() / row_len, [&](std::size_t r) {
        for (std::size_t q = 0; q < in.width; ++q) {
            const double X = static_cast<double>(in.x0 + static_cast<std::int64_t>(q)) + 0.5;
            const double Y = static_cast<double>(in.y0 + static_cast<std::int64_t>(r)) + 0.5;
            const double w = m[6] * X + m[7] * Y + m[8];
            double u = (m[0] * X + m[1] * Y + m[2]) / w - 0.5 - in.sx0;
            double v = (m[3] * X + m[4] * Y + m[5]) / w - 0.5 - in.sy0;
            if (std::isnan(u) || std::isnan(v))
                continue;
            u = std::clamp(u, 0.0, sw1);
            v = std::clamp(v, 0.0, sh1);
            const auto n = static_cast<std::size_t>(std::floor(u)),
                       mm = static_cast<std::size_t>(std::floor(v));
            const std::size_t n1 = std::min(n + 1, in.source_width - 1),
                              m1 = std::min(mm + 1, in.source_height - 1);
            const auto pf = static_cast<float>(u - static_cast<double>(n));
            const auto rf = static_cast<float>(v - static_cast<double>(mm));
            for (std::size_t ch = 0; ch < c; ++ch)
                dst[r * row_len + q * c + ch] =
                    (s(n1, m1, ch) * pf + s(n, m1, ch) * (1 - pf)) * rf +
                    (s(n1, mm, ch) * pf + s(n, mm, ch) * (1 - pf)) * (1 - rf);
        }
    });
}

std::vector<std::vector<std::uint8_t>> par_duotone_to_rgb_tiles(
    const doc::Duotone& duotone, const PixelFormat& format,
    std::span<const raster::KeyedTile> tiles) {
    const PixelFormat rgb{ColorMode::Rgb, format.sample, format.alpha};
    const auto bps = static_cast<std::size_t>(bytes_per_sample(format.sample));
    const std::size_t src_px =
        bps * static_cast<std::size_t>(color_channels(format.mode) + format.alpha);
    const auto dst_px = static_cast<std::size_t>(rgb.bytes_per_pixel());
    std::vector<std::vector<std::uint8_t>> out(tiles.size());
    for_range(tiles.size(), [&](std::size_t i) {
        const raster::Tile& t = *tiles[i].second;
        const std::size_t n = t.size() / src_px;
        out[i].assign(n * dst_px, 0);
        for (std::size_t j = 0; j < n; ++j) {
            const std::uint8_t* p = t.data() + j * src_px;
            const float g = detail::load_sample(p, format.sample);
            const auto c = duotone.rgb_at(g);
            const float v[4] = {c[0], c[1], c[2],
                                format.alpha ? detail::load_sample(p + bps, format.sample) : 1.0f};
            color::encode_pixel(
                rgb, std::span<const float>(v, static_cast<std::size_t>(rgb.samples_per_pixel())),
                std::span<std::uint8_t>(out[i].data() + j * dst_px, dst_px));
        }
    });
    return out;
}

raster::Surface duotone_surface_to_rgb(const doc::Duotone& duotone, const raster::Surface& s) {
    const PixelFormat f = s.format();
    if (color_channels(f.mode) != 1)
        return s;
    const auto def = s.default_pixel_f32();
    const auto c = duotone.rgb_at(def.empty() ? 0.0f : def[0]);
    std::vector<float> px = {c[0], c[1], c[2]};
    if (f.alpha)
        px.push_back(def.size() > 1 ? def[1] : 1.0f);
    raster::Surface out = raster::Surface::new_filled({ColorMode::Rgb, f.sample, f.alpha}, px);
    const std::vector<raster::KeyedTile> tiles(s.tiles().begin(), s.tiles().end());
    const auto bytes = par_duotone_to_rgb_tiles(duotone, f, tiles);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        auto dst = out.tile_mut(tiles[i].first.tx, tiles[i].first.ty);
        if (dst.size() == bytes[i].size())
            std::copy(bytes[i].begin(), bytes[i].end(), dst.begin());
    }
    return out;
}

Rect par_reveal_all_tiles(const PixelFormat& format, std::span<const raster::KeyedTile> tiles,
                          const Rect& q) {
    const auto px = static_cast<std::size_t>(format.bytes_per_pixel());
    const auto bps = static_cast<std::size_t>(bytes_per_sample(format.sample));
    const std::size_t row_bytes = 256 * px;
    auto tile_rect = [&](const raster::KeyedTile& kt) {
        Rect acc{0, 0, 0, 0};
        const raster::Tile& t = *kt.second;
        const std::int64_t ox = raster::tile_origin(kt.first.tx),
                           oy = raster::tile_origin(kt.first.ty);
        for (std::size_t j = 0; j < t.size() / row_bytes; ++j) {
            const std::int64_t y = oy + static_cast<std::int64_t>(j);
            const bool row_out = y < q.y0 || y >= q.y1;
            auto counts = [&](std::size_t k) {
                const std::int64_t x = ox + static_cast<std::int64_t>(k);
                if (!row_out && x >= q.x0 && x < q.x1)
                    return false;
                return detail::load_sample(t.data() + j * row_bytes + k * px + px - bps,
                                           format.sample) > 0.0f;
            };
            std::size_t k = 0;
            while (k < 256 && !counts(k))
                ++k;
            if (k == 256)
                continue;
            std::size_t k2 = 255;
            while (k2 > k && !counts(k2))
                --k2;
            acc = unite(acc, Rect{sat(ox + static_cast<std::int64_t>(k)), sat(y),
                                  sat(ox + static_cast<std::int64_t>(k2) + 1), sat(y + 1)});
        }
        return acc;
    };
    return tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, tiles.size(), 1), Rect{0, 0, 0, 0},
        [&](const tbb::blocked_range<std::size_t>& r, Rect acc) {
            for (std::size_t i = r.begin(); i != r.end(); ++i)
                acc = unite(acc, tile_rect(tiles[i]));
            return acc;
        },
        unite);
}

}  // namespace velmora::tileops
