// Interleaved images into and out of surface tiles directly. The import builds each 256 x 256
// tile from the image's rows (adding a full alpha where the image has none) on the pool and
// leaves out tiles equal to the default pixel; the export copies bands of rows out of the tiles,
// dropping the alpha samples on the way when every one of them is full.
#include "tile_pixels.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>

#include "velmora/raster/surface.hpp"
#include "velmora/raster/tile.hpp"

namespace velmora::io::detail {
namespace {

using codecs::CodecImage;
using codecs::CodecLayout;
using codecs::CodecSampleType;
using raster::kTileSide;

constexpr std::size_t kSide = static_cast<std::size_t>(kTileSide);
/// Rows of one export task: small enough to spread a picture over every core, large enough
/// that a task moves well over 16k pixels at photo widths.
constexpr std::uint32_t kExportBandRows = 16;

IoError out_of_memory(std::uint64_t bytes) {
    return IoError::unsupported(
        fmt::format("not enough memory for a {} MB image", bytes / 1048576));
}

// ---- Import rows --------------------------------------------------------------------------

/// `n` pixels of `In` bytes copied to pixels of `In + A` bytes whose last `A` bytes are `alpha`.
template <std::size_t In, std::size_t A>
void expand_row(std::uint8_t* __restrict__ dst, const std::uint8_t* __restrict__ src, std::size_t n,
                std::array<std::uint8_t, 4> alpha) {
    for (std::size_t i = 0; i < n; ++i) {
        std::memcpy(dst + i * (In + A), src + i * In, In);
        std::memcpy(dst + i * (In + A) + In, alpha.data(), A);
    }
}

using ExpandFn = void (*)(std::uint8_t*, const std::uint8_t*, std::size_t,
                          std::array<std::uint8_t, 4>);

template <std::size_t A>
ExpandFn expand_for_colour(std::size_t colour_samples) {
    switch (colour_samples) {
        case 1:
            return expand_row<A, A>;
        case 2:
            return expand_row<2 * A, A>;
        case 3:
            return expand_row<3 * A, A>;
        case 4:
            return expand_row<4 * A, A>;
        default:
            return nullptr;
    }
}

/// The row kernel that adds an alpha sample to pixels of `in_samples` samples of `sb` bytes.
ExpandFn expand_for(std::size_t in_samples, std::size_t sb) {
    switch (sb) {
        case 1:
            return expand_for_colour<1>(in_samples);
        case 2:
            return expand_for_colour<2>(in_samples);
        case 4:
            return expand_for_colour<4>(in_samples);
        default:
            return nullptr;
    }
}

std::array<std::uint8_t, 4> full_alpha(CodecSampleType t) {
    std::array<std::uint8_t, 4> a{0xFF, 0xFF, 0xFF, 0xFF};
    if (t == CodecSampleType::F32) {
        const float one = 1.0f;
        std::memcpy(a.data(), &one, 4);
    }
    return a;
}

bool all_zero(const std::uint8_t* p, std::size_t n) {
    std::uint8_t any = 0;
    for (std::size_t i = 0; i < n; ++i) {
        any |= p[i];
    }
    return any == 0;
}

struct ImportJob {
    const CodecImage* img;
    /// Null when the rows are copied as they are.
    ExpandFn expand;
    std::array<std::uint8_t, 4> alpha;
    std::size_t in_bpp;
    std::size_t out_bpp;
    bool may_be_empty;
};

/// Tile (tx, ty) of the image; null when every byte is zero and `may_be_empty`, or when
/// memory runs out (`failed` is set then).
raster::SharedTile build_tile(const ImportJob& job, std::uint32_t tx, std::uint32_t ty,
                              std::atomic<bool>& failed) {
    const CodecImage& img = *job.img;
    const std::size_t x0 = std::size_t{tx} * kSide, y0 = std::size_t{ty} * kSide;
    const std::size_t nx = std::min<std::size_t>(kSide, img.width - x0);
    const std::size_t ny = std::min<std::size_t>(kSide, img.height - y0);
    const std::size_t row = kSide * job.out_bpp;
    auto tile = raster::Tile::allocate(raster::kTilePixels * job.out_bpp, false);
    if (!tile) {
        failed.store(true, std::memory_order_relaxed);
        return nullptr;
    }
    std::uint8_t* base = tile->data();
    const std::uint8_t* src = img.data.data() + (y0 * img.width + x0) * job.in_bpp;
    for (std::size_t r = 0; r < ny; ++r) {
        const std::uint8_t* line = src + r * img.width * job.in_bpp;
        if (job.expand == nullptr) {
            std::memcpy(base + r * row, line, nx * job.in_bpp);
        } else {
            job.expand(base + r * row, line, nx, job.alpha);
        }
        std::memset(base + r * row + nx * job.out_bpp, 0, (kSide - nx) * job.out_bpp);
    }
    std::memset(base + ny * row, 0, (kSide - ny) * row);
    if (job.may_be_empty && all_zero(base, raster::kTilePixels * job.out_bpp)) {
        return nullptr;
    }
    return raster::SharedTile(std::move(tile));
}

// ---- Export rows --------------------------------------------------------------------------

/// Whether the alpha sample at `p` is full: 255, 65535, or a float of at least 1 (NaN is not).
template <std::size_t Sb>
inline bool alpha_is_full(const std::uint8_t* p) {
    if constexpr (Sb == 1) {
        return p[0] == 0xFF;
    } else if constexpr (Sb == 2) {
        return (p[0] & p[1]) == 0xFF;
    } else {
        float v;
        std::memcpy(&v, p, 4);
        return v >= 1.0f;
    }
}

/// `n` pixels of `C + Sb` bytes copied without their last `Sb` (alpha) bytes; true when every
/// dropped alpha was full.
template <std::size_t C, std::size_t Sb>
bool drop_alpha_row(std::uint8_t* __restrict__ dst, const std::uint8_t* __restrict__ src,
                    std::size_t n) {
    bool full = true;
    for (std::size_t i = 0; i < n; ++i) {
        std::memcpy(dst + i * C, src + i * (C + Sb), C);
        full &= alpha_is_full<Sb>(src + i * (C + Sb) + C);
    }
    return full;
}

using DropFn = bool (*)(std::uint8_t*, const std::uint8_t*, std::size_t);

template <std::size_t Sb>
DropFn drop_for_colour(std::size_t colour_samples) {
    switch (colour_samples) {
        case 1:
            return drop_alpha_row<Sb, Sb>;
        case 2:
            return drop_alpha_row<2 * Sb, Sb>;
        case 3:
            return drop_alpha_row<3 * Sb, Sb>;
        case 4:
            return drop_alpha_row<4 * Sb, Sb>;
        case 5:
            return drop_alpha_row<5 * Sb, Sb>;
        default:
            return nullptr;
    }
}

DropFn drop_for(std::size_t colour_samples, std::size_t sb) {
    switch (sb) {
        case 1:
            return drop_for_colour<1>(colour_samples);
        case 2:
            return drop_for_colour<2>(colour_samples);
        case 4:
            return drop_for_colour<4>(colour_samples);
        default:
            return nullptr;
    }
}

struct ExportJob {
    const raster::Surface* surface;
    std::uint32_t width;
    std::uint32_t height;
    std::size_t bpp;
    /// Bytes per output pixel: `bpp`, or `bpp` less the alpha sample when `drop` is set.
    std::size_t out_bpp;
    DropFn drop;
    bool default_full;
};

/// Row `y` of the picture into `dst`; false when alpha is dropped and a pixel's alpha is not
/// full.
bool export_row(const ExportJob& job, std::uint32_t y, std::uint8_t* __restrict__ dst) {
    const std::span<const std::uint8_t> def = job.surface->default_pixel();
    const std::int32_t ty = raster::tile_of(std::int32_t(y));
    const std::size_t in_tile = std::size_t(std::int32_t(y) - raster::tile_origin(ty));
    for (std::uint32_t x0 = 0; x0 < job.width; x0 += kTileSide) {
        const std::size_t n = std::min<std::size_t>(kSide, job.width - x0);
        std::uint8_t* out = dst + std::size_t{x0} * job.out_bpp;
        const raster::SharedTile* tile = job.surface->tile(raster::tile_of(std::int32_t(x0)), ty);
        if (tile == nullptr) {
            if (job.drop != nullptr && !job.default_full) {
                return false;
            }
            for (std::size_t i = 0; i < n; ++i) {
                std::memcpy(out + i * job.out_bpp, def.data(), job.out_bpp);
            }
            continue;
        }
        const std::uint8_t* src = (*tile)->data() + in_tile * kSide * job.bpp;
        if (job.drop == nullptr) {
            std::memcpy(out, src, n * job.bpp);
        } else if (!job.drop(out, src, n)) {
            return false;
        }
    }
    return true;
}

/// Fills `out` with the picture's rows band by band on the pool; false when a pixel's alpha
/// stopped a fill that drops alpha.
bool export_rows(const ExportJob& job, std::vector<std::uint8_t>& out) {
    const std::size_t row = std::size_t{job.width} * job.out_bpp;
    const std::uint32_t bands = (job.height + kExportBandRows - 1) / kExportBandRows;
    std::atomic<bool> stopped{false};
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, bands, 1), [&](const auto& r) {
        for (std::uint32_t b = r.begin(); b != r.end(); ++b) {
            const std::uint32_t y1 = std::min(job.height, (b + 1) * kExportBandRows);
            for (std::uint32_t y = b * kExportBandRows; y < y1; ++y) {
                if (stopped.load(std::memory_order_relaxed) ||
                    !export_row(job, y, out.data() + y * row)) {
                    stopped.store(true, std::memory_order_relaxed);
                    return;
                }
            }
        }
    });
    return !stopped.load();
}

bool sample_full(const std::uint8_t* p, std::size_t sb) {
    return sb == 1 ? alpha_is_full<1>(p) : sb == 2 ? alpha_is_full<2>(p) : alpha_is_full<4>(p);
}

IoResult<void> resize_fresh(std::vector<std::uint8_t>& out, std::size_t bytes) {
    try {
        out = std::vector<std::uint8_t>();
        out.resize(bytes);
    } catch (const std::bad_alloc&) {
        return tl::unexpected(out_of_memory(bytes));
    }
    return {};
}

}  // namespace

bool tiles_fill_applies(const CodecImage& img, CodecLayout target, CodecSampleType type) {
    if (img.sample_type != type || type == CodecSampleType::F16) {
        return false;
    }
    return img.layout == target ||
           (!codecs::has_alpha(img.layout) && codecs::with_alpha(img.layout) == target);
}

IoResult<void> fill_tiles_from_image(raster::Surface& surface, const CodecImage& img) {
    const std::size_t sb = static_cast<std::size_t>(codecs::sample_bytes(img.sample_type));
    const bool add_alpha = !codecs::has_alpha(img.layout);
    const std::size_t samples = static_cast<std::size_t>(codecs::channels(img.layout));
    ImportJob job{&img,
                  add_alpha ? expand_for(samples, sb) : nullptr,
                  full_alpha(img.sample_type),
                  img.bytes_per_pixel(),
                  static_cast<std::size_t>(surface.bytes_per_pixel()),
                  !add_alpha};
    if ((add_alpha && job.expand == nullptr) || job.out_bpp != job.in_bpp + (add_alpha ? sb : 0) ||
        img.data.size() != std::size_t{img.width} * img.height * job.in_bpp) {
        return tl::unexpected(IoError::unsupported("the image does not match the layer surface"));
    }
    const std::uint32_t tiles_x = (img.width + kSide - 1) / kSide;
    const std::uint32_t tiles_y = (img.height + kSide - 1) / kSide;
    const std::size_t count = std::size_t{tiles_x} * tiles_y;
    std::vector<raster::SharedTile> tiles;
    try {
        tiles.resize(count);
    } catch (const std::bad_alloc&) {
        return tl::unexpected(out_of_memory(count * raster::kTilePixels * job.out_bpp));
    }
    std::atomic<bool> failed{false};
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 1), [&](const auto& r) {
        for (std::size_t i = r.begin(); i != r.end() && !failed.load(std::memory_order_relaxed);
             ++i) {
            tiles[i] =
                build_tile(job, std::uint32_t(i % tiles_x), std::uint32_t(i / tiles_x), failed);
        }
    });
    if (failed.load()) {
        return tl::unexpected(out_of_memory(count * raster::kTilePixels * job.out_bpp));
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (tiles[i]) {
            surface.insert_tile(
                raster::TileKey{std::int32_t(i % tiles_x), std::int32_t(i / tiles_x)},
                std::move(tiles[i]));
        }
    }
    return {};
}

}  // namespace velmora::io::detail

namespace velmora::io::detail {

IoResult<std::vector<std::uint8_t>> read_tiles_interleaved(const raster::Surface& surface,
                                                           std::uint32_t width,
                                                           std::uint32_t height, bool& alpha) {
    const PixelFormat& f = surface.format();
    const std::size_t sb = static_cast<std::size_t>(bytes_per_sample(f.sample));
    ExportJob job{&surface,
                  width,
                  height,
                  static_cast<std::size_t>(f.bytes_per_pixel()),
                  static_cast<std::size_t>(f.bytes_per_pixel()) - sb,
                  drop_for(static_cast<std::size_t>(f.samples_per_pixel() - 1), sb),
                  sample_full(surface.default_pixel().data() + f.bytes_per_pixel() - sb, sb)};
    std::vector<std::uint8_t> out;
    const std::size_t pixels = std::size_t{width} * height;
    if (pixels == 0) {
        alpha = false;
        return out;
    }
    // Opaque pictures are the common case: try without alpha first, and start over with it at
    // the first pixel that is not opaque.
    if (f.alpha && job.drop != nullptr) {
        if (auto ok = resize_fresh(out, pixels * job.out_bpp); !ok) {
            return tl::unexpected(ok.error());
        }
        if (export_rows(job, out)) {
            alpha = false;
            return out;
        }
    }
    job.drop = nullptr;
    job.out_bpp = job.bpp;
    if (auto ok = resize_fresh(out, pixels * job.out_bpp); !ok) {
        return tl::unexpected(ok.error());
    }
    export_rows(job, out);
    alpha = f.alpha;
    return out;
}

}  // namespace velmora::io::detail
