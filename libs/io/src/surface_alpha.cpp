// Alpha helpers of the flat export: whether a surface is opaque over a rectangle (its tiles read
// in parallel, absent tiles standing for the default pixel), a document channel attached as the
// alpha of a composite, and compacting padded rows.
#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <atomic>

#include <cstring>
#include <new>

#include "velmora/io/flat.hpp"
#include "velmora/raster/surface.hpp"
#include "velmora/raster/tile.hpp"

namespace velmora::io {
namespace {

bool alpha_full(const std::uint8_t* px, SampleFormat s, int alpha_index) {
    switch (s) {
        case SampleFormat::U8:
            return px[alpha_index] == 255;
        case SampleFormat::U16:
            return px[2 * alpha_index] == 0xFF && px[2 * alpha_index + 1] == 0xFF;
        case SampleFormat::F32: {
            float v = 0;
            std::memcpy(&v, px + 4 * alpha_index, 4);
            return v >= 1.0f;
        }
    }
    return false;
}

/// Whether every pixel of the tile at (tx, ty) inside `r` has full alpha.
bool tile_region_opaque(const raster::Tile& tile, std::int32_t tx, std::int32_t ty, const Rect& r,
                        SampleFormat sample, int alpha_index, std::size_t bpp) {
    const Rect t = raster::tile_rect({tx, ty});
    const std::int32_t x0 = std::max(r.x0, t.x0), x1 = std::min(r.x1, t.x1);
    const std::int32_t y0 = std::max(r.y0, t.y0), y1 = std::min(r.y1, t.y1);
    const std::uint8_t* base = tile.data();
    bool full = true;
    for (std::int32_t y = y0; y < y1 && full; ++y) {
        const std::uint8_t* row =
            base + (static_cast<std::size_t>(y - t.y0) * raster::kTileSide + (x0 - t.x0)) * bpp;
        for (std::int32_t x = 0; x < x1 - x0; ++x) {
            full &= alpha_full(row + static_cast<std::size_t>(x) * bpp, sample, alpha_index);
        }
    }
    return full;
}

}  // namespace

bool surface_region_is_opaque(const raster::Surface& s, const Rect& r) {
    if (r.x0 >= r.x1 || r.y0 >= r.y1) {
        return true;
    }
    const PixelFormat& f = s.format();
    if (!f.alpha) {
        return true;
    }
    const int alpha_index = f.samples_per_pixel() - 1;
    const std::size_t bpp = static_cast<std::size_t>(f.bytes_per_pixel());
    const bool default_full = alpha_full(s.default_pixel().data(), f.sample, alpha_index);
    const std::int32_t ty0 = raster::tile_of(r.y0), ty1 = raster::tile_of(r.y1 - 1);
    const std::int32_t tx0 = raster::tile_of(r.x0), tx1 = raster::tile_of(r.x1 - 1);
    // Tiles are independent: each task looks at one tile, and the first transparent pixel found
    // anywhere stops the rest.
    const std::size_t across = static_cast<std::size_t>(std::int64_t{tx1} - tx0 + 1);
    const std::size_t count = across * static_cast<std::size_t>(std::int64_t{ty1} - ty0 + 1);
    std::atomic<bool> transparent{false};
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 1), [&](const auto& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
            if (transparent.load(std::memory_order_relaxed)) {
                return;
            }
            const std::int32_t tx = tx0 + std::int32_t(i % across);
            const std::int32_t ty = ty0 + std::int32_t(i / across);
            const raster::SharedTile* tile = s.tile(tx, ty);
            if (tile == nullptr
                    ? !default_full
                    : !tile_region_opaque(**tile, tx, ty, r, f.sample, alpha_index, bpp)) {
                transparent.store(true, std::memory_order_relaxed);
                return;
            }
        }
    });
    return !transparent.load();
}

void strip_row_padding(std::vector<std::uint8_t>& buffer, std::size_t row, std::size_t pad) {
    const std::size_t stride = row + pad;
    if (stride == 0) {
        return;
    }
    const std::size_t rows = buffer.size() / stride;
    for (std::size_t i = 0; i < rows; ++i) {
        std::memmove(buffer.data() + i * row, buffer.data() + i * stride, row);
    }
    buffer.resize(rows * row);
}

IoResult<codecs::CodecImage> attach_channel_alpha(std::uint32_t width, std::uint32_t height,
                                                  codecs::CodecImage composite,
                                                  const raster::Surface& channel,
                                                  std::string_view name,
                                                  std::vector<std::string>& notes) {
    if (codecs::has_alpha(composite.layout)) {
        notes.push_back(fmt::format(
            "transparency composited over white; the alpha channel is the {}'s alpha", name));
        auto flat = composite_over_white(composite);
        if (!flat) {
            return flat;
        }
        composite = std::move(*flat);
    }
    const auto clamp = [](std::uint32_t v) { return std::min<std::uint32_t>(v, 2147483647u); };
    if (clamp(composite.width) != clamp(width) || clamp(composite.height) != clamp(height)) {
        return tl::unexpected(
            IoError::unsupported("the composite and the alpha channel differ in size"));
    }
    const std::vector<float> colour = composite.to_f32_samples();
    const std::size_t pixels = std::size_t{width} * height;
    std::vector<float> rgba;
    try {
        rgba.resize(pixels * 4);
    } catch (const std::bad_alloc&) {
        return tl::unexpected(IoError::unsupported(
            fmt::format("not enough memory for a {} MB image",
                        pixels * 4 * codecs::sample_bytes(composite.sample_type) / 1048576)));
    }
    const std::vector<float> alpha =
        channel.read_region(Rect{0, 0, std::int32_t(clamp(width)), std::int32_t(clamp(height))});
    const std::size_t ch = static_cast<std::size_t>(channel.samples_per_pixel());
    const std::size_t n = std::min(pixels, std::min(colour.size() / 3, alpha.size() / ch));
    for (std::size_t p = 0; p < n; ++p) {
        rgba[4 * p] = colour[3 * p];
        rgba[4 * p + 1] = colour[3 * p + 1];
        rgba[4 * p + 2] = colour[3 * p + 2];
        rgba[4 * p + 3] = alpha[ch * p];
    }
    auto out = codecs::CodecImage::from_f32_samples(width, height, codecs::CodecLayout::Rgba,
                                                    composite.sample_type, rgba);
    if (!out) {
        return tl::unexpected(IoError::from_codec(out.error()));
    }
    out->metadata = composite.metadata;
    out->icc_profile = composite.icc_profile;
    return std::move(*out);
}

}  // namespace velmora::io
