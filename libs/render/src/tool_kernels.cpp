#include "velmora/render/tool_kernels.hpp"

#include <algorithm>
#include <cstring>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "velmora/color/blend.hpp"
#include "velmora/color/color.hpp"
#include "velmora/color/pixel.hpp"

namespace velmora::render {

namespace {

std::size_t area(const Rect& r) {
    return static_cast<std::size_t>(r.width()) * r.height();
}

// Runs `body` for each piece in parallel and keeps the results that exist, in piece order.
template <class Result, class Body>
std::vector<Result> for_pieces(std::span<const Rect> pieces, const Body& body) {
    std::vector<std::optional<Result>> slots(pieces.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, pieces.size(), 1), [&](const auto& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i)
            slots[i] = body(pieces[i]);
    });
    std::vector<Result> out;
    for (auto& s : slots)
        if (s)
            out.push_back(std::move(*s));
    return out;
}

std::vector<float> first_channel(const raster::Surface& s, const Rect& r) {
    const auto v = s.read_region(r);
    const std::size_t spp = static_cast<std::size_t>(s.format().samples_per_pixel());
    std::vector<float> out(area(r));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = v[i * spp];
    return out;
}

// The blended RGBA of one pixel, or none when it stays as it is.
std::optional<std::array<float, 4>> gradient_pixel(const std::array<float, 4>& b, float v,
                                                   std::uint8_t blend, bool keep_alpha,
                                                   const float* src) {
    if (blend == kClearBlend) {
        if (keep_alpha)
            return std::nullopt;
        return std::array{b[0], b[1], b[2], b[3] * (1.0f - std::min(v, 1.0f))};
    }
    const float q = src[3] * v;
    if (!(q > 0.0f))
        return std::nullopt;
    const color::Rgb mixed = color::blend_rgb(static_cast<BlendMode>(blend), {b[0], b[1], b[2]},
                                              {src[0], src[1], src[2]}, 1.0f);
    std::array<float, 4> out{};
    if (keep_alpha) {
        for (int c = 0; c < 3; ++c)
            out[c] = (1.0f - q) * b[c] + q * mixed[c];
        out[3] = b[3];
        return out;
    }
    const float x = (1.0f - q) * b[3];
    const float a = q + x;
    if (!(a > 0.0f))
        return std::array<float, 4>{};
    for (int c = 0; c < 3; ++c)
        out[c] = (x * b[c] + (1.0f - b[3]) * q * src[c] + b[3] * q * mixed[c]) / a;
    out[3] = a;
    return out;
}

void store_sample(std::uint8_t* px, SampleFormat s, std::size_t index, float v) {
    switch (s) {
        case SampleFormat::U8:
            px[index] = color::encode_u8(v);
            return;
        case SampleFormat::U16: {
            const std::uint16_t u = color::encode_u16(v);
            std::memcpy(px + 2 * index, &u, 2);
            return;
        }
        case SampleFormat::F32:
            std::memcpy(px + 4 * index, &v, 4);
            return;
    }
}

}  // namespace

std::vector<GradientPiece> apply_gradient_pieces(const raster::Surface& target, float opacity,
                                                 const raster::Surface* coverage,
                                                 std::uint8_t blend, bool keep_alpha,
                                                 const GradientRowSampler& gradient,
                                                 std::span<const Rect> pieces) {
    const PixelFormat fmt = target.format();
    const std::size_t spp = static_cast<std::size_t>(fmt.samples_per_pixel());
    return for_pieces<GradientPiece>(pieces, [&](const Rect& r) -> std::optional<GradientPiece> {
        if (r.is_empty())
            return std::nullopt;
        std::vector<float> cov =
            coverage ? first_channel(*coverage, r) : std::vector<float>(area(r), 1.0f);
        for (float& c : cov)
            c *= opacity;
        if (std::none_of(cov.begin(), cov.end(), [](float c) { return c > 0.0f; }))
            return std::nullopt;
        GradientPiece piece{r, target.read_region(r)};
        std::vector<float> row(4 * r.width());
        float values[5];
        for (std::uint32_t y = 0; y < r.height(); ++y) {
            const auto py = static_cast<std::int32_t>(static_cast<std::int64_t>(r.y0) + y);
            if (blend != kClearBlend)
                gradient(r.x0, py, r.width(), row.data());
            for (std::uint32_t x = 0; x < r.width(); ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * r.width() + x;
                if (!(cov[i] > 0.0f))
                    continue;
                float* px = piece.values.data() + i * spp;
                std::array<float, 4> rgba = color::pixel_to_rgba(fmt, {px, spp});
                if (auto out = gradient_pixel(rgba, cov[i], blend, keep_alpha, &row[4 * x]))
                    rgba = *out;
                color::rgb_to_mode_values(fmt.alpha, fmt.mode, rgba, values);
                std::copy(values, values + spp, px);
            }
        }
        return piece;
    });
}

std::uint8_t CoverageMap::at(std::int32_t px, std::int32_t py) const {
    const std::int64_t dx = static_cast<std::int64_t>(px) - x;
    const std::int64_t dy = static_cast<std::int64_t>(py) - y;
    if (dx < 0 || dy < 0 || static_cast<std::uint64_t>(dx) >= stride)
        return 0;
    const std::uint64_t idx =
        static_cast<std::uint64_t>(dy) * stride + static_cast<std::uint64_t>(dx);
    return idx < bytes.size() ? bytes[idx] : 0;
}

std::vector<EraserPiece> apply_magic_eraser_pieces(const raster::Surface& target,
                                                   const CoverageMap& coverage, float opacity,
                                                   const raster::Surface* selection,
                                                   std::optional<std::span<const float>> fill,
                                                   std::span<const Rect> pieces) {
    const PixelFormat fmt = target.format();
    const std::size_t spp = static_cast<std::size_t>(fmt.samples_per_pixel());
    const std::size_t bpp = static_cast<std::size_t>(fmt.bytes_per_pixel());
    const std::size_t alpha_index = spp - 1;
    return for_pieces<EraserPiece>(pieces, [&](const Rect& r) -> std::optional<EraserPiece> {
        bool any = false;
        for (std::int32_t y = r.y0; y < r.y1 && !any; ++y)
            for (std::int32_t x = r.x0; x < r.x1 && !any; ++x)
                any = coverage.at(x, y) != 0;
        if (!any)
            return std::nullopt;
        EraserPiece piece{r, target.read_interleaved(r)};
        const std::vector<float> sel =
            selection ? first_channel(*selection, r) : std::vector<float>{};
        for (std::uint32_t y = 0; y < r.height(); ++y)
            for (std::uint32_t x = 0; x < r.width(); ++x) {
                const std::uint8_t e =
                    coverage.at(static_cast<std::int32_t>(r.x0 + static_cast<std::int64_t>(x)),
                                static_cast<std::int32_t>(r.y0 + static_cast<std::int64_t>(y)));
                const std::size_t i = static_cast<std::size_t>(y) * r.width() + x;
                const float s = selection ? (i < sel.size() ? sel[i] : 0.0f) : 1.0f;
                const float w = static_cast<float>(e) / 255.0f * opacity * s;
                if (!(w > 0.0f))
                    continue;
                std::uint8_t* px = piece.bytes.data() + i * bpp;
                const std::span<const std::uint8_t> pixel{px, bpp};
                if (!fill) {
                    if (!fmt.alpha)
                        continue;
                    const float a = color::sample_to_f32(pixel, fmt.sample, alpha_index);
                    if (w >= 1.0f || !((1.0f - w) * a > 0.0f))
                        std::fill(px, px + bpp, std::uint8_t{0});
                    else
                        store_sample(px, fmt.sample, alpha_index, (1.0f - w) * a);
                    continue;
                }
                const std::size_t colours = std::min(fill->size(), fmt.alpha ? spp - 1 : spp);
                for (std::size_t k = 0; k < colours; ++k) {
                    const float c = color::sample_to_f32(pixel, fmt.sample, k);
                    store_sample(px, fmt.sample, k, c + ((*fill)[k] - c) * w);
                }
            }
        return piece;
    });
}

// ---- Inverted selection tiles -----------------------------------------------------------------

namespace {

bool plain_gray8(const PixelFormat& f) {
    return f.mode == ColorMode::Grayscale && f.sample == SampleFormat::U8 && !f.alpha;
}

// The inverted byte of pixel `p` of a source tile's bytes, or none past its data.
std::optional<std::uint8_t> inverted_at(std::span<const std::uint8_t> tile, const PixelFormat& f,
                                        std::size_t p) {
    const std::size_t bpp = static_cast<std::size_t>(f.bytes_per_pixel());
    if ((p + 1) * bpp > tile.size())
        return std::nullopt;
    if (plain_gray8(f))
        return static_cast<std::uint8_t>(255 - tile[p]);
    return color::encode_u8(1.0f - color::sample_to_f32(tile.subspan(p * bpp, bpp), f.sample, 0));
}

}  // namespace

InvertedTileMemo::InvertedTileMemo(const raster::Surface& source) : source_(&source) {
    for (const auto& [key, tile] : source.tiles())
        if (tile)
            entries_.emplace(tile.get(), std::make_unique<Entry>());
}

raster::SharedTile InvertedTileMemo::get(const raster::SharedTile& tile) const {
    const auto it = entries_.find(tile.get());
    if (it == entries_.end())
        return nullptr;
    Entry& e = *it->second;
    std::call_once(e.once, [&] {
        auto out = raster::Tile::allocate(raster::kTilePixels, true);
        if (!out)
            return;
        for (std::size_t p = 0; p < raster::kTilePixels; ++p)
            out->data()[p] = inverted_at(tile->bytes(), source_->format(), p).value_or(0);
        e.result = raster::SharedTile(std::move(out));
    });
    return e.result;
}

raster::SharedTile tile_from_bytes(std::span<const std::uint8_t> bytes,
                                   std::span<const std::uint8_t> default_tile,
                                   const raster::SharedTile& shared) {
    if (std::equal(bytes.begin(), bytes.end(), default_tile.begin(), default_tile.end()))
        return nullptr;
    if (shared &&
        std::equal(bytes.begin(), bytes.end(), shared->bytes().begin(), shared->bytes().end()))
        return shared;
    auto t = raster::Tile::allocate(bytes.size(), false);
    if (!t)
        return nullptr;
    std::memcpy(t->data(), bytes.data(), bytes.size());
    return raster::SharedTile(std::move(t));
}

std::optional<std::pair<raster::TileKey, raster::SharedTile>> inverted_mask_tile(
    raster::TileKey key, const InvertedTileInputs& in) {
    const Rect tile = raster::tile_rect(key);
    Rect cut{std::max(tile.x0, in.bounds.x0), std::max(tile.y0, in.bounds.y0),
             std::min(tile.x1, in.bounds.x1), std::min(tile.y1, in.bounds.y1)};
    if (cut.is_empty())
        cut = Rect{};
    const raster::SharedTile* src = in.source ? in.source->tile(key.tx, key.ty) : nullptr;
    if (cut == tile) {
        raster::SharedTile t =
            src && *src ? (in.memo ? in.memo->get(*src) : nullptr) : in.inverted_default_tile;
        if (!t)
            return std::nullopt;
        return std::pair{key, t};
    }
    std::vector<std::uint8_t> bytes(in.default_tile.begin(), in.default_tile.end());
    bytes.resize(raster::kTilePixels, 0);
    for (std::int32_t y = cut.y0; y < cut.y1; ++y)
        for (std::int32_t x = cut.x0; x < cut.x1; ++x) {
            const std::size_t p = static_cast<std::size_t>(y - tile.y0) * raster::kTileSide +
                                  static_cast<std::size_t>(x - tile.x0);
            std::optional<std::uint8_t> v;
            if (src && *src)
                v = inverted_at((*src)->bytes(), in.source->format(), p);
            bytes[p] = v.value_or(in.inverted_default);
        }
    raster::SharedTile t = tile_from_bytes(bytes, in.default_tile, in.reuse);
    if (!t)
        return std::nullopt;
    return std::pair{key, t};
}

}  // namespace velmora::render
