// The paint bucket's kernel: per piece of the fill bounds, blend the colour or pattern into the
// piece's pixels with the coverage, opacity, selection and mode, or erase for "clear".
#include <algorithm>

#include "blend_pixel.hpp"
#include "tile_common.hpp"
#include "velmora/color/color.hpp"
#include "velmora/color/pixel.hpp"
#include "velmora/tileops/blend_tiles.hpp"

namespace velmora::tileops {

namespace {

struct BucketKernel {
    const BucketFillInput& in;
    std::span<const Rgba> image;
    Rect image_rect;
    const Rgba* color;  // the colour form, else the image
    int spp;

    float coverage(std::int32_t x, std::int32_t y) const {
        const Rect& r = in.coverage_rect;
        if (x < r.x0 || x >= r.x1 || y < r.y0 || y >= r.y1)
            return 0.0f;
        const auto i = static_cast<std::size_t>((static_cast<std::int64_t>(y) - r.y0) *
                                                    (static_cast<std::int64_t>(r.x1) - r.x0) +
                                                (static_cast<std::int64_t>(x) - r.x0));
        return i < in.coverage.size() ? static_cast<float>(in.coverage[i]) / 255.0f : 0.0f;
    }
    float selection(std::int32_t x, std::int32_t y) const {
        if (!in.selection)
            return 1.0f;
        const auto v =
            detail::MaskView::of(*in.selection, {raster::tile_of(x), raster::tile_of(y)})
                .at(static_cast<std::size_t>(y & 255) * 256 + static_cast<std::size_t>(x & 255));
        return v ? *v : 0.0f;
    }
    Rgba source(std::int32_t x, std::int32_t y) const {
        if (color)
            return *color;
        const Rect& r = image_rect;
        const auto i = static_cast<std::int64_t>(y - static_cast<std::int64_t>(r.y0)) *
                           (static_cast<std::int64_t>(r.x1) - r.x0) +
                       (static_cast<std::int64_t>(x) - r.x0);
        return i >= 0 && static_cast<std::size_t>(i) < image.size()
                   ? image[static_cast<std::size_t>(i)]
                   : Rgba{0, 0, 0, 0};
    }

    /// New values of one pixel (in place in `v`, which holds the old ones).
    void paint(float* v, float m, std::int32_t x, std::int32_t y) const {
        const PixelFormat& f = in.target->format();
        const auto old =
            color::pixel_to_rgba(f, std::span<const float>(v, static_cast<std::size_t>(spp)));
        const bool preserve = in.preserve_transparency || !f.alpha;
        if (in.mode == kBucketClear) {
            if (!preserve)
                v[spp - 1] = old[3] * (1.0f - std::min(m, 1.0f));
            return;
        }
        const Rgba s = source(x, y);
        // A byte past the modes is not a mode; it paints as Normal.
        const BlendMode mode =
            in.mode < kBlendModeCount ? static_cast<BlendMode>(in.mode) : BlendMode::Normal;
        const auto res =
            detail::compose_pixel(mode, preserve, false, old, {s[0], s[1], s[2]}, s[3], m);
        if (!res)
            return;
        std::array<float, 5> out{};
        const int n = color::rgb_to_mode_values(f.alpha, f.mode, *res, out);
        if (f.mode == ColorMode::Cmyk && in.exact_cmyk && mode == BlendMode::Normal && m >= 1.0f)
            std::copy(in.exact_cmyk->begin(), in.exact_cmyk->end(), out.begin());
        std::copy(out.begin(), out.begin() + std::min(n, spp), v);
    }

    std::optional<BucketPiece> piece(const Rect& p) const {
        std::vector<float> buf;
        const auto w = static_cast<std::size_t>(p.x1 - p.x0);
        for (std::int32_t y = p.y0; y < p.y1; ++y)
            for (std::int32_t x = p.x0; x < p.x1; ++x) {
                const float m = coverage(x, y) * in.opacity * selection(x, y);
                if (!(m > 0.0f))
                    continue;
                if (buf.empty()) {
                    buf.assign(
                        w * static_cast<std::size_t>(p.y1 - p.y0) * static_cast<std::size_t>(spp),
                        0.0f);
                    in.target->read_region_into(p, buf);
                }
                const std::size_t i =
                    static_cast<std::size_t>(y - p.y0) * w + static_cast<std::size_t>(x - p.x0);
                paint(buf.data() + i * static_cast<std::size_t>(spp), m, x, y);
            }
        if (buf.empty())
            return std::nullopt;
        return BucketPiece{p, std::move(buf)};
    }
};

std::vector<BucketPiece> run(const BucketKernel& k, std::span<const Rect> pieces) {
    std::vector<std::optional<BucketPiece>> slots(pieces.size());
    detail::StopSlot never;
    detail::for_each_index(pieces.size(), never, [&](std::size_t i) {
        const Rect& p = pieces[i];
        if (p.x0 < p.x1 && p.y0 < p.y1 && p.x1 - p.x0 <= 256 && p.y1 - p.y0 <= 256)
            slots[i] = k.piece(p);
    });
    std::vector<BucketPiece> out;
    for (auto& s : slots)
        if (s)
            out.push_back(std::move(*s));
    return out;
}

}  // namespace

std::vector<BucketPiece> par_bucket_fill_tiles(const BucketFillInput& input,
                                               std::span<const Rect> pieces,
                                               std::span<const Rgba> image,
                                               const Rect& image_rect) {
    const BucketKernel k{input, image, image_rect, nullptr, input.target->samples_per_pixel()};
    return run(k, pieces);
}

std::vector<BucketPiece> par_bucket_fill_color_tiles(const BucketFillInput& input,
                                                     std::span<const Rect> pieces,
                                                     const Rgba& color) {
    const BucketKernel k{input, {}, {}, &color, input.target->samples_per_pixel()};
    return run(k, pieces);
}

std::vector<Rect> bucket_pieces(const Rect& bounds) {
    std::vector<Rect> out;
    for (raster::TileKey key : area_tile_keys(bounds)) {
        const Rect t = raster::tile_rect(key);
        out.push_back({std::max(t.x0, bounds.x0), std::max(t.y0, bounds.y0),
                       std::min(t.x1, bounds.x1), std::min(t.y1, bounds.y1)});
    }
    return out;
}

}  // namespace velmora::tileops
