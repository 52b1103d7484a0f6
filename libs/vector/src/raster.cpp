// Exact-area scan conversion. Each pixel row is cut into sub-bands at edge end points and edge
// intersections so that every edge is a straight, non-crossing segment within a sub-band; the
// signed trapezoid areas of the filled spans go into a cell buffer that a running sum turns
// into coverage.
#include "velmora/vector/raster.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "total_order.hpp"

namespace velmora::vector {
namespace {

constexpr std::size_t kMaxBreakpoints = 256;
constexpr int kMaxSplitDepth = 23;
constexpr std::uint64_t kMaxRowCrossings = 0x3FFFF;
constexpr int kBandRows = 32;

struct Crossing {
    double xa;
    double xb;
    double xmid;
    std::uint32_t edge;
};

struct ScanState {
    std::vector<std::uint32_t> active;
    std::vector<std::uint32_t> band;
    std::vector<double> breakpoints;
    std::vector<double> thinned;
    std::vector<Crossing> crossings;
    std::vector<std::int32_t> winding;
    std::vector<float> cells;
    std::uint64_t row_crossings = 0;
    std::size_t width = 0;
    // Range of cells written in the current row; every other cell is zero.
    std::size_t lo = 0;
    std::size_t hi = 0;
    double x0 = 0.0;
};

// A table built by hand may lack groups; such counters use the non-zero rule.
bool group_in(const EdgeTable& t, const ScanState& s, std::size_t g) {
    const std::int32_t w = s.winding[g];
    const bool even_odd = g < t.groups.size() && t.groups[g].fill_rule == doc::FillRule::EvenOdd;
    return even_odd ? (w & 1) != 0 : w != 0;
}

bool folded_inside(const EdgeTable& t, const ScanState& s) {
    bool inside = group_in(t, s, 0);
    for (std::size_t k = 1; k < t.groups.size(); ++k) {
        const bool in = group_in(t, s, k);
        switch (t.groups[k].op) {
            case doc::PathOp::Combine:
            case doc::PathOp::Join:
                inside = inside || in;
                break;
            case doc::PathOp::Subtract:
                inside = inside && !in;
                break;
            case doc::PathOp::Intersect:
                inside = inside && in;
                break;
            case doc::PathOp::Exclude:
                inside = inside != in;
                break;
        }
    }
    return inside;
}

// Adds h times the area right of one crossing of a sub-band of height c.
void deposit(ScanState& s, const Crossing& x, double c, double h) {
    float* cells = s.cells.data();
    const double width = static_cast<double>(s.width);
    double l = std::min(x.xa, x.xb) - s.x0;
    auto touch = [&s](std::size_t first, std::size_t last) {
        s.lo = std::min(s.lo, first);
        s.hi = std::max(s.hi, last);
    };
    double r = std::max(x.xa, x.xb) - s.x0;
    const double w = r - l;
    if (l < 0.0) {
        cells[0] += static_cast<float>(w <= 1e-12 ? h * c : h * ((std::min(r, 0.0) - l) * c / w));
        touch(0, 0);
        if (r <= 0.0) {
            return;
        }
        l = 0.0;
    }
    if (l >= width) {
        return;
    }
    // From here 0 <= l < width, so truncation is the floor.
    if (w <= 1e-12) {
        const auto i = static_cast<std::size_t>(l);
        const double f = l - static_cast<double>(i);
        cells[i] += static_cast<float>((1.0 - f) * c * h);
        cells[i + 1] += static_cast<float>(f * c * h);
        touch(i, i + 1);
        return;
    }
    r = std::min(r, width);
    if (r > l) {
        touch(static_cast<std::size_t>(l), static_cast<std::size_t>(l));
    }
    while (r > l) {
        const auto i = static_cast<std::size_t>(l);
        const double k = static_cast<double>(i);
        const double o = std::min(r, k + 1.0);
        const double q = (l + o) / 2.0 - k;
        const double p = (o - l) * c / w * h;
        cells[i] += static_cast<float>((1.0 - q) * p);
        cells[i + 1] += static_cast<float>(q * p);
        s.hi = std::max(s.hi, i + 1);
        l = o;
    }
}

// Orders crossings by x_mid under the IEEE total order; a stable sort keeps equal keys in
// band-list order.
void sort_crossings(std::vector<Crossing>& xs) {
    auto less = [](const Crossing& a, const Crossing& b) {
        return detail::total_order_key(a.xmid) < detail::total_order_key(b.xmid);
    };
    if (xs.size() > 32) {
        std::stable_sort(xs.begin(), xs.end(), less);
        return;
    }
    for (std::size_t i = 1; i < xs.size(); ++i) {
        const Crossing v = xs[i];
        std::size_t j = i;
        for (; j > 0 && less(v, xs[j - 1]); --j) {
            xs[j] = xs[j - 1];
        }
        xs[j] = v;
    }
}

void evaluate_band(const EdgeTable& t, ScanState& s, double c) {
    std::fill(s.winding.begin(), s.winding.end(), 0);
    if (t.inverted) {
        s.cells[0] += static_cast<float>(c);
        s.lo = 0;
    }
    bool filled = t.inverted;
    int count = 0;
    const std::size_t last_group = s.winding.size() - 1;
    for (const Crossing& x : s.crossings) {
        const Edge& e = t.edges[x.edge];
        // An out-of-range group index (a table built by hand) counts with the last group.
        const std::size_t g = std::min<std::size_t>(e.group, last_group);
        bool inside;
        if (t.all_combine) {
            const bool before = group_in(t, s, g);
            s.winding[g] += e.winding;
            count += static_cast<int>(group_in(t, s, g)) - static_cast<int>(before);
            inside = count > 0;
        } else {
            s.winding[g] += e.winding;
            inside = folded_inside(t, s);
        }
        const bool now = inside != t.inverted;
        if (now == filled) {
            continue;
        }
        filled = now;
        deposit(s, x, c, now ? 1.0 : -1.0);
    }
}

void accumulate_band(const EdgeTable& t, double a, double b, ScanState& s, int depth) {
    for (;;) {
        const double c = b - a;
        if (c <= 1e-12) {
            return;
        }
        const double m = (a + b) / 2.0;
        s.crossings.clear();
        for (std::uint32_t idx : s.band) {
            const Edge& e = t.edges[idx];
            if (e.y_top <= m && m <= e.y_bottom) {
                const double xa = (a - e.y_top) * e.dx_dy + e.x_top;
                const double xb = (b - e.y_top) * e.dx_dy + e.x_top;
                s.crossings.push_back({xa, xb, (xa + xb) / 2.0, idx});
            }
        }
        const std::uint64_t n = s.crossings.size();
        s.row_crossings = s.row_crossings > std::numeric_limits<std::uint64_t>::max() - n
                              ? std::numeric_limits<std::uint64_t>::max()
                              : s.row_crossings + n;
        if (n == 0) {
            if (t.inverted) {
                s.cells[0] += static_cast<float>(c);
                s.lo = 0;
            }
            return;
        }
        sort_crossings(s.crossings);
        std::size_t j = n;
        if (depth <= kMaxSplitDepth && s.row_crossings <= kMaxRowCrossings && n > 1) {
            for (std::size_t i = 0; i + 1 < n; ++i) {
                if (s.crossings[i].xa - s.crossings[i + 1].xa > 1e-9 ||
                    s.crossings[i].xb - s.crossings[i + 1].xb > 1e-9) {
                    j = i;
                    break;
                }
            }
        }
        if (j == n) {
            evaluate_band(t, s, c);
            return;
        }
        const double da = s.crossings[j].xa - s.crossings[j + 1].xa;
        const double db = s.crossings[j].xb - s.crossings[j + 1].xb;
        double tt = std::abs(da - db) > 1e-15 ? da / (da - db) : 0.5;
        tt = std::clamp(tt, 0.0, 1.0);
        double split = a + c * tt;
        if (split <= a + 1e-9 || split >= b - 1e-9) {
            split = m;
        }
        ++depth;
        accumulate_band(t, a, split, s, depth);
        a = split;
    }
}

void collect_breakpoints(const EdgeTable& t, ScanState& s, double f, double g) {
    auto& bp = s.breakpoints;
    bp.clear();
    bp.push_back(f);
    bp.push_back(g);
    for (std::uint32_t idx : s.active) {
        const Edge& e = t.edges[idx];
        if (f < e.y_top && e.y_top < g) {
            bp.push_back(e.y_top);
        }
        if (f < e.y_bottom && e.y_bottom < g) {
            bp.push_back(e.y_bottom);
        }
    }
    if (bp.size() <= 2) {
        return;
    }
    if (bp.size() <= 16) {  // the usual few end points: insertion sort
        for (std::size_t i = 1; i < bp.size(); ++i) {
            const double v = bp[i];
            std::size_t j = i;
            for (; j > 0 && v < bp[j - 1]; --j) {
                bp[j] = bp[j - 1];
            }
            bp[j] = v;
        }
    } else {
        std::sort(bp.begin(), bp.end());
    }
    bp.erase(std::unique(bp.begin(), bp.end()), bp.end());
    if (bp.size() > kMaxBreakpoints) {
        const std::size_t n = bp.size(), step = (n - 1 + 254) / 255;
        s.thinned.clear();
        for (std::size_t i = 0; i < n; i += step) {
            s.thinned.push_back(bp[i]);
        }
        if (s.thinned.back() != g) {
            s.thinned.push_back(g);
        }
        bp.swap(s.thinned);
    }
}

void scan_row(const EdgeTable& t, ScanState& s) {
    auto& bp = s.breakpoints;
    s.band.clear();
    std::size_t cursor = 0;
    for (std::size_t i = 0; i + 1 < bp.size(); ++i) {
        const double top = bp[i], bottom = bp[i + 1];
        for (; cursor < s.active.size() && t.edges[s.active[cursor]].y_top < bottom; ++cursor) {
            if (t.edges[s.active[cursor]].y_bottom > top) {
                s.band.push_back(s.active[cursor]);
            }
        }
        std::erase_if(s.band, [&](std::uint32_t idx) { return t.edges[idx].y_bottom <= top; });
        accumulate_band(t, top, bottom, s, 0);
    }
}

float to_coverage(float sum) {
    return sum >= 0.000001f ? std::min(sum, 1.0f) : 0.0f;
}

// Running sum of the cells into one row of coverage, then clears the cells it read. Cells
// outside the written range are zero, so the sum is 0 before it and constant after it. Inside
// it, blocks of zero cells leave the sum exactly as it is and are filled without adding.
void write_row(ScanState& s, float* __restrict__ out) {
    constexpr std::size_t kBlock = 16;
    float* __restrict__ cells = s.cells.data();
    const std::size_t width = s.width;
    if (s.lo > s.hi) {
        std::fill(out, out + width, 0.0f);
        return;
    }
    const std::size_t lo = std::min(s.lo, width), end = std::min(s.hi + 1, width);
    std::fill(out, out + lo, 0.0f);
    float sum = 0.0f;
    std::size_t i = lo;
    while (i < end) {
        if (i + kBlock <= end) {
            unsigned nonzero = 0;
#pragma omp simd reduction(| : nonzero)
            for (std::size_t k = 0; k < kBlock; ++k) {
                nonzero |= cells[i + k] != 0.0f ? 1u : 0u;
            }
            if (nonzero == 0) {
                std::fill(out + i, out + i + kBlock, to_coverage(sum));
                i += kBlock;
                continue;
            }
        }
        for (const std::size_t stop = std::min(i + kBlock, end); i < stop; ++i) {
            sum += cells[i];
            out[i] = to_coverage(sum);
        }
    }
    std::fill(out + std::max(end, lo), out + width, to_coverage(sum));
    std::fill(cells + s.lo, cells + s.hi + 1, 0.0f);
}

}  // namespace

void scan_convert(const EdgeTable& t, const Rect& rect, float* out, std::size_t out_len) {
    const std::size_t width = rect.width(), height = rect.height();
    if (width == 0 || height == 0 || out_len / width < height) {
        return;
    }
    ScanState s;
    s.width = width;
    s.x0 = rect.x0;
    s.winding.assign(std::max<std::size_t>(1, t.groups.size()), 0);
    s.cells.assign(width + 1, 0.0f);
    s.breakpoints.reserve(64);
    s.thinned.reserve(kMaxBreakpoints);
    const auto& edges = t.edges;
    const double y0 = rect.y0;
    std::size_t start =
        static_cast<std::size_t>(std::partition_point(edges.begin(), edges.end(),
                                                      [&](const Edge& e) { return e.y_top < y0; }) -
                                 edges.begin());
    for (std::size_t i = 0; i < start; ++i) {
        if (edges[i].y_bottom > y0) {
            s.active.push_back(static_cast<std::uint32_t>(i));
        }
    }
    for (std::size_t row = 0; row < height; ++row) {
        const double f = static_cast<double>(rect.y0) + static_cast<double>(row), g = f + 1.0;
        std::erase_if(s.active, [&](std::uint32_t idx) { return edges[idx].y_bottom <= f; });
        for (; start < edges.size() && edges[start].y_top < g; ++start) {
            if (edges[start].y_bottom > f) {
                s.active.push_back(static_cast<std::uint32_t>(start));
            }
        }
        float* dst = out + row * width;
        if (s.active.empty()) {
            std::fill(dst, dst + width, t.inverted ? 1.0f : 0.0f);
            continue;
        }
        s.lo = width + 1;
        s.hi = 0;
        s.row_crossings = 0;
        collect_breakpoints(t, s, f, g);
        scan_row(t, s);
        write_row(s, dst);
    }
}

std::size_t pixel_count(const Rect& rect) {
    const std::size_t w = rect.width(), h = rect.height();
    if (w != 0 && h > std::numeric_limits<std::size_t>::max() / 4 / w) {
        throw std::length_error("capacity overflow");
    }
    return w * h;
}

std::vector<float> coverage_for_rect(const EdgeTable& t, const Rect& rect) {
    const std::size_t width = rect.width(), height = rect.height();
    if (width == 0 || height == 0) {
        return {};
    }
    std::vector<float> out(pixel_count(rect), 0.0f);
    if (height < kBandRows + 1 || width * height <= 65536) {
        scan_convert(t, rect, out.data(), out.size());
        return out;
    }
    const std::size_t bands = (height + kBandRows - 1) / kBandRows;
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, bands, 1),
        [&](const tbb::blocked_range<std::size_t>& r) {
            for (std::size_t k = r.begin(); k != r.end(); ++k) {
                const std::size_t row0 = k * kBandRows;
                const std::size_t rows = std::min<std::size_t>(kBandRows, height - row0);
                const Rect band{
                    rect.x0, static_cast<std::int32_t>(rect.y0 + static_cast<std::int64_t>(row0)),
                    rect.x1,
                    static_cast<std::int32_t>(rect.y0 + static_cast<std::int64_t>(row0 + rows))};
                scan_convert(t, band, out.data() + row0 * width, rows * width);
            }
        });
    return out;
}

std::vector<float> path_coverage(const doc::Path& path, const Rect& rect) {
    return coverage_for_rect(flatten_path(path, kFillTolerance), rect);
}

}  // namespace velmora::vector
