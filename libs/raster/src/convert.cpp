// Conversion of a whole surface to another pixel format, and rectangle reads as straight RGBA
// floats or packed RGBA8. Distinct tiles are converted once each on the shared pool, with the
// caller's CMYK conversion installed on every worker.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <cstring>
#include <unordered_map>

#include "kernels.hpp"
#include "surface_detail.hpp"
#include "velmora/color/cmyk.hpp"
#include "velmora/color/color.hpp"
#include "velmora/color/pixel.hpp"

namespace velmora::raster {
namespace {

using detail::SurfaceAccess;

// Runs f(i) on the pool with the caller's CMYK conversion installed on each worker.
void run_with_cmyk(std::size_t n, bool parallel, const std::function<void(std::size_t)>& f) {
    const color::SharedCmykConversion conv = color::thread_cmyk_conversion();
    detail::run_tiles(n, parallel, [&](std::size_t i) {
        color::with_thread_cmyk_conversion(conv, [&] { f(i); });
    });
}

// Within one mode: colour samples copied, alpha from the source (1 without one) when the target
// has alpha.
template <int C, bool SourceAlpha, bool TargetAlpha>
void copy_row(const float* __restrict__ src, float* __restrict__ dst, std::size_t n) {
    constexpr int S = C + (SourceAlpha ? 1 : 0), T = C + (TargetAlpha ? 1 : 0);
    for (std::size_t i = 0; i < n; ++i) {
        for (int c = 0; c < C; ++c)
            dst[i * T + c] = src[i * S + c];
        if constexpr (TargetAlpha)
            dst[i * T + C] = SourceAlpha ? src[i * S + C] : 1.0f;
    }
}

template <int C>
void copy_row_alpha(bool sa, bool ta, const float* src, float* dst, std::size_t n) {
    if (sa && ta)
        return copy_row<C, true, true>(src, dst, n);
    if (sa)
        return copy_row<C, true, false>(src, dst, n);
    if (ta)
        return copy_row<C, false, true>(src, dst, n);
    copy_row<C, false, false>(src, dst, n);
}

// RGB-like to gray with the conversion luma, and gray to RGB-like by replication: the arithmetic
// of the one-pixel conversion, without its per-pixel dispatch.
void luma_row(bool sa, bool ta, const float* __restrict__ src, float* __restrict__ dst,
              std::size_t n) {
    const std::size_t S = sa ? 4 : 3, T = ta ? 2 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        dst[i * T] = color::gray_from_rgb(src[i * S], src[i * S + 1], src[i * S + 2]);
        if (ta)
            dst[i * T + 1] = sa ? src[i * S + 3] : 1.0f;
    }
}

void replicate_row(bool sa, bool ta, const float* __restrict__ src, float* __restrict__ dst,
                   std::size_t n) {
    const std::size_t S = sa ? 2 : 1, T = ta ? 4 : 3;
    for (std::size_t i = 0; i < n; ++i) {
        dst[i * T] = dst[i * T + 1] = dst[i * T + 2] = src[i * S];
        if (ta)
            dst[i * T + 3] = sa ? src[i * S + 1] : 1.0f;
    }
}

// Converts one row of `n` pixels of decoded source samples into target samples.
void convert_row(const PixelFormat& from, const PixelFormat& to, const float* src, float* dst,
                 std::size_t n) {
    const auto sspp = static_cast<std::size_t>(from.samples_per_pixel());
    const auto tspp = static_cast<std::size_t>(to.samples_per_pixel());
    const bool same_kind = from.mode == to.mode ||
                           (is_gray_mode(from.mode) && is_gray_mode(to.mode)) ||
                           (color::is_rgb_like(from.mode) && color::is_rgb_like(to.mode));
    if (color::is_rgb_like(from.mode) && is_gray_mode(to.mode))
        return luma_row(from.alpha, to.alpha, src, dst, n);
    if (is_gray_mode(from.mode) && color::is_rgb_like(to.mode))
        return replicate_row(from.alpha, to.alpha, src, dst, n);
    if (!same_kind) {
        for (std::size_t i = 0; i < n; ++i)
            color::convert_pixel_into(from, to, {src + i * sspp, sspp}, {dst + i * tspp, tspp});
        return;
    }
    switch (color_channels(from.mode)) {
        case 1:
            return copy_row_alpha<1>(from.alpha, to.alpha, src, dst, n);
        case 3:
            return copy_row_alpha<3>(from.alpha, to.alpha, src, dst, n);
        default:
            return copy_row_alpha<4>(from.alpha, to.alpha, src, dst, n);
    }
}

// Converts a whole tile into a new buffer; null when memory runs out.
std::unique_ptr<Tile> convert_tile(const Tile& src, const PixelFormat& from,
                                   const PixelFormat& to) {
    auto out = Tile::allocate(kTilePixels * static_cast<std::size_t>(to.bytes_per_pixel()), false);
    if (!out)
        return nullptr;
    const auto sspp = static_cast<std::size_t>(from.samples_per_pixel());
    const auto tspp = static_cast<std::size_t>(to.samples_per_pixel());
    const std::size_t srow = kTileSide * static_cast<std::size_t>(from.bytes_per_pixel());
    const std::size_t trow = kTileSide * static_cast<std::size_t>(to.bytes_per_pixel());
    std::vector<float> a(kTileSide * sspp), b(kTileSide * tspp);
    for (std::size_t y = 0; y < static_cast<std::size_t>(kTileSide); ++y) {
        detail::decode_samples(from.sample, src.data() + y * srow, a.data(), a.size());
        convert_row(from, to, a.data(), b.data(), kTileSide);
        detail::encode_samples(to.sample, b.data(), out->data() + y * trow, b.size());
    }
    return out;
}

tl::expected<Surface, SurfaceAllocError> convert_surface(const Surface& s, const PixelFormat& to) {
    const PixelFormat from = s.format();
    const auto def = color::convert_pixel(from, to, s.default_pixel_f32());
    Surface out = Surface::new_filled(to, def);
    // Distinct source tiles by identity, in map order.
    std::vector<const Tile*> distinct;
    std::unordered_map<const Tile*, std::size_t> index;
    for (const auto& [k, t] : s.tiles())
        if (index.try_emplace(t.get(), distinct.size()).second)
            distinct.push_back(t.get());
    std::vector<SharedTile> converted(distinct.size());
    std::atomic<bool> failed{false};
    run_with_cmyk(distinct.size(), distinct.size() > 1, [&](std::size_t i) {
        auto t = convert_tile(*distinct[i], from, to);
        if (!t)
            failed = true;
        converted[i] = SharedTile(std::move(t));
    });
    if (failed)
        return tl::unexpected(SurfaceAllocError::out_of_memory(
            kTilePixels * static_cast<std::size_t>(to.bytes_per_pixel())));
    TileMap& map = SurfaceAccess::tiles(out);
    for (const auto& [k, t] : s.tiles())
        map.emplace_hint(map.end(), k, converted[index[t.get()]]);
    return out;
}

}  // namespace

Surface Surface::convert_format(const PixelFormat& target) const {
    auto r = convert_surface(*this, target);
    if (!r)
        throw std::bad_alloc();
    return std::move(*r);
}

tl::expected<Surface, SurfaceAllocError> Surface::try_convert_format(
    const PixelFormat& target) const {
    return convert_surface(*this, target);
}

// ---- RGBA reads -----------------------------------------------------------------------------

namespace {

using Rgba = std::array<float, 4>;

// Display RGBA of `n` stored pixels of one row segment.
void rgba_segment(const PixelFormat& f, const std::uint8_t* src, Rgba* out, std::size_t n,
                  float* scratch) {
    const bool u8 = f.sample == SampleFormat::U8;
    if (u8 && f.alpha && f.mode == ColorMode::Grayscale) {
        for (std::size_t i = 0; i < n; ++i) {
            const float g = color::decode_u8(src[2 * i]);
            out[i] = {g, g, g, color::decode_u8(src[2 * i + 1])};
        }
        return;
    }
    if (u8 && f.alpha && f.mode == ColorMode::Rgb) {
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t c = 0; c < 4; ++c)
                out[i][c] = color::decode_u8(src[4 * i + c]);
        return;
    }
    const auto spp = static_cast<std::size_t>(f.samples_per_pixel());
    if (u8 && f.mode == ColorMode::Cmyk) {
        // Runs of equal inks are converted once.
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* p = src + i * spp;
            const float a = f.alpha ? color::decode_u8(p[4]) : 1.0f;
            if (i > 0 && std::memcmp(p, p - spp, 4) == 0) {
                out[i] = {out[i - 1][0], out[i - 1][1], out[i - 1][2], a};
                continue;
            }
            const auto rgb = color::cmyk_to_rgb({color::decode_u8(p[0]), color::decode_u8(p[1]),
                                                 color::decode_u8(p[2]), color::decode_u8(p[3])});
            out[i] = {rgb[0], rgb[1], rgb[2], a};
        }
        return;
    }
    detail::decode_samples(f.sample, src, scratch, n * spp);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = color::pixel_to_rgba(f, {scratch + i * spp, spp});
}

template <class Segment>
void walk_rgba(const Surface& s, const Rect& rect, std::size_t out_size, Segment&& segment) {
    const auto range = detail::tile_range(rect);
    if (!range)
        return;
    const auto n = detail::region_size(rect, 1);
    if (!n || *n > out_size)
        throw SurfaceMisuse("RGBA output is shorter than the rectangle");
    const auto keys = detail::keys_of(*range, range->ty1);
    run_with_cmyk(keys.size(), *n >= detail::kParallelPixels, [&](std::size_t i) {
        const Rect tr = tile_rect(keys[i]);
        const Rect ov = detail::intersect(tr, rect);
        if (ov.is_empty())
            return;
        const SharedTile* t = s.tile(keys[i].tx, keys[i].ty);
        const auto bpp = static_cast<std::size_t>(s.bytes_per_pixel());
        std::vector<float> scratch(kTileSide * 5);
        std::vector<Rgba> row(kTileSide);
        for (std::int32_t y = ov.y0; y < ov.y1; ++y) {
            const std::size_t at =
                static_cast<std::size_t>(static_cast<std::int64_t>(y) - rect.y0) * rect.width() +
                static_cast<std::size_t>(static_cast<std::int64_t>(ov.x0) - rect.x0);
            const std::uint8_t* src =
                t ? (*t)->data() +
                        (static_cast<std::size_t>(static_cast<std::int64_t>(y) - tr.y0) *
                             kTileSide +
                         static_cast<std::size_t>(static_cast<std::int64_t>(ov.x0) - tr.x0)) *
                            bpp
                  : nullptr;
            segment(src, at, ov.width(), scratch.data(), row.data());
        }
    });
}

std::uint32_t quantise(const Rgba& c) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(color::encode_u8(c[i])) << (8 * i);
    return v;
}

}  // namespace

void Surface::read_region_rgba(const Rect& rect, std::span<std::array<float, 4>> out) const {
    const Rgba def = color::pixel_to_rgba(format_, default_pixel_f32());
    walk_rgba(*this, rect, out.size(),
              [&](const std::uint8_t* src, std::size_t at, std::size_t n, float* scratch, Rgba*) {
                  if (src)
                      rgba_segment(format_, src, out.data() + at, n, scratch);
                  else
                      std::fill_n(out.data() + at, n, def);
              });
}

void Surface::read_region_rgba8(const Rect& rect, std::span<std::uint32_t> out) const {
    const std::uint32_t def = quantise(color::pixel_to_rgba(format_, default_pixel_f32()));
    const bool direct = format_ == PixelFormat{ColorMode::Rgb, SampleFormat::U8, true};
    walk_rgba(
        *this, rect, out.size(),
        [&](const std::uint8_t* src, std::size_t at, std::size_t n, float* scratch, Rgba* row) {
            std::uint32_t* dst = out.data() + at;
            if (!src) {
                std::fill_n(dst, n, def);
            } else if (direct) {
                std::memcpy(dst, src, n * 4);
            } else {
                rgba_segment(format_, src, row, n, scratch);
                for (std::size_t i = 0; i < n; ++i)
                    dst[i] = quantise(row[i]);
            }
        });
}

}  // namespace velmora::raster
