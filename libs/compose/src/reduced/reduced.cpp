// Reduced-resolution rendering: the source window is rendered band by band (or, when every
// visible layer is simple, cell by cell with uniform cells standing in as one pixel) and each
// band is folded at once into per-output-pixel sums of premultiplied colour; the sums are then
// normalised into straight RGBA. Sums are taken in a fixed order, so the bytes never depend on
// the thread count.
#include <algorithm>
#include <atomic>
#include <cmath>

#include <tbb/parallel_for.h>

#include "reduced_detail.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/compose/reduced.hpp"
#include "velmora/doc/doc.hpp"

namespace velmora::compose {

namespace {

thread_local ReducedRenderStats t_stats;

std::int32_t sat32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

std::int64_t output_side(std::uint32_t requested, std::int64_t src) {
    return src > 0 ? std::min<std::int64_t>(requested, src) : 1;
}

/// The output pixel that holds source offset s: floor((out (s + 1) - 1) / src). Sides are below
/// 2^32, so the product fits in 64 unsigned bits.
std::int64_t output_of(std::int64_t s, std::int64_t src, std::int64_t out) {
    const std::uint64_t p = std::uint64_t(out) * std::uint64_t(s + 1);
    return p == 0 ? 0 : std::int64_t((p - 1) / std::uint64_t(src));
}

std::int64_t band_height(std::int64_t region_width) {
    const std::int64_t w = std::max<std::int64_t>(region_width, 1);
    if (w > 8388608)
        return 256;
    const std::int64_t h = (8388608 / w + 255) / 256 * 256;
    return std::max<std::int64_t>(h, 256);
}

RgbaImage normalise(const detail::ReductionGrid& g, const std::vector<Rgba>& sums) {
    RgbaImage out;
    out.rect = g.window;
    out.pixels.resize(sums.size());
    const std::size_t w = g.col_start.size();
    tbb::parallel_for(std::size_t{0}, g.row_start.size(), [&](std::size_t j) {
        const float bh = float(g.row_end[j] - g.row_start[j]);
        for (std::size_t i = 0; i < w; ++i) {
            const Rgba& s = sums[j * w + i];
            Rgba& o = out.pixels[j * w + i];
            if (s[3] > 0.0f) {
                const float n = float(g.col_end[i] - g.col_start[i]) * bh;
                o = {s[0] / s[3], s[1] / s[3], s[2] / s[3], s[3] / n};
            } else {
                o = {0.0f, 0.0f, 0.0f, 0.0f};
            }
        }
    });
    return out;
}

void banded_path(const Compositor& comp, const detail::ReductionGrid& g, std::vector<Rgba>& sums) {
    const Rect& reg = g.region;
    const std::int64_t bh = band_height(std::int64_t(reg.x1) - reg.x0);
    // A band of 256 rows over more than 4194304 columns would pass the render's pixel limit and
    // come back empty: such bands are rendered in pieces of at most that many columns.
    const std::int64_t cols = std::max<std::int64_t>(std::int64_t(kMaxRenderPixels) / bh, 1);
    for (std::int64_t y = reg.y0; y < reg.y1; y += bh) {
        for (std::int64_t x = reg.x0; x < reg.x1; x += cols) {
            const Rect band{sat32(x), sat32(y), sat32(std::min<std::int64_t>(reg.x1, x + cols)),
                            sat32(std::min<std::int64_t>(reg.y1, y + bh))};
            RgbaImage img = comp.render_region(band, kBandRows);
            if (img.pixels.empty())
                continue;
            std::vector<detail::Piece> pieces{{&img, band, {}}};
            detail::fold_pieces(g, pieces, sums);
        }
    }
}

}  // namespace

namespace detail {

ReducedRenderStats& thread_stats() {
    return t_stats;
}

}  // namespace detail

std::int64_t box_start(std::int64_t j, std::int64_t src, std::int64_t out) {
    // j <= out and src are below 2^32: the product fits in 64 unsigned bits.
    if (out <= 0 || j <= 0 || src <= 0)
        return 0;
    return std::int64_t(std::uint64_t(j) * std::uint64_t(src) / std::uint64_t(out));
}

std::int64_t box_end(std::int64_t j, std::int64_t src, std::int64_t out) {
    const std::int64_t s = box_start(j, src, out);
    return std::min(src, std::max(box_start(j + 1, src, out), s + 1));
}

ReducedRenderStats last_reduced_render_stats() {
    return t_stats;
}

RgbaImage render_reduced(const doc::Doc& doc, const Rect& src, std::uint32_t width,
                         std::uint32_t height, std::optional<Rect> clip) {
    const bool prereduced = t_stats.prereduced;
    t_stats = {};
    t_stats.prereduced = prereduced;
    const std::int64_t sw = std::max<std::int64_t>(std::int64_t(src.x1) - src.x0, 0);
    const std::int64_t sh = std::max<std::int64_t>(std::int64_t(src.y1) - src.y0, 0);
    const std::int64_t M = output_side(width, sw), O = output_side(height, sh);
    if (sw == 0 || sh == 0) {
        if (clip)
            return RgbaImage{{}, Rect{0, 0, 0, 0}};
        return RgbaImage::transparent(Rect{0, 0, sat32(M), sat32(O)});
    }
    Rect window{0, 0, sat32(M), sat32(O)};
    if (clip) {
        const Rect c{std::max(clip->x0, src.x0), std::max(clip->y0, src.y0),
                     std::min(clip->x1, src.x1), std::min(clip->y1, src.y1)};
        if (c.is_empty())
            return RgbaImage{{}, Rect{0, 0, 0, 0}};
        const std::int64_t cx0 = std::int64_t(c.x0) - src.x0, cx1 = std::int64_t(c.x1) - src.x0;
        const std::int64_t cy0 = std::int64_t(c.y0) - src.y0, cy1 = std::int64_t(c.y1) - src.y0;
        window = Rect{sat32(output_of(cx0, sw, M)), sat32(output_of(cy0, sh, O)),
                      sat32(output_of(cx1 - 1, sw, M) + 1), sat32(output_of(cy1 - 1, sh, O) + 1)};
    }
    const detail::ReductionGrid g = detail::make_grid(src, sw, sh, M, O, window);
    if (M == sw && O == sh) {
        RgbaImage img = render_document_region(doc, g.region, kBandRows);
        // A window past the render's pixel limit comes back without pixels: say so in its rect.
        img.rect = img.pixels.empty() ? Rect{0, 0, 0, 0} : window;
        return img;
    }
    const PatternStore store(doc.patterns, doc.mode);
    const Compositor comp(doc, store);
    std::vector<Rgba> sums(pixel_count(window), Rgba{0, 0, 0, 0});
    if (detail::sparse_path_allowed(doc)) {
        t_stats.sparse = true;
        detail::sparse_path(doc, comp, g, sums);
    } else {
        banded_path(comp, g, sums);
    }
    return normalise(g, sums);
}

RgbaImage render_thumbnail(const doc::Doc& doc, std::uint32_t max_side) {
    const std::int64_t W = std::min<std::int64_t>(doc.size.width, INT32_MAX);
    const std::int64_t H = std::min<std::int64_t>(doc.size.height, INT32_MAX);
    std::int64_t longest = std::max(W, H);
    if (longest == 0)
        longest = 1;
    const float scale = std::min(float(max_side) / float(longest), 1.0f);
    auto side = [&](std::uint32_t doc_side, std::int64_t s) -> std::uint32_t {
        if (doc_side == 0)
            return 1;
        const double v = std::round(double(float(double(s) * double(scale))));
        const auto u = v <= 0 ? 0u : v >= 4294967295.0 ? 4294967295u : std::uint32_t(v);
        return std::max(u, 1u);
    };
    const std::uint32_t ow = side(doc.size.width, W), oh = side(doc.size.height, H);
    const std::uint64_t m = std::max<std::uint32_t>(max_side, 1);
    const std::uint64_t divisor = m >= 2147483648ULL ? 4294967295ULL : 2 * m;
    const auto factor = static_cast<std::uint32_t>(std::uint64_t(longest) / divisor);
    const std::uint64_t pixels = std::uint64_t(doc.size.width) * doc.size.height;
    if (factor >= 2 && pixels > kPrereductionPixels && supports_prereduction(doc)) {
        const doc::Doc copy = reduced_doc_copy(doc, factor);
        const Rect src{0, 0, sat32(std::min<std::int64_t>(copy.size.width, INT32_MAX)),
                       sat32(std::min<std::int64_t>(copy.size.height, INT32_MAX))};
        t_stats.prereduced = true;
        RgbaImage out = render_reduced(copy, src, ow, oh);
        t_stats.prereduced = true;
        return out;
    }
    t_stats.prereduced = false;
    return render_reduced(doc, Rect{0, 0, sat32(W), sat32(H)}, ow, oh);
}

ThumbnailRgba8 render_thumbnail_rgba8(const doc::Doc& doc, std::uint32_t max_side) {
    const RgbaImage img = render_thumbnail(doc, max_side);
    ThumbnailRgba8 out;
    if (img.pixels.empty())
        return out;
    out.width = std::uint32_t(std::max(img.rect.x1 - img.rect.x0, 0));
    out.height = std::uint32_t(std::max(img.rect.y1 - img.rect.y0, 0));
    const std::size_t n = img.pixels.size();
    out.bytes.resize(n * 4);
    const std::size_t chunks = (n + 16383) / 16384;
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t c) {
        const std::size_t end = std::min(n, (c + 1) * 16384);
        for (std::size_t i = c * 16384; i < end; ++i)
            for (int k = 0; k < 4; ++k) {
                const float x = img.pixels[i][k];
                const float v = x > 0.0f ? std::floor(x * 255.0f + 0.5f) : 0.0f;
                out.bytes[i * 4 + k] = std::uint8_t(v < 255.0f ? v : 255.0f);
            }
    });
    return out;
}

}  // namespace velmora::compose
