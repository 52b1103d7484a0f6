// Kernels of the content-aware fill's preparation and of its job's last step.
#include "velmora/tileops/fill_masks.hpp"

#include <algorithm>
#include <atomic>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

namespace velmora::tileops {

namespace {

constexpr std::size_t kGrain = 16384;

template <class F>
void for_range(std::size_t n, std::size_t grain, F&& f) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, grain),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t i = r.begin(); i != r.end(); ++i)
                              f(i);
                      });
}

bool cancelled(const CancelFn& c) {
    return c && c();
}

}  // namespace

std::optional<std::vector<float>> read_rect_in_bands(const raster::Surface& surface,
                                                     const Rect& rect, const CancelFn& cancel) {
    if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1)
        return cancelled(cancel) ? std::nullopt : std::optional(std::vector<float>{});
    const auto w = static_cast<std::size_t>(static_cast<std::int64_t>(rect.x1) - rect.x0);
    const auto h = static_cast<std::size_t>(static_cast<std::int64_t>(rect.y1) - rect.y0);
    const auto c = static_cast<std::size_t>(surface.samples_per_pixel());
    std::vector<float> out(w * h * c, 0.0f);
    const std::size_t band_floats = w * c * kReadBandRows;
    const std::size_t bands = (out.size() + band_floats - 1) / band_floats;
    tbb::enumerable_thread_specific<std::vector<float>> scratch;
    for_range(bands, 1, [&](std::size_t b) {
        if (cancelled(cancel))
            return;
        const std::size_t begin = b * band_floats;
        const std::size_t len = std::min(band_floats, out.size() - begin);
        const auto rows = static_cast<std::int32_t>(len / (w * c));
        const std::int32_t y0 = rect.y0 + static_cast<std::int32_t>(b) * kReadBandRows;
        std::vector<float>& s = scratch.local();
        s.assign(len, 0.0f);
        surface.read_region_into({rect.x0, y0, rect.x1, y0 + rows}, s);
        std::copy(s.begin(), s.end(), out.begin() + static_cast<std::ptrdiff_t>(begin));
    });
    if (cancelled(cancel))
        return std::nullopt;
    return out;
}

std::optional<std::vector<float>> read_plane_in_bands(const raster::Surface& surface,
                                                      const Rect& rect, const CancelFn& cancel) {
    auto v = read_rect_in_bands(surface, rect, cancel);
    const auto c = static_cast<std::size_t>(surface.samples_per_pixel());
    if (v && c > 1)
        return par_first_samples(*v, c);
    return v;
}

std::vector<float> par_first_samples(std::span<const float> values, std::size_t channels) {
    const std::size_t c = std::max<std::size_t>(channels, 1);
    std::vector<float> out(values.size() / c);
    for_range(out.size(), kGrain, [&](std::size_t i) { out[i] = values[i * c]; });
    return out;
}

std::vector<std::uint8_t> par_positive_mask(std::span<const float> plane) {
    std::vector<std::uint8_t> out(plane.size());
    for_range(out.size(), kGrain, [&](std::size_t i) { out[i] = plane[i] > 0.0f ? 1 : 0; });
    return out;
}

void par_threshold_mask(std::span<const float> plane, std::span<std::uint8_t> mask) {
    const std::size_t n = std::min(plane.size(), mask.size());
    for_range(n, kGrain, [&](std::size_t i) { mask[i] = plane[i] > 0.5f ? 1 : 0; });
}

void par_mask_and_not(std::span<std::uint8_t> a, std::span<const std::uint8_t> b) {
    const std::size_t n = std::min(a.size(), b.size());
    for_range(n, kGrain, [&](std::size_t i) { a[i] = (a[i] != 0 && b[i] == 0) ? 1 : 0; });
}

std::vector<RowSpan> par_mask_row_spans(std::span<const std::uint8_t> mask,
                                        std::size_t row_length) {
    if (row_length == 0)
        return {};
    std::vector<RowSpan> out((mask.size() + row_length - 1) / row_length);
    for_range(out.size(), 16, [&](std::size_t r) {
        const auto row =
            mask.subspan(r * row_length, std::min(row_length, mask.size() - r * row_length));
        std::size_t first = 0;
        while (first < row.size() && row[first] == 0)
            ++first;
        if (first == row.size()) {
            out[r] = {false, row_length, row_length};
            return;
        }
        std::size_t last = row.size();
        while (last > first && row[last - 1] != 1)
            --last;
        out[r] = {true, first, last > first ? last : first + 1};
    });
    return out;
}

Rect mask_bounds(std::span<const RowSpan> spans) {
    bool any = false;
    std::size_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    for (std::size_t r = 0; r < spans.size(); ++r) {
        if (!spans[r].set)
            continue;
        x0 = any ? std::min(x0, spans[r].first) : spans[r].first;
        x1 = any ? std::max(x1, spans[r].end) : spans[r].end;
        y0 = any ? y0 : r;
        y1 = r + 1;
        any = true;
    }
    if (!any)
        return Rect{0, 0, 0, 0};
    return Rect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1)};
}

void par_rect_mask(const RectMaskInput& in, std::span<std::uint8_t> mask) {
    const auto w = static_cast<std::int64_t>(std::max<std::size_t>(in.width, 1));
    for_range(mask.size(), kGrain, [&](std::size_t i) {
        const auto x = static_cast<std::int32_t>(in.ox + static_cast<std::int64_t>(i) % w);
        const auto y = static_cast<std::int32_t>(in.oy + static_cast<std::int64_t>(i) / w);
        mask[i] = (x >= in.q.x0 && x < in.q.x1 && y >= in.q.y0 && y < in.q.y1) ? 1 : 0;
    });
}

tl::expected<void, TileOpError> par_content_aware_fill_chunks(const FillRegionInput& in,
                                                              std::span<std::uint8_t> hole,
                                                              std::span<float> weight) {
    const std::size_t ww = in.window_width;
    if (ww == 0)
        return {};
    const std::size_t rows = std::min(hole.size(), weight.size()) / ww;
    std::atomic<bool> stop{false};
    for_range(rows, 1, [&](std::size_t r) {
        if (stop.load(std::memory_order_relaxed))
            return;
        if (cancelled(in.cancel)) {
            stop.store(true, std::memory_order_relaxed);
            return;
        }
        const std::int64_t y = in.oy + static_cast<std::int64_t>(r);
        if (y < in.s.y0 || y >= in.s.y1)
            return;
        for (std::size_t j = 0; j < ww; ++j) {
            const std::int64_t x = in.ox + static_cast<std::int64_t>(j);
            if (x < in.s.x0 || x >= in.s.x1)
                continue;
            const auto pos = static_cast<std::size_t>(
                (y - in.s.y0) * static_cast<std::int64_t>(in.stride) + (x - in.s.x0));
            const std::uint8_t l = pos < in.selection_mask.size() ? in.selection_mask[pos] : 0;
            hole[r * ww + j] = l;
            if (pos < in.selection_coverage.size()) {
                const float c = in.selection_coverage[pos];
                weight[r * ww + j] = l == 0 ? 0.0f : (c > 0.0f ? c : 1.0f);
            } else {
                weight[r * ww + j] = l != 0 ? 1.0f : 0.0f;
            }
        }
    });
    if (stop.load())
        return tl::unexpected(TileOpError::cancelled());
    return {};
}

void par_restore_unmasked_pixels(std::span<float> destination, std::span<const float> saved,
                                 std::span<const std::uint8_t> mask, std::size_t channels) {
    const std::size_t c = std::max<std::size_t>(channels, 1);
    const std::size_t n =
        std::min({(destination.size() + c - 1) / c, (saved.size() + c - 1) / c, mask.size()});
    for_range(n, kGrain, [&](std::size_t i) {
        if (mask[i] != 0)
            return;
        const std::size_t end = std::min({(i + 1) * c, destination.size(), saved.size()});
        for (std::size_t k = i * c; k < end; ++k)
            destination[k] = saved[k];
    });
}

}  // namespace velmora::tileops
