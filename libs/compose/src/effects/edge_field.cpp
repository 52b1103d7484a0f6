// Sub-pixel edge distance fields: anti-aliased rim pixels that touch both a transparent and a
// full pixel get an edge normal (Sobel, then a line fit over straight stretches) and the offset
// of the edge line across them; pixels near the edge measure to short edge segments, the rest
// fall back to the exact side fields.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "parallel.hpp"
#include "velmora/compose/effects_planes.hpp"

namespace velmora::compose {

namespace {

struct EdgeRecord {
    std::uint32_t index;
    float coverage;
    float normal_x, normal_y;
    float offset;
};

struct EdgeMap {
    std::vector<std::uint32_t> grid;  // 0: no record, k + 1: record k
    std::vector<EdgeRecord> records;
    std::size_t width = 0, height = 0;

    const EdgeRecord* at(std::int64_t x, std::int64_t y) const {
        if (x < 0 || y < 0 || x >= std::int64_t(width) || y >= std::int64_t(height) || grid.empty())
            return nullptr;
        const std::uint32_t g = grid[std::size_t(y) * width + std::size_t(x)];
        return g ? &records[g - 1] : nullptr;
    }

    /// Distance from (px, py) to the edge segments near (ex, ey) on one side, if any.
    std::optional<float> segment_distance(float px, float py, std::int64_t ex, std::int64_t ey,
                                          bool inner) const;
};

bool has_normal(const EdgeRecord& r) {
    return r.normal_x != 0.0f || r.normal_y != 0.0f;
}

/// Signed distance s of (px, py) from the record's edge line on the side, and the overshoot t
/// beyond the segment's end.
void segment_terms(const EdgeRecord& r, float px, float py, std::int64_t ex, std::int64_t ey,
                   bool inner, float& s0, float& s, float& t) {
    const float rx = px - float(ex), ry = py - float(ey);
    s0 = rx * r.normal_x + ry * r.normal_y + r.offset;
    s = inner ? s0 : -s0;
    t = std::max(std::fabs(ry * r.normal_x - rx * r.normal_y) - 0.75f, 0.0f);
}

std::int64_t round_sat(float v) {
    if (std::isnan(v))
        return 0;
    const float r = std::round(v);
    if (r >= 9.2233720e18f)
        return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.2233720e18f)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

std::optional<float> EdgeMap::segment_distance(float px, float py, std::int64_t ex, std::int64_t ey,
                                               bool inner) const {
    const EdgeRecord* e = at(ex, ey);
    if (!e || !has_normal(*e))
        return std::nullopt;
    float s0, s, t;
    segment_terms(*e, px, py, ex, ey, inner, s0, s, t);
    if (!(s > 0.0f))
        return std::nullopt;
    float d = std::hypot(s, t);
    const std::int64_t fx = round_sat(px - e->normal_x * s0), fy = round_sat(py - e->normal_y * s0);
    const std::int64_t r0 = std::max<std::int64_t>(fy - 2, 0);
    const std::int64_t r1 = std::min<std::int64_t>(fy + 2, std::int64_t(height) - 1);
    const std::int64_t c0 = std::max<std::int64_t>(fx - 2, 0);
    const std::int64_t c1 = std::min<std::int64_t>(fx + 2, std::int64_t(width) - 1);
    for (std::int64_t y = r0; y <= r1; ++y)
        for (std::int64_t x = c0; x <= c1; ++x) {
            const EdgeRecord* q = at(x, y);
            if (!q || !has_normal(*q))
                continue;
            float qs0, qs, qt;
            segment_terms(*q, px, py, x, y, inner, qs0, qs, qt);
            if (qs > 0.0f) {
                const float c = std::hypot(qs, qt);
                if (!std::isnan(c))
                    d = std::min(d, c);
            }
        }
    return d;
}

/// Rim pixels with their first-estimate normal and offset, in raster order.
std::vector<EdgeRecord> find_edge_pixels(const EffectMask& p, const EffectMask& np) {
    const std::size_t w = p.width, h = p.height;
    std::vector<std::vector<EdgeRecord>> rows(h);
    auto s_at = [&](std::int64_t x, std::int64_t y) {
        x = std::clamp<std::int64_t>(x, 0, std::int64_t(w) - 1);
        y = std::clamp<std::int64_t>(y, 0, std::int64_t(h) - 1);
        return np.data[std::size_t(y) * w + std::size_t(x)];
    };
    fx::parallel_lines(h, p.size(), fx::kParallelPixels, [&](std::size_t y0, std::size_t y1) {
        for (std::size_t y = y0; y < y1; ++y)
            for (std::size_t x = 0; x < w; ++x) {
                const std::size_t i = y * w + x;
                if (!(p.data[i] > kCoverThreshold) || !(np.data[i] < kFullThreshold))
                    continue;
                bool transparent = false, full = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const std::int64_t xx = std::int64_t(x) + dx, yy = std::int64_t(y) + dy;
                        if ((dx == 0 && dy == 0) || xx < 0 || yy < 0 || xx >= std::int64_t(w) ||
                            yy >= std::int64_t(h))
                            continue;
                        const std::size_t j = std::size_t(yy) * w + std::size_t(xx);
                        transparent |= p.data[j] <= kCoverThreshold;
                        full |= np.data[j] >= kFullThreshold;
                    }
                if (!transparent || !full)
                    continue;
                const auto X = std::int64_t(x), Y = std::int64_t(y);
                const float gx = (s_at(X + 1, Y - 1) + 2 * s_at(X + 1, Y) + s_at(X + 1, Y + 1)) -
                                 (s_at(X - 1, Y - 1) + 2 * s_at(X - 1, Y) + s_at(X - 1, Y + 1));
                const float gy = (s_at(X - 1, Y + 1) + 2 * s_at(X, Y + 1) + s_at(X + 1, Y + 1)) -
                                 (s_at(X - 1, Y - 1) + 2 * s_at(X, Y - 1) + s_at(X + 1, Y - 1));
                const float g = std::hypot(gx, gy);
                const bool valid = std::isfinite(g) && g > 1e-6f;
                const float nx = valid ? gx / g : 0.0f, ny = valid ? gy / g : 0.0f;
                const float c = np.data[i];
                rows[y].push_back({std::uint32_t(i), c, nx, ny, edge_offset(nx, ny, valid, c)});
            }
    });
    std::vector<EdgeRecord> all;
    for (auto& r : rows)
        all.insert(all.end(), r.begin(), r.end());
    return all;
}

/// Replaces each record's normal by the normal of a line fitted through the edge points of its
/// compatible neighbours, when they lie along a line. Reads only the first estimates.
void refine_records(EdgeMap& map) {
    const std::vector<EdgeRecord> first = map.records;
    const std::size_t w = map.width;
    std::vector<float> px(first.size()), py(first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        const EdgeRecord& r = first[i];
        px[i] = float(r.index % w) - r.normal_x * r.offset;
        py[i] = float(r.index / w) - r.normal_y * r.offset;
    }
    auto refine = [&](std::size_t i) {
        const EdgeRecord& r = first[i];
        const auto x = std::int64_t(r.index % w), y = std::int64_t(r.index / w);
        float sx[49], sy[49];
        std::size_t n = 0;
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                if (dx * dx + dy * dy > 9)
                    continue;
                const std::int64_t xx = x + dx, yy = y + dy;
                if (xx < 0 || yy < 0 || xx >= std::int64_t(w) || yy >= std::int64_t(map.height))
                    continue;
                const std::uint32_t g = map.grid[std::size_t(yy) * w + std::size_t(xx)];
                if (!g)
                    continue;
                const EdgeRecord& q = first[g - 1];
                if (q.normal_x * r.normal_x + q.normal_y * r.normal_y > 0.9f) {
                    sx[n] = px[g - 1];
                    sy[n] = py[g - 1];
                    ++n;
                }
            }
        if (n < 3)
            return;
        float mx = 0, my = 0;
        for (std::size_t k = 0; k < n; ++k) {
            mx += sx[k];
            my += sy[k];
        }
        mx /= float(n);
        my /= float(n);
        float cxx = 0, cxy = 0, cyy = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const float ax = sx[k] - mx, ay = sy[k] - my;
            cxx += ax * ax;
            cxy += ax * ay;
            cyy += ay * ay;
        }
        const float m = (cxx + cyy) / 2, dd = cxx - cyy;
        const float rr = std::sqrt(cxy * cxy + 0.25f * dd * dd);
        const float l1 = (m + rr) / float(n), l2 = (m - rr) / float(n);
        if (!(std::sqrt(std::max(l1, 0.0f)) > 0.7f && std::sqrt(std::max(l2, 0.0f)) < 0.1f))
            return;
        const float th = std::atan2(2 * cxy, dd) / 2, s = std::sin(th), c = std::cos(th);
        const bool keep = r.normal_y * c >= r.normal_x * s;
        EdgeRecord& out = map.records[i];
        out.normal_x = keep ? -s : s;
        out.normal_y = keep ? c : -c;
        out.offset = edge_offset(out.normal_x, out.normal_y, true, r.coverage);
    };
    fx::parallel_lines(first.size(), first.size(), fx::kParallelRecords,
                       [&](std::size_t a, std::size_t b) {
                           for (std::size_t i = a; i < b; ++i)
                               refine(i);
                       });
}

EdgeMap build_edge_map(const EffectMask& p) {
    EdgeMap map;
    map.width = p.width;
    map.height = p.height;
    if (p.width == 0 || p.height == 0 || p.size() != p.width * p.height || p.size() > 4294967294u)
        return map;
    const EffectMask np = normalized_coverage_plane(p);
    map.records = find_edge_pixels(p, np);
    map.grid.assign(p.size(), 0);
    for (std::size_t k = 0; k < map.records.size(); ++k)
        map.grid[map.records[k].index] = std::uint32_t(k + 1);
    refine_records(map);
    return map;
}

std::vector<std::uint8_t> class_mask(const EffectMask& p, bool covered) {
    std::vector<std::uint8_t> m(p.size());
    for (std::size_t i = 0; i < p.size(); ++i)
        m[i] = covered ? p.data[i] > kCoverThreshold : p.data[i] <= kCoverThreshold;
    return m;
}

template <class F>
void for_each_pixel(const EffectMask& p, F&& f) {
    const std::size_t w = std::max<std::size_t>(p.width, 1);
    fx::parallel_lines(p.height, p.size(), fx::kParallelPixels,
                       [&](std::size_t y0, std::size_t y1) {
                           for (std::size_t y = y0; y < y1; ++y)
                               for (std::size_t x = 0; x < w && y * w + x < p.size(); ++x)
                                   f(x, y, y * w + x);
                       });
}

PlaneData inner_field(const EffectMask& p, const EdgeMap& map, float reach) {
    const ExactDistances e = euclidean_distance_transform(class_mask(p, false), p.width, p.height);
    PlaneData out(p.size());
    const std::size_t w = p.width;
    for_each_pixel(p, [&](std::size_t x, std::size_t y, std::size_t i) {
        if (p.data[i] <= kCoverThreshold) {
            out[i] = -0.5f;
            return;
        }
        if (const EdgeRecord* r = map.at(std::int64_t(x), std::int64_t(y))) {
            out[i] = r->offset;
            return;
        }
        const float v = e.distances[i];
        float val = v - 0.5f;
        if (v <= reach + 2.0f && !map.records.empty()) {
            const auto kx = std::int64_t(e.nearest[i] % w), ky = std::int64_t(e.nearest[i] / w);
            std::int64_t bx = 0, by = 0, best = -1;
            for (std::int64_t yy = ky - 1; yy <= ky + 1; ++yy)
                for (std::int64_t xx = kx - 1; xx <= kx + 1; ++xx) {
                    if (!map.at(xx, yy))
                        continue;
                    const std::int64_t d2 = (xx - std::int64_t(x)) * (xx - std::int64_t(x)) +
                                            (yy - std::int64_t(y)) * (yy - std::int64_t(y));
                    if (best < 0 || d2 < best) {
                        best = d2;
                        bx = xx;
                        by = yy;
                    }
                }
            if (best >= 0)
                if (auto d = map.segment_distance(float(x), float(y), bx, by, true))
                    val = std::isnan(val) ? *d : std::min(val, *d);
        }
        out[i] = val;
    });
    return out;
}

PlaneData outer_field(const EffectMask& p, const EdgeMap& map, float reach) {
    const ExactDistances e = euclidean_distance_transform(class_mask(p, true), p.width, p.height);
    PlaneData out(p.size());
    const std::size_t w = p.width;
    for_each_pixel(p, [&](std::size_t x, std::size_t y, std::size_t i) {
        if (const EdgeRecord* r = map.at(std::int64_t(x), std::int64_t(y))) {
            out[i] = -r->offset;
            return;
        }
        if (p.data[i] > kCoverThreshold) {
            out[i] = -0.5f;
            return;
        }
        const float v = e.distances[i];
        const std::uint32_t k = e.nearest[i];
        const auto kx = std::int64_t(k % w), ky = std::int64_t(k / w);
        const EdgeRecord* r = map.at(kx, ky);
        if (!r) {
            const float c = k < p.size() ? p.data[k] : 0.0f;
            out[i] = v - (std::min(c, 1.0f) - 0.5f);
            return;
        }
        if (v <= reach + 2.0f) {
            const auto d = map.segment_distance(float(x), float(y), kx, ky, false);
            out[i] = d ? *d : v - r->offset;
            return;
        }
        if (has_normal(*r)) {
            const float rx = float(std::int64_t(x) - kx), ry = float(std::int64_t(y) - ky);
            const float s = r->normal_x * rx + r->normal_y * ry + r->offset;
            if (s < 0.0f) {
                out[i] = std::hypot(
                    -s, std::max(std::fabs(r->normal_x * ry - r->normal_y * rx) - 0.75f, 0.0f));
                return;
            }
        }
        out[i] = v - r->offset;
    });
    return out;
}

}  // namespace

float edge_offset(float normal_x, float normal_y, bool valid, float c) {
    if (!std::isfinite(c))
        return 0.0f;
    const float A = valid ? std::fabs(normal_x) : 1.0f, B = valid ? std::fabs(normal_y) : 0.0f;
    const float lo = std::min(A, B), hi = std::max(A, B);
    const float a1 = hi > 0.0f ? lo / (2.0f * hi) : 0.0f;
    const float a = std::clamp(c <= 0.5f ? c : 1.0f - c, 0.0f, 0.5f);
    const float m = a >= a1 ? hi * (0.5f - a) : (hi + lo) / 2.0f - std::sqrt(2.0f * hi * lo * a);
    return c > 0.5f ? m : -m;
}

EdgeDistanceFields edge_distance_fields(const EffectMask& plane, float reach) {
    if (plane.size() == 0)
        return {};
    const EdgeMap map = build_edge_map(plane);
    EdgeDistanceFields out;
    out.inner = inner_field(plane, map, reach);
    out.outer = outer_field(plane, map, reach);
    return out;
}

}  // namespace velmora::compose
