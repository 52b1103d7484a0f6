// Shared pieces of the tile kernels: mask views, region checks, fallible tile buffers, messages
// and the parallel driver.
#include "tile_common.hpp"

#include <algorithm>
#include <limits>
#include <new>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "velmora/color/cmyk.hpp"

namespace velmora::tileops::detail {

namespace {
std::atomic<std::int64_t> g_allocations_left{-1};

bool allocation_allowed() {
    std::int64_t left = g_allocations_left.load(std::memory_order_relaxed);
    while (left >= 0) {
        if (left == 0)
            return false;
        if (g_allocations_left.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
            return true;
    }
    return true;
}
}  // namespace

MaskView MaskView::of(const raster::Surface& s, raster::TileKey key) {
    MaskView v;
    v.sample = s.format().sample;
    if (const raster::SharedTile* t = s.tile(key.tx, key.ty)) {
        v.data = (*t)->data();
        v.size = (*t)->size();
        v.stride = static_cast<std::size_t>(s.bytes_per_pixel());
    } else {
        v.data = s.default_pixel().data();
        v.size = s.default_pixel().size();
        v.stride = 0;
    }
    return v;
}

LocalRect clip_to_tile(raster::TileKey key, const Rect& area) {
    const Rect t = raster::tile_rect(key);
    const Rect c{std::max(t.x0, area.x0), std::max(t.y0, area.y0), std::min(t.x1, area.x1),
                 std::min(t.y1, area.y1)};
    if (c.x0 >= c.x1 || c.y0 >= c.y1)
        return LocalRect{};
    // Offsets within the tile; 64-bit so that saturated edges cannot overflow.
    auto local = [](std::int32_t v, std::int32_t o) {
        return static_cast<std::int32_t>(static_cast<std::int64_t>(v) - o);
    };
    return LocalRect{local(c.x0, t.x0), local(c.y0, t.y0), local(c.x1, t.x0), local(c.y1, t.y0)};
}

bool tile_region_is_opaque(const MaskView& v, const LocalRect& r) {
    for (std::int32_t y = r.y0; y < r.y1; ++y)
        for (std::int32_t x = r.x0; x < r.x1; ++x) {
            const auto w = v.at(static_cast<std::size_t>(y) * 256 + static_cast<std::size_t>(x));
            if (w && !(*w >= 1.0f))
                return false;
        }
    return true;
}

bool tile_region_is_transparent(const MaskView& v, const LocalRect& r) {
    for (std::int32_t y = r.y0; y < r.y1; ++y)
        for (std::int32_t x = r.x0; x < r.x1; ++x) {
            const auto w = v.at(static_cast<std::size_t>(y) * 256 + static_cast<std::size_t>(x));
            if (w && !(*w <= 0.0f))
                return false;
        }
    return true;
}

tl::expected<std::unique_ptr<raster::Tile>, raster::SurfaceAllocError> try_tile(
    std::size_t length) {
    std::unique_ptr<raster::Tile> t;
    if (allocation_allowed())
        t = raster::Tile::allocate(length, false);
    if (!t)
        return tl::unexpected(raster::SurfaceAllocError::out_of_memory(length));
    return t;
}

tl::expected<std::unique_ptr<raster::Tile>, raster::SurfaceAllocError> try_tile_copy(
    std::span<const std::uint8_t> bytes) {
    auto t = try_tile(bytes.size());
    if (t && !bytes.empty())
        std::memcpy((*t)->data(), bytes.data(), bytes.size());
    return t;
}

tl::expected<std::unique_ptr<raster::Tile>, raster::SurfaceAllocError> try_tile_filled(
    const PixelFormat& format, std::span<const std::uint8_t> pixel) {
    if (!allocation_allowed())
        return tl::unexpected(raster::SurfaceAllocError::out_of_memory(
            raster::kTilePixels * static_cast<std::size_t>(format.bytes_per_pixel())));
    return raster::tile_buffer_filled(format, pixel);
}

void fail_tile_allocations_after(std::int64_t n) {
    g_allocations_left.store(n < 0 ? -1 : n, std::memory_order_relaxed);
}

TileOpError memory_while(std::string_view op, const raster::SurfaceAllocError& e) {
    return TileOpError::message(fmt::format(
        "not enough memory while {} ({}); the document was not changed", op, e.to_string()));
}

TileOpError memory_for(std::string_view op, std::string_view detail) {
    return TileOpError::message(
        fmt::format("not enough memory for {} ({}); the document was not changed", op, detail));
}

tl::expected<std::vector<raster::TileKey>, TileOpError> try_tile_key_list(const Rect& area,
                                                                          std::string_view op) {
    std::vector<raster::TileKey> keys;
    if (area.x0 >= area.x1 || area.y0 >= area.y1)
        return keys;
    const std::int32_t tx0 = raster::tile_of(area.x0), tx1 = raster::tile_of(area.x1 - 1);
    const std::int32_t ty0 = raster::tile_of(area.y0), ty1 = raster::tile_of(area.y1 - 1);
    const auto cols = static_cast<std::uint64_t>(static_cast<std::int64_t>(tx1) - tx0 + 1);
    const auto rows = static_cast<std::uint64_t>(static_cast<std::int64_t>(ty1) - ty0 + 1);
    const unsigned __int128 bytes = static_cast<unsigned __int128>(cols) * rows * 8;
    if (bytes > std::numeric_limits<std::uint64_t>::max() / 2)
        return tl::unexpected(memory_for(op, "requested size overflowed"));
    const auto count = static_cast<std::size_t>(cols * rows);
    // Tile counts of this size can only come from a vast area; the reservation is what fails.
    try {
        keys.reserve(count);
    } catch (const std::bad_alloc&) {
        return tl::unexpected(memory_for(
            op, fmt::format("not enough memory for {} bytes", static_cast<std::uint64_t>(bytes))));
    } catch (const std::length_error&) {
        return tl::unexpected(memory_for(
            op, fmt::format("not enough memory for {} bytes", static_cast<std::uint64_t>(bytes))));
    }
    for (std::int32_t ty = ty0;; ++ty) {
        for (std::int32_t tx = tx0;; ++tx) {
            keys.push_back({tx, ty});
            if (tx == tx1)
                break;
        }
        if (ty == ty1)
            break;
    }
    return keys;
}

void StopSlot::fail(TileOpError e) {
    std::lock_guard<std::mutex> g(lock_);
    if (!error_)
        error_ = std::move(e);
    stop_.store(true, std::memory_order_relaxed);
}

void for_each_index(std::size_t n, StopSlot& slot, const std::function<void(std::size_t)>& body) {
    const color::SharedCmykConversion cmyk = color::thread_cmyk_conversion();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          color::with_thread_cmyk_conversion(cmyk, [&] {
                              for (std::size_t i = r.begin(); i != r.end(); ++i) {
                                  if (slot.stopped())
                                      return;
                                  body(i);
                              }
                          });
                      });
}

}  // namespace velmora::tileops::detail
