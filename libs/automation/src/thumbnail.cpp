#include "thumbnail.hpp"

#include <algorithm>
#include <cmath>

#include <tbb/parallel_for.h>

#include "velmora/compose/compositor.hpp"
#include "velmora/format/bundle.hpp"

namespace velmora::automation::detail {
namespace {

// Canvas pixels composited at once: the float composite of a region stays near 64 MiB.
constexpr std::uint64_t kRegionPixels = 4u << 20;

std::uint8_t to_byte(float v) {
    if (!(v > 0.0f)) {
        return 0;
    }
    return v >= 1.0f ? 255 : static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

// The source span [lo, hi) that output index i of n covers over a length of len.
std::pair<std::uint64_t, std::uint64_t> span(std::uint64_t i, std::uint64_t n, std::uint64_t len) {
    const std::uint64_t lo = i * len / n;
    return {lo, std::max((i + 1) * len / n, lo + 1)};
}

// Averages the canvas box [x0, x1) × [y0, y1) of `src` (straight RGBA over its rect), weighting
// colour by alpha, into one straight 8-bit pixel.
void average_box(const compose::RgbaImage& src, std::uint64_t x0, std::uint64_t x1,
                 std::uint64_t y0, std::uint64_t y1, std::uint8_t* __restrict__ out) {
    double r = 0, g = 0, b = 0, a = 0;
    const std::size_t w = src.width();
    for (std::uint64_t y = y0; y < y1; ++y) {
        const compose::Rgba* row = src.pixels.data() + (y - src.rect.y0) * w - src.rect.x0;
        for (std::uint64_t x = x0; x < x1; ++x) {
            const float alpha = std::clamp(row[x][3], 0.0f, 1.0f);
            r += double(row[x][0]) * alpha;
            g += double(row[x][1]) * alpha;
            b += double(row[x][2]) * alpha;
            a += alpha;
        }
    }
    if (a <= 0.0) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    out[0] = to_byte(float(r / a));
    out[1] = to_byte(float(g / a));
    out[2] = to_byte(float(b / a));
    out[3] = to_byte(float(a / double((x1 - x0) * (y1 - y0))));
}

// Output size: the longer side at most `bound`, never enlarged.
std::pair<std::uint32_t, std::uint32_t> reduced_size(std::uint32_t w, std::uint32_t h,
                                                     std::uint32_t bound) {
    bound = std::max<std::uint32_t>(bound, 1);
    if (std::max(w, h) <= bound) {
        return {w, h};
    }
    const double scale = double(bound) / double(std::max(w, h));
    return {std::clamp<std::uint32_t>(std::uint32_t(std::lround(w * scale)), 1, bound),
            std::clamp<std::uint32_t>(std::uint32_t(std::lround(h * scale)), 1, bound)};
}

// Fills output pixels [ox0, ox1) × [oy0, oy1) of `out` from `src`, which covers their boxes.
void reduce_into(const compose::RgbaImage& src, std::uint32_t w, std::uint32_t h,
                 format::PreviewImage& out, std::uint32_t ox0, std::uint32_t ox1, std::uint32_t oy0,
                 std::uint32_t oy1) {
    tbb::parallel_for(oy0, oy1, [&](std::uint32_t oy) {
        const auto [y0, y1] = span(oy, out.height, h);
        for (std::uint32_t ox = ox0; ox < ox1; ++ox) {
            const auto [x0, x1] = span(ox, out.width, w);
            average_box(src, x0, x1, y0, y1,
                        out.pixels.data() + (std::size_t(oy) * out.width + ox) * 4);
        }
    });
}

// Renders the canvas region by region, each region holding whole output boxes, so that the
// float composite in memory stays bounded whatever the canvas size.
format::PreviewImage render_reduced(const doc::Doc& doc, std::uint32_t bound) {
    const std::uint32_t w = doc.size.width;
    const std::uint32_t h = doc.size.height;
    format::PreviewImage out;
    std::tie(out.width, out.height) = reduced_size(w, h, bound);
    out.pixels.resize(std::size_t(out.width) * out.height * 4);
    const std::uint64_t box_w = (std::uint64_t(w) + out.width - 1) / out.width;
    const std::uint64_t box_h = (std::uint64_t(h) + out.height - 1) / out.height;
    const std::uint64_t boxes = std::max<std::uint64_t>(kRegionPixels / (box_w * box_h), 1);
    const auto cols = std::uint32_t(std::clamp<std::uint64_t>(boxes, 1, out.width));
    const auto rows = std::uint32_t(std::clamp<std::uint64_t>(boxes / cols, 1, out.height));
    for (std::uint32_t oy = 0; oy < out.height; oy += rows) {
        const std::uint32_t oy1 = std::min(out.height, oy + rows);
        for (std::uint32_t ox = 0; ox < out.width; ox += cols) {
            const std::uint32_t ox1 = std::min(out.width, ox + cols);
            const Rect rect{std::int32_t(span(ox, out.width, w).first),
                            std::int32_t(span(oy, out.height, h).first),
                            std::int32_t(span(ox1 - 1, out.width, w).second),
                            std::int32_t(span(oy1 - 1, out.height, h).second)};
            const compose::RgbaImage region = compose::render_document_region(doc, rect);
            reduce_into(region, w, h, out, ox, ox1, oy, oy1);
        }
    }
    return out;
}

// A straight 8-bit picture back as floats, for reducing it further.
compose::RgbaImage to_float(const format::PreviewImage& image) {
    compose::RgbaImage out = compose::RgbaImage::transparent(
        {0, 0, std::int32_t(image.width), std::int32_t(image.height)});
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
        for (int c = 0; c < 4; ++c) {
            out.pixels[i][c] = float(image.pixels[i * 4 + c]) / 255.0f;
        }
    }
    return out;
}

}  // namespace

AutomationResult<format::PreviewImage> render_thumbnail(const doc::Doc& doc, std::uint32_t bound) {
    if (doc.size.width == 0 || doc.size.height == 0) {
        return tl::unexpected(AutomationError::message("the document has no pixels to render"));
    }
    return render_reduced(doc, bound);
}

format::PreviewOptions bundle_previews(const doc::Doc& doc) {
    // A single picture layer takes the bundle writer's own exact road.
    if (auto previews = format::render_bundle_previews(doc)) {
        return std::move(*previews);
    }
    format::PreviewOptions out;
    auto composite = render_thumbnail(doc, 1024);
    if (!composite) {
        return out;
    }
    // The thumbnail comes from the preview: one composite of the canvas serves both.
    format::PreviewImage thumb;
    std::tie(thumb.width, thumb.height) = reduced_size(composite->width, composite->height, 256);
    thumb.pixels.resize(std::size_t(thumb.width) * thumb.height * 4);
    reduce_into(to_float(*composite), composite->width, composite->height, thumb, 0, thumb.width, 0,
                thumb.height);
    out.thumbnail = std::move(thumb);
    out.composite = std::move(*composite);
    return out;
}

}  // namespace velmora::automation::detail
