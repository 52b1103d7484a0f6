// The uncovered pixels of a crop and the content-aware fill of each uncovered area.
#include "velmora/tileops/uncovered_fill.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "tile_common.hpp"

namespace velmora::tileops {

using raster::Surface;

namespace {

constexpr std::int64_t kMaxWindowPixels = 400000000;

/// Alpha of source pixel (x, y) (the default pixel where no tile is stored).
float source_alpha(const Surface& s, std::int32_t x, std::int32_t y) {
    const int ch = color_channels(s.format().mode);
    const SampleFormat sf = s.format().sample;
    const auto bps = static_cast<std::size_t>(bytes_per_sample(sf));
    if (const raster::SharedTile* t = s.tile(raster::tile_of(x), raster::tile_of(y))) {
        const std::size_t idx =
            static_cast<std::size_t>(y & 255) * 256 + static_cast<std::size_t>(x & 255);
        const std::size_t off =
            (idx * static_cast<std::size_t>(ch + 1) + static_cast<std::size_t>(ch)) * bps;
        return off + bps <= (*t)->size() ? detail::load_sample((*t)->data() + off, sf) : 0.0f;
    }
    const auto def = s.default_pixel();
    const std::size_t off = static_cast<std::size_t>(ch) * bps;
    return off + bps <= def.size() ? detail::load_sample(def.data() + off, sf) : 0.0f;
}

bool rescued(const UncoveredMapping& m, double fx, double gy) {
    if (m.source == nullptr || !m.source->format().alpha || !std::isfinite(fx) ||
        !std::isfinite(gy))
        return false;
    const double pts[5][2] = {{fx, gy}, {fx - 1, gy}, {fx + 1, gy}, {fx, gy - 1}, {fx, gy + 1}};
    for (const auto& p : pts) {
        const double x = std::floor(p[0]), y = std::floor(p[1]);
        if (std::fabs(x) >= 2147483647.0 || std::fabs(y) >= 2147483647.0)
            return false;
        if (!(source_alpha(*m.source, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)) >
              0.5f))
            return false;
    }
    return true;
}

/// One axis of the window: start and end of a span of `side` centred on [r0, r1) inside [b0, b1).
std::pair<std::int64_t, std::int64_t> window_axis(std::int64_t r0, std::int64_t r1, std::int64_t b0,
                                                  std::int64_t b1, std::int64_t s) {
    const std::int64_t len = std::max(s, r1 - r0);
    if (len >= b1 - b0)
        return {b0, b1};
    const std::int64_t c = (r0 + r1 - len) / 2;
    const std::int64_t start = c < b0 ? b0 : std::min(c, b1 - len);
    return {start, start + len};
}

struct AreaFill {
    const FillAreasContext& ctx;

    tl::expected<FilledArea, TileOpError> area(const Rect& r, std::int32_t k) const;
};

tl::expected<FilledArea, TileOpError> AreaFill::area(const Rect& r, std::int32_t k) const {
    const Rect win = content_aware_window(r, ctx.canvas);
    const std::int64_t ww = static_cast<std::int64_t>(win.x1) - win.x0;
    const std::int64_t wh = static_cast<std::int64_t>(win.y1) - win.y0;
    if (ww > 0 && wh > 0 && ww * wh > kMaxWindowPixels)
        return tl::unexpected(
            TileOpError::message("the selection is too large for Content-Aware fill"));
    const auto n = static_cast<std::size_t>(ww > 0 && wh > 0 ? ww * wh : 0);
    const auto c = static_cast<std::size_t>(ctx.layer->samples_per_pixel());
    std::vector<float> samples;
    if (n) {
        // A window near the pixel limit needs gigabytes; a failed read is a message, not a crash.
        auto read = ctx.layer->try_read_region(win);
        if (!read)
            return tl::unexpected(
                detail::memory_for("Content-Aware fill", read.error().to_string()));
        samples = std::move(*read);
    }
    auto hole = alloc_content_aware_mask(n);
    if (!hole)
        return tl::unexpected(hole.error());
    auto sample = alloc_content_aware_mask(n);
    if (!sample)
        return tl::unexpected(sample.error());
    const auto stride = static_cast<std::int64_t>(ctx.canvas.x1);
    auto label = [&](std::int64_t x, std::int64_t y) {
        const std::int64_t i = y * stride + x;
        return x < 0 || y < 0 || i >= static_cast<std::int64_t>(ctx.labels.size())
                   ? 0
                   : ctx.labels[static_cast<std::size_t>(i)];
    };
    bool any_sample = false;
    for (std::size_t j = 0; j < n; ++j) {
        const std::int32_t l = label(win.x0 + static_cast<std::int64_t>(j) % ww,
                                     win.y0 + static_cast<std::int64_t>(j) / ww);
        (*hole)[j] = l == k;
        (*sample)[j] = l == 0;
        any_sample |= l == 0;
    }
    if (!any_sample)
        return tl::unexpected(TileOpError::message(
            "Content-Aware fill needs pixels outside the area to fill to sample from"));
    if (samples.size() != n * c)
        return tl::unexpected(TileOpError::message("could not read the layer pixels"));
    if (!ctx.core)
        return tl::unexpected(TileOpError::message("the Content-Aware fill core is not built yet"));
    const ContentAwareFillParams params;
    auto filled = ctx.core(static_cast<std::size_t>(ww), static_cast<std::size_t>(wh), c, samples,
                           *hole, *sample, params, nullptr);
    const std::vector<float>& window = filled ? *filled : samples;
    std::vector<float> p = ctx.layer->read_region(r);
    const std::int64_t rw = static_cast<std::int64_t>(r.x1) - r.x0;
    for (std::int64_t y = std::max<std::int64_t>(r.y0, win.y0);
         y < std::min<std::int64_t>(r.y1, win.y1); ++y)
        for (std::int64_t x = std::max<std::int64_t>(r.x0, win.x0);
             x < std::min<std::int64_t>(r.x1, win.x1); ++x) {
            if (label(x, y) != k)
                continue;
            const auto from = static_cast<std::size_t>((y - win.y0) * ww + (x - win.x0)) * c;
            const auto to = static_cast<std::size_t>((y - r.y0) * rw + (x - r.x0)) * c;
            if (from + c <= window.size() && to + c <= p.size())
                std::copy_n(window.begin() + static_cast<std::ptrdiff_t>(from), c,
                            p.begin() + static_cast<std::ptrdiff_t>(to));
        }
    return FilledArea{r, std::move(p)};
}

}  // namespace

void par_uncovered_mask_rows(std::span<std::int32_t> labels, std::size_t width,
                             const UncoveredMapping& m) {
    if (width == 0)
        return;
    const std::size_t rows = labels.size() / width;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows, 1),
                      [&](const tbb::blocked_range<std::size_t>& rr) {
                          for (std::size_t y = rr.begin(); y != rr.end(); ++y)
                              for (std::size_t x = 0; x < width; ++x) {
                                  const double px = static_cast<double>(x) + 0.5,
                                               py = static_cast<double>(y) + 0.5;
                                  const double f = m.a * px + m.b * py + m.e;
                                  const double g = m.c * px + m.d * py + m.f;
                                  const bool inside =
                                      m.margin <= f && f <= m.source_width - m.margin &&
                                      m.margin <= g && g <= m.source_height - m.margin;
                                  if (!inside && !rescued(m, f, g))
                                      labels[y * width + x] = -1;
                              }
                      });
}

tl::expected<std::vector<std::uint8_t>, TileOpError> alloc_content_aware_mask(std::size_t n) {
    std::vector<std::uint8_t> out;
    if (n == 0)
        return out;
    try {
        out.assign(n, 0);
    } catch (const std::bad_alloc&) {
        return tl::unexpected(detail::memory_for("Content-Aware fill",
                                                 fmt::format("not enough memory for {} bytes", n)));
    }
    return out;
}

Rect content_aware_window(const Rect& r, const Rect& canvas) {
    const Rect c{std::max(r.x0, canvas.x0), std::max(r.y0, canvas.y0), std::min(r.x1, canvas.x1),
                 std::min(r.y1, canvas.y1)};
    if (c.x0 >= c.x1 || c.y0 >= c.y1)
        return Rect{0, 0, 0, 0};
    const double w = static_cast<double>(static_cast<std::int64_t>(c.x1) - c.x0);
    const double h = static_cast<double>(static_cast<std::int64_t>(c.y1) - c.y0);
    double s = std::round(4.0 * std::sqrt(std::max(w, 50.0) * std::max(h, 50.0)));
    s = std::isnan(s) ? 0.0 : std::min(s, 2147483647.0);
    const auto side = static_cast<std::int64_t>(s);
    const auto [x0, x1] = window_axis(c.x0, c.x1, canvas.x0, canvas.x1, side);
    const auto [y0, y1] = window_axis(c.y0, c.y1, canvas.y0, canvas.y1, side);
    return Rect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1)};
}

tl::expected<std::vector<FilledArea>, TileOpError> par_content_aware_fill_areas(
    std::span<const Rect> areas, const FillAreasContext& context) {
    std::vector<std::optional<FilledArea>> slots(areas.size());
    detail::StopSlot slot;
    const AreaFill fill{context};
    detail::for_each_index(areas.size(), slot, [&](std::size_t i) {
        auto r = fill.area(areas[i], static_cast<std::int32_t>(i + 1));
        if (!r)
            slot.fail(std::move(r.error()));
        else if (!slot.stopped())
            slots[i] = std::move(*r);
    });
    if (auto e = slot.take())
        return tl::unexpected(std::move(*e));
    std::vector<FilledArea> out;
    for (auto& s : slots)
        if (s)
            out.push_back(std::move(*s));
    return out;
}

}  // namespace velmora::tileops
