// Pieces shared by the tile kernels: reading one sample, the view of a mask over one tile, the
// opaque and transparent region checks, fallible tile buffers, the out-of-memory messages and
// the parallel driver that runs one kernel per tile key and keeps the first error.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora/base/types.hpp"
#include "velmora/raster/surface.hpp"
#include "velmora/raster/tile.hpp"
#include "velmora/tileops/tile_error.hpp"

namespace velmora::tileops::detail {

/// One sample of stored bytes at byte offset `at`, decoded (caller checks the bounds).
inline float load_sample(const std::uint8_t* p, SampleFormat sample) {
    switch (sample) {
        case SampleFormat::U8:
            return static_cast<float>(p[0]) / 255.0f;
        case SampleFormat::U16: {
            const auto v = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
            return static_cast<float>(v) / 65535.0f;
        }
        case SampleFormat::F32: {
            float f;
            std::memcpy(&f, p, 4);
            return f;
        }
    }
    return 0.0f;
}

/// The first sample of a surface's pixels over one tile: the stored tile, or the default pixel
/// (exactly one pixel, read at every position).
struct MaskView {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t stride = 0;  // 0 when one pixel stands for the whole tile
    SampleFormat sample = SampleFormat::U8;

    static MaskView of(const raster::Surface& s, raster::TileKey key);

    /// Weight of in-tile pixel `index`, or none when its bytes lie outside the data.
    std::optional<float> at(std::size_t index) const {
        const std::size_t off = index * stride;
        const auto bps = static_cast<std::size_t>(bytes_per_sample(sample));
        if (data == nullptr || off + bps > size)
            return std::nullopt;
        return load_sample(data + off, sample);
    }
};

/// A rectangle inside one tile, in tile pixel coordinates (0..256).
struct LocalRect {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    bool whole() const { return x0 == 0 && y0 == 0 && x1 == 256 && y1 == 256; }
};

/// The part of tile `key` that lies in `area`, in tile coordinates (empty when they miss).
LocalRect clip_to_tile(raster::TileKey key, const Rect& area);

/// Every first sample over `r` is 1 or above; an empty rect gives true, unreadable pixels are
/// passed over.
bool tile_region_is_opaque(const MaskView& v, const LocalRect& r);
/// Every first sample over `r` is 0 or below; an empty rect gives true, unreadable pixels are
/// passed over.
bool tile_region_is_transparent(const MaskView& v, const LocalRect& r);

/// True when every byte is 0 (an empty span counts).
inline bool all_zero(std::span<const std::uint8_t> b) {
    for (auto v : b)
        if (v != 0)
            return false;
    return true;
}

/// An uninitialised tile buffer of `length` bytes, or the allocation error.
tl::expected<std::unique_ptr<raster::Tile>, raster::SurfaceAllocError> try_tile(std::size_t length);
/// A copy of `bytes`, or the allocation error.
tl::expected<std::unique_ptr<raster::Tile>, raster::SurfaceAllocError> try_tile_copy(
    std::span<const std::uint8_t> bytes);
/// A tile of the format filled with `pixel`, or the allocation error.
tl::expected<std::unique_ptr<raster::Tile>, raster::SurfaceAllocError> try_tile_filled(
    const PixelFormat& format, std::span<const std::uint8_t> pixel);

/// Test hook: after `n` more tile allocations (n >= 0) every further one fails; -1 turns it off.
void fail_tile_allocations_after(std::int64_t n);

/// "not enough memory while {op} ({detail}); the document was not changed".
TileOpError memory_while(std::string_view op, const raster::SurfaceAllocError& e);
/// "not enough memory for {op} ({detail}); the document was not changed".
TileOpError memory_for(std::string_view op, std::string_view detail);

/// The keys of the area's tile range, rows top to bottom and left to right within a row, in a
/// list reserved fallibly (8 bytes a key).
tl::expected<std::vector<raster::TileKey>, TileOpError> try_tile_key_list(const Rect& area,
                                                                          std::string_view op);

/// The first error of a parallel run and the flag that stops the other units.
class StopSlot {
public:
    bool stopped() const { return stop_.load(std::memory_order_relaxed); }
    void fail(TileOpError e);
    std::optional<TileOpError> take() { return std::move(error_); }

private:
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::optional<TileOpError> error_;
};

/// Runs `body(i)` for every index below `n` on the shared pool with the caller's CMYK conversion
/// installed on each worker. Units check `slot` before they start.
void for_each_index(std::size_t n, StopSlot& slot, const std::function<void(std::size_t)>& body);

}  // namespace velmora::tileops::detail
