// Tile blending for fill, stroke and paste: whole tiles replaced by one shared uniform tile,
// untouched tiles passed back, the rest blended pixel by pixel in place or in a copy.
#include "velmora/tileops/blend_tiles.hpp"

#include <cstring>

#include "blend_pixel.hpp"
#include "tile_common.hpp"
#include "velmora/color/blend.hpp"
#include "velmora/color/color.hpp"
#include "velmora/color/pixel.hpp"

namespace velmora::tileops {

using raster::KeyedTile;
using raster::SharedTile;
using raster::Tile;
using raster::TileKey;

namespace detail {

std::optional<std::array<float, 4>> compose_pixel(BlendMode mode, bool preserve,
                                                  bool history_replace,
                                                  const std::array<float, 4>& old,
                                                  const std::array<float, 3>& cs, float as,
                                                  float c) {
    const float ab = old[3];
    const color::Rgb cb{old[0], old[1], old[2]};
    std::array<float, 4> out{};
    if (history_replace && mode == BlendMode::Normal) {
        const float ao = as * c + (1.0f - c) * ab;
        if (ao > 0.0f)
            for (int k = 0; k < 3; ++k)
                out[k] = (c * as * cs[k] + (1.0f - c) * ab * cb[k]) / ao;
        out[3] = preserve ? ab : (ao > 0.0f ? ao : 0.0f);
        return out;
    }
    const float a = as * c;
    if (!(a > 0.0f))
        return std::nullopt;
    const color::Rgb b = color::blend_rgb(mode, cb, cs, 1.0f);
    if (preserve) {
        for (int k = 0; k < 3; ++k)
            out[k] = a * b[k] + (1.0f - a) * cb[k];
        out[3] = ab;
        return out;
    }
    const float ao = a + (1.0f - a) * ab;
    if (!(ao > 0.0f))
        return std::array<float, 4>{};
    for (int k = 0; k < 3; ++k)
        out[k] = (a * ab * b[k] + a * (1.0f - ab) * cs[k] + (1.0f - a) * ab * cb[k]) / ao;
    out[3] = ao;
    return out;
}

}  // namespace detail

int fill_source_values(bool alpha, ColorMode mode, const FillSource& fill,
                       std::span<float, 8> out) {
    const bool uniform = fill.kind == FillSource::Kind::ColorWithCmyk ||
                         (fill.kind == FillSource::Kind::Color && fill.color[3] >= 1.0f);
    if (!uniform)
        return 0;
    std::array<float, 5> v{};
    const int n = color::rgb_to_mode_values(alpha, mode, fill.color, v);
    if (mode == ColorMode::Cmyk && fill.kind == FillSource::Kind::ColorWithCmyk)
        for (int k = 0; k < 4; ++k)
            v[static_cast<std::size_t>(k)] = fill.cmyk[static_cast<std::size_t>(k)];
    std::copy(v.begin(), v.begin() + n, out.begin());
    return n;
}

SharedTile make_uniform_fill_tile(const PixelFormat& target, const FillSource& fill,
                                  const BlendParams& params) {
    std::array<float, 8> v{};
    const int n = fill_source_values(target.alpha, target.mode, fill, v);
    if (n == 0 || params.mode != BlendMode::Normal || !(params.opacity >= 1.0f) ||
        (params.preserve_transparency && target.alpha))
        return nullptr;
    return Tile::new_uniform(target, std::span<const float>(v.data(), static_cast<std::size_t>(n)));
}

namespace {

constexpr std::string_view kBlendText = "blending a pixel tile";

struct BlendKernel {
    const TileBlendInput& in;
    int spp;
    std::size_t bpp;
    bool preserve;
    std::optional<std::array<std::uint8_t, 32>> fast;  // pre-encoded fill pixel, Normal only
    std::size_t fast_len = 0;

    Rgba source_at(std::int32_t x, std::int32_t y) const {
        if (in.fill.kind != FillSource::Kind::Pixels)
            return in.fill.color;
        const Rect& r = in.fill.rect;
        if (x < r.x0 || x >= r.x1 || y < r.y0 || y >= r.y1)
            return {0, 0, 0, 0};
        const auto i = static_cast<std::size_t>((static_cast<std::int64_t>(y) - r.y0) *
                                                    (static_cast<std::int64_t>(r.x1) - r.x0) +
                                                (static_cast<std::int64_t>(x) - r.x0));
        return i < in.fill.pixels.size() ? in.fill.pixels[i] : Rgba{0, 0, 0, 0};
    }

    void pixel(std::uint8_t* p, std::int32_t x, std::int32_t y, float coverage) const {
        float c = coverage * in.params.opacity;
        if (!(c > 0.0f))
            return;
        if (c >= 1.0f && fast) {
            std::memcpy(p, fast->data(), fast_len);
            return;
        }
        std::array<float, 8> s{};
        const SampleFormat sf = in.target.sample;
        const int bps = bytes_per_sample(sf);
        for (int k = 0; k < spp; ++k)
            s[static_cast<std::size_t>(k)] = detail::load_sample(p + k * bps, sf);
        const auto old = color::pixel_to_rgba(in.target, s);
        Rgba src = source_at(x, y);
        BlendMode mode = in.params.mode;
        if (mode == BlendMode::Dissolve) {
            if (!detail::dissolve_draws(x, y, c * src[3]))
                return;
            c = 1.0f;
            src[3] = 1.0f;
            mode = BlendMode::Normal;
        }
        const auto res = detail::compose_pixel(mode, preserve, in.params.history_replace, old,
                                               {src[0], src[1], src[2]}, src[3], c);
        if (!res)
            return;
        std::array<float, 5> v{};
        const int n = color::rgb_to_mode_values(in.target.alpha, in.target.mode, *res, v);
        color::encode_pixel(in.target,
                            std::span<const float>(v.data(), static_cast<std::size_t>(n)),
                            std::span<std::uint8_t>(p, bpp));
    }

    tl::expected<KeyedTile, TileOpError> item(KeyedTile it) const {
        const detail::LocalRect r = detail::clip_to_tile(it.first, in.area);
        detail::MaskView sel;
        if (in.selection)
            sel = detail::MaskView::of(*in.selection, it.first);
        if (in.uniform_tile && r.whole() &&
            (!in.selection || detail::tile_region_is_opaque(sel, r)))
            return KeyedTile{it.first, in.uniform_tile};
        if (!(in.params.opacity > 0.0f) ||
            (in.selection && detail::tile_region_is_transparent(sel, r)) || r.empty())
            return it;
        SharedTile t = std::move(it.second);
        if (t.use_count() != 1) {
            auto c = detail::try_tile_copy(t->bytes());
            if (!c)
                return tl::unexpected(detail::memory_while(kBlendText, c.error()));
            t = SharedTile(std::move(*c));
        }
        const Rect tr = raster::tile_rect(it.first);
        for (std::int32_t y = r.y0; y < r.y1; ++y)
            for (std::int32_t x = r.x0; x < r.x1; ++x) {
                const std::size_t i =
                    static_cast<std::size_t>(y) * 256 + static_cast<std::size_t>(x);
                if ((i + 1) * bpp > t->size())
                    continue;
                float cov = 1.0f;
                if (in.selection) {
                    const auto v = sel.at(i);
                    cov = v ? *v : 0.0f;
                }
                pixel(t->data() + i * bpp, tr.x0 + x, tr.y0 + y, cov);
            }
        return KeyedTile{it.first, std::move(t)};
    }
};

}  // namespace

tl::expected<KeyedTileList, TileOpError> par_blend_stroke_tiles(const TileBlendInput& in,
                                                                KeyedTileList items) {
    BlendKernel k{in,
                  in.target.samples_per_pixel(),
                  static_cast<std::size_t>(in.target.bytes_per_pixel()),
                  in.params.preserve_transparency || !in.target.alpha,
                  std::nullopt,
                  0};
    if (k.bpp > 32 || k.spp > 8)
        return items;
    std::array<float, 8> v{};
    const int n = fill_source_values(in.target.alpha, in.target.mode, in.fill, v);
    if (in.params.mode == BlendMode::Normal && n > 0) {
        std::array<std::uint8_t, 32> px{};
        color::encode_pixel(in.target,
                            std::span<const float>(v.data(), static_cast<std::size_t>(n)),
                            std::span<std::uint8_t>(px.data(), k.bpp));
        k.fast = px;
        k.fast_len = k.bpp;
        if (in.params.preserve_transparency && in.target.alpha)
            k.fast_len -= static_cast<std::size_t>(bytes_per_sample(in.target.sample));
    }
    KeyedTileList out(items.size());
    detail::StopSlot slot;
    detail::for_each_index(items.size(), slot, [&](std::size_t i) {
        auto r = k.item(std::move(items[i]));
        if (!r)
            slot.fail(std::move(r.error()));
        else
            out[i] = std::move(*r);
    });
    if (auto e = slot.take())
        return tl::unexpected(std::move(*e));
    return out;
}

}  // namespace velmora::tileops
