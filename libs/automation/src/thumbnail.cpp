#include "thumbnail.hpp"

#include <algorithm>
#include <cmath>

#include <tbb/parallel_for.h>

#include "velmora/compose/compositor.hpp"
#include "velmora/format/bundle.hpp"

namespace velmora::automation::detail {
namespace {

std::uint8_t to_byte(float v) {
    if (!(v > 0.0f)) {
        return 0;
    }
    return v >= 1.0f ? 255 : static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

// Averages the source box [x0, x1) × [y0, y1) of straight RGBA, weighting colour by alpha.
void average_box(const compose::RgbaImage& src, std::size_t x0, std::size_t x1, std::size_t y0,
                 std::size_t y1, std::uint8_t* __restrict__ out) {
    double r = 0, g = 0, b = 0, a = 0;
    const std::size_t w = src.width();
    for (std::size_t y = y0; y < y1; ++y) {
        const compose::Rgba* row = src.pixels.data() + y * w;
        for (std::size_t x = x0; x < x1; ++x) {
            const float alpha = std::clamp(row[x][3], 0.0f, 1.0f);
            r += double(row[x][0]) * alpha;
            g += double(row[x][1]) * alpha;
            b += double(row[x][2]) * alpha;
            a += alpha;
        }
    }
    const double n = double((x1 - x0) * (y1 - y0));
    if (a <= 0.0) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    out[0] = to_byte(float(r / a));
    out[1] = to_byte(float(g / a));
    out[2] = to_byte(float(b / a));
    out[3] = to_byte(float(a / n));
}

// The composite `full` of a w × h canvas reduced to a longer side of at most `bound`.
format::PreviewImage reduce(const compose::RgbaImage& full, std::uint32_t bound) {
    const auto w = static_cast<std::uint32_t>(full.width());
    const auto h = static_cast<std::uint32_t>(full.height());
    bound = std::max<std::uint32_t>(bound, 1);
    std::uint32_t ow = w;
    std::uint32_t oh = h;
    if (std::max(w, h) > bound) {
        const double scale = double(bound) / double(std::max(w, h));
        ow = std::clamp<std::uint32_t>(std::uint32_t(std::lround(w * scale)), 1, bound);
        oh = std::clamp<std::uint32_t>(std::uint32_t(std::lround(h * scale)), 1, bound);
    }
    format::PreviewImage out;
    out.width = ow;
    out.height = oh;
    out.pixels.resize(std::size_t(ow) * oh * 4);
    tbb::parallel_for(std::uint32_t(0), oh, [&](std::uint32_t y) {
        const std::size_t y0 = std::size_t(y) * h / oh;
        const std::size_t y1 = std::max(std::size_t(y + 1) * h / oh, y0 + 1);
        for (std::uint32_t x = 0; x < ow; ++x) {
            const std::size_t x0 = std::size_t(x) * w / ow;
            const std::size_t x1 = std::max(std::size_t(x + 1) * w / ow, x0 + 1);
            average_box(full, x0, x1, y0, y1, out.pixels.data() + (std::size_t(y) * ow + x) * 4);
        }
    });
    return out;
}

AutomationResult<compose::RgbaImage> composite(const doc::Doc& doc) {
    if (doc.size.width == 0 || doc.size.height == 0) {
        return tl::unexpected(AutomationError::message("the document has no pixels to render"));
    }
    compose::RgbaImage full = compose::render_document(doc);
    if (full.width() != doc.size.width || full.height() != doc.size.height) {
        return tl::unexpected(AutomationError::message("the composite has an unexpected size"));
    }
    return full;
}

}  // namespace

AutomationResult<format::PreviewImage> render_thumbnail(const doc::Doc& doc, std::uint32_t bound) {
    auto full = composite(doc);
    if (!full) {
        return tl::unexpected(std::move(full.error()));
    }
    return reduce(*full, bound);
}

format::PreviewOptions bundle_previews(const doc::Doc& doc) {
    // A single picture layer takes the bundle writer's own exact road.
    if (auto previews = format::render_bundle_previews(doc)) {
        return std::move(*previews);
    }
    format::PreviewOptions out;
    if (auto full = composite(doc)) {
        out.thumbnail = reduce(*full, 256);
        out.composite = reduce(*full, 1024);
    }
    return out;
}

}  // namespace velmora::automation::detail
