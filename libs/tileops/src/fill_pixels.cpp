// Fill, erase and lift inside a mask: the driver that computes every tile's outcome on the pool
// and applies them in key order, the per-tile kernel, and the row kernels.
#include "velmora/tileops/fill_pixels.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <stdexcept>

#include <fmt/format.h>

#include "fill_rows.hpp"
#include "tile_common.hpp"
#include "velmora/color/color.hpp"
#include "velmora/color/pixel.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::tileops {

using raster::SharedTile;
using raster::Surface;
using raster::Tile;
using raster::TileKey;

namespace detail {
namespace {
std::atomic<bool> g_fast_rows{true};
}
void set_fast_rows(bool on) {
    g_fast_rows.store(on, std::memory_order_relaxed);
}
bool fast_rows() {
    return g_fast_rows.load(std::memory_order_relaxed);
}
}  // namespace detail

namespace {

enum class Op { Fill, Erase, Lift };

constexpr std::uint64_t kLutMinPixels = 4 * raster::kTilePixels;

constexpr std::string_view op_text(Op op) {
    switch (op) {
        case Op::Fill:
            return "filling pixels";
        case Op::Erase:
            return "erasing pixels";
        case Op::Lift:
            return "lifting pixels";
    }
    return "";
}

struct Outcome {
    bool changed = false;
    SharedTile tile;  // null with `changed`: the tile is removed
};

/// Everything the tile kernel reads; built on the caller's thread, then shared read-only.
struct Job {
    const Surface* surface = nullptr;
    const Surface* mask = nullptr;
    Rect area;
    Op op = Op::Fill;
    PixelFormat format;
    int spp = 0;
    int bpp = 0;
    bool default_zero = false;
    std::unique_ptr<Tile> default_tile;  // missing tiles start from it
    SharedTile uniform;                  // fill: the solid pixel in every position
    detail::FillRowParams fill;
    std::vector<std::uint8_t> fill_lut;
};

/// New bytes of one row segment into `out` (bpp * width bytes) from the old bytes.
void compute_row(const Job& j, const std::uint8_t* old, const float* w, int n, std::uint8_t* out) {
    if (j.op == Op::Fill) {
        if (detail::fast_rows() && j.format.sample == SampleFormat::U8 &&
            color::is_rgb_like(j.format.mode)) {
            if (j.fill.lut != nullptr) {
                if (j.format.alpha)
                    detail::fill_row_u8_lut<true>(out, old, n, j.fill);
                else
                    detail::fill_row_u8_lut<false>(out, old, n, j.fill);
                return;
            }
            if (j.format.alpha)
                detail::fill_row_u8<true>(out, old, w, n, j.fill);
            else
                detail::fill_row_u8<false>(out, old, w, n, j.fill);
            return;
        }
        detail::fill_row_general(j.format, out, old, w, n, j.fill);
        return;
    }
    detail::alpha_row_general(j.format, j.op == Op::Lift, out, old, w, n);
}

/// Weights of the row segment: the mask's first sample, 0 where it cannot be read or is NaN.
void row_weights(const Job& j, const detail::MaskView& mv, std::int32_t y, std::int32_t x0,
                 std::int32_t x1, float* w) {
    if (j.mask == nullptr) {
        std::fill(w, w + (x1 - x0), 1.0f);
        return;
    }
    for (std::int32_t x = x0; x < x1; ++x) {
        const auto v = mv.at(static_cast<std::size_t>(y) * 256 + static_cast<std::size_t>(x));
        w[x - x0] = (v && *v == *v) ? *v : 0.0f;
    }
}

/// The outcome of a tile whose pixels were worked on: kept, replaced or removed.
Outcome finish_tile(const Job& j, std::unique_ptr<Tile> copy, bool existed) {
    if (!copy)
        return {};
    const auto def = j.surface->default_pixel();
    if (def.size() == static_cast<std::size_t>(j.bpp) && !def.empty()) {
        const std::uint8_t* d = copy->data();
        bool uniform = true;
        for (std::size_t off = 0; off + def.size() <= copy->size(); off += def.size())
            if (std::memcmp(d + off, def.data(), def.size()) != 0) {
                uniform = false;
                break;
            }
        if (uniform)
            return existed ? Outcome{true, nullptr} : Outcome{};
    }
    return Outcome{true, SharedTile(std::move(copy))};
}

tl::expected<Outcome, TileOpError> run_tile(const Job& j, TileKey key) {
    const detail::LocalRect r = detail::clip_to_tile(key, j.area);
    detail::MaskView mv;
    if (j.mask != nullptr)
        mv = detail::MaskView::of(*j.mask, key);
    const bool full = r.whole() && (j.mask == nullptr || detail::tile_region_is_opaque(mv, r));
    const SharedTile* existing = j.surface->tile(key.tx, key.ty);
    if (j.op == Op::Fill && j.uniform && full)
        return Outcome{true, j.uniform};
    if (j.op != Op::Fill && full && j.default_zero)
        return existing ? Outcome{true, nullptr} : Outcome{};
    const Tile* src = existing ? existing->get() : j.default_tile.get();
    if (src == nullptr || r.empty() || j.spp > 8 || j.bpp > 32)
        return Outcome{};
    const auto bpp = static_cast<std::size_t>(j.bpp);
    std::array<float, 256> w{};
    std::array<std::uint8_t, 256 * 32> row{};
    // The copy is written front to back exactly once: old bytes up to each changed segment,
    // the segment, and the rest of the old bytes at the end.
    std::unique_ptr<Tile> copy;
    std::size_t filled = 0;
    const int n = r.x1 - r.x0;
    const std::size_t seg = static_cast<std::size_t>(n) * bpp;
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
        const std::size_t off = (static_cast<std::size_t>(y) * 256 + r.x0) * bpp;
        if (off + seg > src->size())
            continue;
        row_weights(j, mv, y, r.x0, r.x1, w.data());
        const std::uint8_t* old = src->data() + off;
        compute_row(j, old, w.data(), n, row.data());
        if (std::memcmp(row.data(), old, seg) == 0)
            continue;
        if (!copy) {
            auto c = detail::try_tile(src->size());
            if (!c)
                return tl::unexpected(detail::memory_while(op_text(j.op), c.error()));
            copy = std::move(*c);
        }
        std::memcpy(copy->data() + filled, src->data() + filled, off - filled);
        std::memcpy(copy->data() + off, row.data(), seg);
        filled = off + seg;
    }
    if (copy)
        std::memcpy(copy->data() + filled, src->data() + filled, src->size() - filled);
    return finish_tile(j, std::move(copy), existing != nullptr);
}

/// The fill's solid pixel and its shared tile, when the fill may use them.
void prepare_fill(Job& j, const FillColor& color, bool keep_alpha) {
    auto& f = j.fill;
    f.rgb = {color.r, color.g, color.b};
    f.opacity = color.opacity;
    f.keep_alpha = keep_alpha && j.format.alpha;
    const bool solid = color.opacity == 1.0f && !f.keep_alpha &&
                       (j.mask == nullptr || j.mask->format().sample != SampleFormat::F32);
    const Rect& a = j.area;
    const std::uint64_t pixels =
        a.x0 >= a.x1 || a.y0 >= a.y1
            ? 0
            : static_cast<std::uint64_t>(static_cast<std::int64_t>(a.x1) - a.x0) *
                  static_cast<std::uint64_t>(static_cast<std::int64_t>(a.y1) - a.y0);
    // Without a mask every weight is 1: an 8-bit RGB fill then takes its bytes from a table,
    // worth building once the area holds a few tiles.
    if (!solid && j.mask == nullptr && detail::fast_rows() && pixels >= kLutMinPixels &&
        j.format.sample == SampleFormat::U8 && color::is_rgb_like(j.format.mode)) {
        j.fill_lut = detail::build_fill_lut(f);
        f.lut = j.fill_lut.data();
    }
    if (!solid)
        return;
    std::array<float, 8> v{};
    color::rgb_to_mode_values(j.format.alpha, j.format.mode, {color.r, color.g, color.b, 1.0f}, v);
    const auto spp = static_cast<std::size_t>(j.spp);
    color::encode_pixel(j.format, std::span<const float>(v.data(), spp),
                        std::span<std::uint8_t>(f.solid.data(), static_cast<std::size_t>(j.bpp)));
    f.has_solid = true;
    j.uniform = Tile::new_uniform(j.format, std::span<const float>(v.data(), spp));
}

tl::expected<void, TileOpError> run(Surface& surface, const Rect& area, const Surface* mask, Op op,
                                    const FillColor* color, bool keep_alpha) {
    Job j;
    j.surface = &surface;
    j.mask = mask;
    j.area = area;
    j.op = op;
    j.format = surface.format();
    j.spp = j.format.samples_per_pixel();
    j.bpp = j.format.bytes_per_pixel();
    if (op != Op::Fill) {
        if (!j.format.alpha)
            return {};
        j.default_zero = detail::all_zero(surface.default_pixel());
    } else if (j.bpp <= 32) {
        prepare_fill(j, *color, keep_alpha);
    }
    auto keys = detail::try_tile_key_list(area, op_text(op));
    if (!keys)
        return tl::unexpected(keys.error());
    std::vector<Outcome> outcomes;
    try {
        outcomes.resize(keys->size());
    } catch (const std::bad_alloc&) {
        return tl::unexpected(detail::memory_for(
            op_text(op),
            fmt::format("not enough memory for {} bytes", keys->size() * sizeof(Outcome))));
    }
    const bool some_missing = std::any_of(
        keys->begin(), keys->end(), [&](TileKey k) { return surface.tile(k.tx, k.ty) == nullptr; });
    if (some_missing) {
        auto t = detail::try_tile_filled(j.format, surface.default_pixel());
        if (!t)
            return tl::unexpected(detail::memory_while(op_text(op), t.error()));
        j.default_tile = std::move(*t);
    }
    detail::StopSlot slot;
    detail::for_each_index(keys->size(), slot, [&](std::size_t i) {
        auto o = run_tile(j, (*keys)[i]);
        if (!o)
            slot.fail(std::move(o.error()));
        else
            outcomes[i] = std::move(*o);
    });
    if (auto e = slot.take())
        return tl::unexpected(std::move(*e));
    for (std::size_t i = 0; i < keys->size(); ++i) {
        Outcome& o = outcomes[i];
        if (!o.changed)
            continue;
        if (o.tile)
            surface.insert_tile((*keys)[i], std::move(o.tile));
        else
            surface.remove_tile((*keys)[i]);
    }
    return {};
}

}  // namespace

tl::expected<void, TileOpError> fill_layer_pixels(Surface& surface, const Rect& area,
                                                  const FillColor& color, const Surface* mask,
                                                  bool keep_alpha) {
    return run(surface, area, mask, Op::Fill, &color, keep_alpha);
}

tl::expected<void, TileOpError> erase_layer_pixels(Surface& surface, const Rect& area,
                                                   const Surface* mask) {
    return run(surface, area, mask, Op::Erase, nullptr, false);
}

tl::expected<void, TileOpError> lift_layer_pixels(Surface& surface, const Rect& area,
                                                  const Surface* mask) {
    return run(surface, area, mask, Op::Lift, nullptr, false);
}

float color_sample_to_f32(std::span<const std::uint8_t> pixel, SampleFormat sample,
                          std::size_t index) {
    const auto bps = static_cast<std::size_t>(bytes_per_sample(sample));
    if (index >= pixel.size() / bps)
        throw std::out_of_range("sample index past the pixel");
    return detail::load_sample(pixel.data() + index * bps, sample);
}

}  // namespace velmora::tileops
