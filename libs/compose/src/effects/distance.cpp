// Distance transforms of effect planes: the exact Euclidean transform (lower envelope of
// parabolas, columns then rows) with the nearest feature pixel, the two-pass 5x5 chamfer
// transform, and the outer and inner side fields built from them.
#include <algorithm>
#include <cmath>
#include <limits>

#include "parallel.hpp"
#include "velmora/compose/effects_planes.hpp"

namespace velmora::compose {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

/// Per-thread buffers of the one-dimensional transform, sized for the longer side.
struct EnvelopeScratch {
    std::vector<float> f, result, z;
    std::vector<std::int64_t> v, winner;
    explicit EnvelopeScratch(std::size_t n) : f(n), result(n), z(n + 1), v(n), winner(n) {}
};

/// One-dimensional squared-distance transform of s.f[0..n) into s.result and s.winner.
void envelope_1d(EnvelopeScratch& s, std::size_t n) {
    const float* f = s.f.data();
    std::int64_t* v = s.v.data();
    float* z = s.z.data();
    std::size_t k = 0;
    v[0] = 0;
    z[0] = -kInf;
    z[1] = kInf;
    for (std::size_t qi = 1; qi < n; ++qi) {
        const auto q = static_cast<std::int64_t>(qi);
        const float fq = f[qi] + static_cast<float>(q * q);
        float sv = 0.0f;
        for (;;) {
            const std::int64_t vk = v[k];
            sv = (fq - (f[vk] + static_cast<float>(vk * vk))) / static_cast<float>(2 * (q - vk));
            if (k > 0 && z[k] >= sv) {
                --k;
                continue;
            }
            break;
        }
        if (k == 0 && z[0] >= sv) {
            v[0] = q;
            z[0] = -kInf;
            z[1] = kInf;
        } else {
            ++k;
            v[k] = q;
            z[k] = sv;
            z[k + 1] = kInf;
        }
    }
    k = 0;
    for (std::size_t qi = 0; qi < n; ++qi) {
        const auto q = static_cast<float>(qi);
        while (z[k + 1] < q)
            ++k;
        const std::int64_t d = static_cast<std::int64_t>(qi) - v[k];
        s.result[qi] = static_cast<float>(d * d) + f[v[k]];
        s.winner[qi] = v[k];
    }
}

bool plane_ok(std::size_t len, std::size_t w, std::size_t h) {
    if (w != 0 && h > std::numeric_limits<std::size_t>::max() / w)
        return false;
    return w * h == len && len < (std::size_t{1} << 32);
}

/// One chamfer raster pass. `dir` +1: forward (rows down, columns right), -1: backward.
void chamfer_pass(float* __restrict__ d, std::size_t w, std::size_t h, int dir) {
    constexpr float kS2 = 1.4142135f, kS5 = 2.236068f;
    // Offsets to rows already finished, as (dx, dy, weight) of the forward pass; the backward
    // pass negates them. The same-row neighbour is applied last by the serial scan.
    struct Off {
        int dx, dy;
        float w;
    };
    static constexpr Off kOffs[] = {{-1, -1, kS2}, {0, -1, 1.0f}, {1, -1, kS2}, {-1, -2, kS5},
                                    {1, -2, kS5},  {-2, -1, kS5}, {2, -1, kS5}};
    const auto W = static_cast<std::ptrdiff_t>(w);
    const auto H = static_cast<std::ptrdiff_t>(h);
    for (std::ptrdiff_t i = 0; i < H; ++i) {
        const std::ptrdiff_t y = dir > 0 ? i : H - 1 - i;
        float* __restrict__ row = d + y * W;
        for (const Off& o : kOffs) {
            const std::ptrdiff_t dx = o.dx * dir, ny = y + o.dy * dir;
            if (ny < 0 || ny >= H)
                continue;
            const float* __restrict__ nrow = d + ny * W;
            const std::ptrdiff_t x0 = std::max<std::ptrdiff_t>(0, -dx);
            const std::ptrdiff_t x1 = std::min<std::ptrdiff_t>(W, W - dx);
            const float wt = o.w;
            for (std::ptrdiff_t x = x0; x < x1; ++x) {
                const float c = nrow[x + dx] + wt;
                row[x] = c < row[x] ? c : row[x];
            }
        }
        if (dir > 0) {
            for (std::ptrdiff_t x = 1; x < W; ++x) {
                const float c = row[x - 1] + 1.0f;
                row[x] = c < row[x] ? c : row[x];
            }
        } else {
            for (std::ptrdiff_t x = W - 2; x >= 0; --x) {
                const float c = row[x + 1] + 1.0f;
                row[x] = c < row[x] ? c : row[x];
            }
        }
    }
}

std::vector<std::uint8_t, UninitAllocator<std::uint8_t>> feature_mask(const EffectMask& p,
                                                                      bool covered) {
    std::vector<std::uint8_t, UninitAllocator<std::uint8_t>> m(p.size());
    const std::size_t w = std::max<std::size_t>(p.width, 1);
    fx::parallel_lines(p.height, p.size(), fx::kParallelPixels,
                       [&](std::size_t y0, std::size_t y1) {
                           const std::size_t e = std::min(y1 * w, p.size());
                           for (std::size_t i = y0 * w; i < e; ++i) {
                               const float c = p.data[i];
                               m[i] = covered ? (c > kCoverThreshold) : (c <= kCoverThreshold);
                           }
                       });
    return m;
}

/// Runs `per_pixel(i)` -> value over every sample, by rows on the pool.
template <class F>
PlaneData map_plane(const EffectMask& p, F&& per_pixel) {
    PlaneData out(p.size());
    const std::size_t w = std::max<std::size_t>(p.width, 1);
    fx::parallel_lines(p.height, p.size(), fx::kParallelPixels,
                       [&](std::size_t y0, std::size_t y1) {
                           const std::size_t e = std::min(y1 * w, p.size());
                           for (std::size_t i = y0 * w; i < e; ++i)
                               out[i] = per_pixel(i);
                       });
    return out;
}

}  // namespace

ExactDistances euclidean_distance_transform(std::span<const std::uint8_t> mask, std::size_t width,
                                            std::size_t height) {
    ExactDistances out;
    if (!plane_ok(mask.size(), width, height)) {
        out.distances.assign(mask.size(), kFar);
        out.nearest.assign(mask.size(), 0);
        return out;
    }
    const std::size_t n = width * height;
    out.distances.resize(n);
    out.nearest.resize(n);
    if (n == 0)
        return out;
    const std::size_t longest = std::max(width, height);
    PlaneData col_d(n);
    std::vector<std::uint32_t, UninitAllocator<std::uint32_t>> col_w(n);
    fx::parallel_lines(width, n, fx::kParallelPixels, [&](std::size_t x0, std::size_t x1) {
        EnvelopeScratch s(longest);
        for (std::size_t x = x0; x < x1; ++x) {
            for (std::size_t y = 0; y < height; ++y)
                s.f[y] = mask[y * width + x] ? 0.0f : kFar;
            envelope_1d(s, height);
            float* cd = col_d.data() + x * height;
            std::uint32_t* cw = col_w.data() + x * height;
            for (std::size_t y = 0; y < height; ++y) {
                cd[y] = s.result[y];
                cw[y] = static_cast<std::uint32_t>(s.winner[y]);
            }
        }
    });
    fx::parallel_lines(height, n, fx::kParallelPixels, [&](std::size_t y0, std::size_t y1) {
        EnvelopeScratch s(longest);
        for (std::size_t y = y0; y < y1; ++y) {
            for (std::size_t x = 0; x < width; ++x)
                s.f[x] = col_d[x * height + y];
            envelope_1d(s, width);
            for (std::size_t x = 0; x < width; ++x) {
                const auto v = static_cast<std::uint32_t>(s.winner[x]);
                out.distances[y * width + x] = std::sqrt(s.result[x]);
                out.nearest[y * width + x] =
                    static_cast<std::uint32_t>(width) * col_w[std::size_t{v} * height + y] + v;
            }
        }
    });
    return out;
}

PlaneData& chamfer_distance_transform(PlaneData& seeds, std::size_t width, std::size_t height) {
    if (width == 0 || height == 0 || seeds.size() < width * height)
        return seeds;
    chamfer_pass(seeds.data(), width, height, 1);
    chamfer_pass(seeds.data(), width, height, -1);
    return seeds;
}

float normalized_coverage_at(const EffectMask& p, std::size_t x, std::size_t y) {
    const float c = p.data[y * p.width + x];
    if (c <= kCoverThreshold)
        return c;
    float m = 0.0f;
    const std::size_t ylo = y > 0 ? y - 1 : 0, yhi = std::min(y + 2, p.height);
    const std::size_t xlo = x > 0 ? x - 1 : 0, xhi = std::min(x + 2, p.width);
    for (std::size_t yy = ylo; yy < yhi; ++yy)
        for (std::size_t xx = xlo; xx < xhi; ++xx) {
            const float v = p.data[yy * p.width + xx];
            if (v > m)
                m = v;
        }
    const float q = c / m;
    return q > 1.0f ? 1.0f : q;
}

EffectMask normalized_coverage_plane(const EffectMask& p) {
    if (p.width == 0 || p.height == 0 || p.size() != p.width * p.height)
        return p;
    EffectMask out{PlaneData(p.size()), p.width, p.height};
    fx::parallel_lines(p.height, p.size(), fx::kParallelPixels,
                       [&](std::size_t y0, std::size_t y1) {
                           for (std::size_t y = y0; y < y1; ++y)
                               for (std::size_t x = 0; x < p.width; ++x)
                                   out.data[y * p.width + x] = normalized_coverage_at(p, x, y);
                       });
    return out;
}

PlaneData outer_distance_field(const EffectMask& p, DistanceMethod method) {
    if (p.size() == 0)
        return {};
    if (method == DistanceMethod::Chamfer) {
        PlaneData d = map_plane(p, [&](std::size_t i) {
            const float c = p.data[i];
            return c > kCoverThreshold ? 1.0f - std::min(c, 1.0f) : kFar;
        });
        chamfer_distance_transform(d, p.width, p.height);
        return map_plane(
            p, [&](std::size_t i) { return p.data[i] > kCoverThreshold ? -0.5f : d[i] - 0.5f; });
    }
    const auto mask = feature_mask(p, true);
    const ExactDistances e = euclidean_distance_transform(mask, p.width, p.height);
    return map_plane(p, [&](std::size_t i) {
        if (p.data[i] > kCoverThreshold)
            return -0.5f;
        const float c = e.nearest[i] < p.size() ? p.data[e.nearest[i]] : 0.0f;
        return e.distances[i] - 0.5f + (1.0f - std::min(c, 1.0f));
    });
}

PlaneData inner_distance_field(const EffectMask& p, DistanceMethod method) {
    if (p.size() == 0)
        return {};
    if (method == DistanceMethod::Chamfer) {
        const EffectMask np = normalized_coverage_plane(p);
        PlaneData d = map_plane(p, [&](std::size_t i) {
            const float n = np.data[i];
            return p.data[i] <= kCoverThreshold ? 0.0f : (n < kFullThreshold ? n : kFar);
        });
        chamfer_distance_transform(d, p.width, p.height);
        return map_plane(
            p, [&](std::size_t i) { return p.data[i] <= kCoverThreshold ? -0.5f : d[i] - 0.5f; });
    }
    const auto mask = feature_mask(p, false);
    const ExactDistances e = euclidean_distance_transform(mask, p.width, p.height);
    return map_plane(p, [&](std::size_t i) {
        return p.data[i] <= kCoverThreshold ? -0.5f : e.distances[i] - 0.5f;
    });
}

}  // namespace velmora::compose
