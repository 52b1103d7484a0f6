// The separable tent blur of effect planes (two box passes per axis with f64 running sums; the
// columns are blurred as rows of an axis-swapped copy), the spread that grows coverage through
// the chamfer outer field, and the whole-pixel shift of a plane.
#include <algorithm>
#include <cmath>

#include "parallel.hpp"
#include "velmora/compose/effects_planes.hpp"
#include "velmora/compose/rgba_image.hpp"

namespace velmora::compose {

namespace {

struct BoxSize {
    float c;
    std::size_t f;
    double m;
};

BoxSize box_size(float size) {
    float c = std::isnan(size) ? 1.0f : std::clamp(size, 1.0f, 512.0f);
    const float fr = std::ceil(c / 2.0f - 0.5f);
    const std::size_t f = fr > 0.0f ? static_cast<std::size_t>(fr) : 0;
    const float m = std::clamp(c / 2.0f - static_cast<float>(f) + 0.5f, 0.0f, 1.0f);
    return {c, f, static_cast<double>(m)};
}

/// One box pass: output i is centred on source position start + i; positions outside read 0.
void box_pass(const double* src, std::ptrdiff_t e, std::ptrdiff_t start, double* dst,
              std::size_t count, const BoxSize& b) {
    auto val = [&](std::ptrdiff_t p) { return p >= 0 && p < e ? src[p] : 0.0; };
    const auto f = static_cast<std::ptrdiff_t>(b.f);
    if (f == 0) {
        for (std::size_t i = 0; i < count; ++i)
            dst[i] = val(start + static_cast<std::ptrdiff_t>(i));
        return;
    }
    const double inv = 1.0 / static_cast<double>(b.c);
    double h = 0.0;
    std::ptrdiff_t last = std::numeric_limits<std::ptrdiff_t>::min();  // none
    for (std::ptrdiff_t p = start - f + 1; p <= start + f - 1; ++p) {
        const double v = val(p);
        h += v;
        if (v != 0.0 || std::isnan(v))
            last = p;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::ptrdiff_t p = start + static_cast<std::ptrdiff_t>(i);
        const double o = val(p - f), r = val(p + f);
        dst[i] = ((o + r) * b.m + h) * inv;
        if (r != 0.0 || std::isnan(r))
            last = p + f;
        const std::ptrdiff_t next = p - f + 2;
        if (last < next)
            h = 0.0;
        else
            h += r - val(p - f + 1);
    }
}

void blur_row_with(const BoxSize& b, std::span<const float> src, std::span<float> dst,
                   std::vector<double>& row, std::vector<double>& ext, std::vector<double>& out) {
    const std::size_t n = src.size();
    row.assign(src.begin(), src.end());
    ext.assign(n + 2 * b.f, 0.0);
    out.assign(n, 0.0);
    const auto f = static_cast<std::ptrdiff_t>(b.f);
    box_pass(row.data(), static_cast<std::ptrdiff_t>(n), -f, ext.data(), ext.size(), b);
    box_pass(ext.data(), static_cast<std::ptrdiff_t>(ext.size()), f, out.data(), n, b);
    const std::size_t k = std::min(n, dst.size());
    for (std::size_t i = 0; i < k; ++i)
        dst[i] = static_cast<float>(out[i]);
}

void blur_rows(std::span<const float> src, std::span<float> dst, std::size_t row_len, float size) {
    if (row_len == 0 || src.empty())
        return;
    const BoxSize b = box_size(size);
    const std::size_t rows = (std::min(src.size(), dst.size()) + row_len - 1) / row_len;
    fx::parallel_lines(rows, src.size(), fx::kParallelPixels, [&](std::size_t r0, std::size_t r1) {
        std::vector<double> row, ext, out;
        for (std::size_t r = r0; r < r1; ++r) {
            const std::size_t a = r * row_len;
            const std::size_t sn = std::min(row_len, src.size() - a);
            const std::size_t dn = std::min(row_len, dst.size() - a);
            blur_row_with(b, src.subspan(a, sn), dst.subspan(a, dn), row, ext, out);
        }
    });
}

}  // namespace

void blur_row(float size, std::span<const float> src, std::span<float> dst) {
    std::vector<double> row, ext, out;
    blur_row_with(box_size(size), src, dst, row, ext, out);
}

namespace {

/// out[x * height + y] = in[y * width + x] in 32 x 32 blocks, block rows on the pool.
void swap_into(std::span<const float> in, std::size_t width, std::size_t height,
               std::span<float> out) {
    constexpr std::size_t kB = 32;
    const std::size_t brows = (height + kB - 1) / kB;
    fx::parallel_lines(brows, in.size(), fx::kParallelPixels, [&](std::size_t b0, std::size_t b1) {
        for (std::size_t by = b0 * kB; by < std::min(b1 * kB, height); by += kB)
            for (std::size_t bx = 0; bx < width; bx += kB) {
                const std::size_t ye = std::min(by + kB, height), xe = std::min(bx + kB, width);
                for (std::size_t y = by; y < ye; ++y)
                    for (std::size_t x = bx; x < xe; ++x)
                        out[x * height + y] = in[y * width + x];
            }
    });
}

}  // namespace

PlaneData swap_plane_axes(std::span<const float> in, std::size_t width, std::size_t height) {
    if (width == 0 || height == 0 || in.size() < width * height)
        return PlaneData(in.begin(), in.end());
    PlaneData out(in.size());
    swap_into(in, width, height, out);
    return out;
}

void blur_mask(EffectMask& plane, float size) {
    const BoxSize b = box_size(size);
    if (b.f == 0 || plane.data.empty() || plane.width == 0 || plane.height == 0)
        return;
    const std::size_t w = plane.width, h = plane.height;
    if (plane.size() != w * h)
        return;
    // Every sample of both scratch planes is written before it is read.
    std::vector<float, UninitAllocator<float>> a(plane.size()), t(plane.size());
    blur_rows(plane.data, a, w, size);
    swap_into(a, w, h, t);
    blur_rows(t, a, h, size);
    swap_into(a, h, w, plane.data);
}

EffectMask spread_mask(const EffectMask& plane, float amount) {
    if (!(amount > 0.0f))
        return plane;
    const PlaneData field = outer_distance_field(plane, DistanceMethod::Chamfer);
    EffectMask out = plane;
    const std::size_t n = std::min(plane.size(), field.size());
    for (std::size_t i = 0; i < n; ++i) {
        const float v = plane.data[i], d = field[i];
        if (d < 0.0f) {
            out.data[i] = std::min(v + amount, 1.0f);
        } else {
            const float t = std::clamp(amount + 0.5f - d, 0.0f, 1.0f);
            if (!std::isnan(t))
                out.data[i] = std::max(v, t);
        }
    }
    return out;
}

EffectMask shift_plane(const EffectMask& plane, float dx, float dy, float fill) {
    auto norm = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, -1e9f, 1e9f); };
    dx = norm(dx);
    dy = norm(dy);
    const auto W = static_cast<std::int64_t>(plane.width),
               H = static_cast<std::int64_t>(plane.height);
    if (plane.size() != plane.width * plane.height || W == 0 || H == 0)
        return plane;
    EffectMask out{PlaneData(plane.size()), plane.width, plane.height};
    auto read = [&](std::int64_t x, std::int64_t y) {
        return x >= 0 && x < W && y >= 0 && y < H ? plane.data[y * W + x] : fill;
    };
    if (dx == std::floor(dx) && dy == std::floor(dy)) {
        const auto ix = static_cast<std::int64_t>(dx), iy = static_cast<std::int64_t>(dy);
        fx::parallel_lines(std::size_t(H), plane.size(), fx::kParallelPixels,
                           [&](std::size_t r0, std::size_t r1) {
                               for (auto y = std::int64_t(r0); y < std::int64_t(r1); ++y) {
                                   float* d = out.data.data() + y * W;
                                   const std::int64_t sy = y - iy;
                                   if (sy < 0 || sy >= H) {
                                       std::fill(d, d + W, fill);
                                       continue;
                                   }
                                   const float* s = plane.data.data() + sy * W;
                                   for (std::int64_t x = 0; x < W; ++x) {
                                       const std::int64_t sx = x - ix;
                                       d[x] = sx >= 0 && sx < W ? s[sx] : fill;
                                   }
                               }
                           });
        return out;
    }
    const double fx0 = std::floor(double(dx)), fy0 = std::floor(double(dy));
    const double ax = double(dx) - fx0, ay = double(dy) - fy0;
    const auto ix = static_cast<std::int64_t>(fx0), iy = static_cast<std::int64_t>(fy0);
    // Position x - dx lies between columns x - ix - 1 (weight ax) and x - ix (weight 1 - ax).
    for (std::int64_t y = 0; y < H; ++y)
        for (std::int64_t x = 0; x < W; ++x) {
            const double top =
                read(x - ix - 1, y - iy - 1) * ax * ay + read(x - ix, y - iy - 1) * (1 - ax) * ay;
            const double bot = read(x - ix - 1, y - iy) * ax * (1 - ay) +
                               read(x - ix, y - iy) * (1 - ax) * (1 - ay);
            out.data[y * W + x] = static_cast<float>(top + bot);
        }
    return out;
}

}  // namespace velmora::compose
