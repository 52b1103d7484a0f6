// Lookup tables of effect contours: the natural cubic spline through a contour's points, cut
// into separate arcs at corner points, and the glow-range and satin forms of a contour table.
#include <algorithm>
#include <cmath>

#include "parallel.hpp"
#include "velmora/compose/effects_paint.hpp"
#include "velmora/doc/effects.hpp"

namespace velmora::compose {

namespace {

float lut_x(std::size_t i) {
    return static_cast<float>(i) / 4095.0f;
}

Lut identity_lut() {
    Lut t(kLutSize);
    for (std::size_t i = 0; i < kLutSize; ++i)
        t[i] = lut_x(i);
    return t;
}

/// Sorted by input (stable), inputs within 1e-6 of the last kept dropped.
std::vector<doc::CurvePoint> sorted_unique(std::vector<doc::CurvePoint> pts) {
    std::stable_sort(pts.begin(), pts.end(),
                     [](const auto& a, const auto& b) { return a.input < b.input; });
    std::vector<doc::CurvePoint> out;
    for (const auto& p : pts)
        if (out.empty() || !(std::fabs(p.input - out.back().input) < 1e-6f))
            out.push_back(p);
    return out;
}

/// Second derivatives of the natural spline (zero at both ends).
std::vector<double> spline_moments(const std::vector<doc::CurvePoint>& p) {
    const std::size_t n = p.size();
    std::vector<double> M(n, 0.0);
    if (n < 3)
        return M;
    std::vector<double> diag(n, 0.0), upper(n, 0.0), rhs(n, 0.0);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const double h0 = double(p[i].input) - p[i - 1].input,
                     h1 = double(p[i + 1].input) - p[i].input;
        diag[i] = (h0 + h1) / 3.0;
        upper[i] = h1 / 6.0;
        rhs[i] = (double(p[i + 1].output) - p[i].output) / h1 -
                 (double(p[i].output) - p[i - 1].output) / h0;
        if (i > 1) {  // eliminate the lower entry h0 / 6 against the previous row
            const double f = (h0 / 6.0) / diag[i - 1];
            diag[i] -= f * upper[i - 1];
            rhs[i] -= f * rhs[i - 1];
        }
    }
    for (std::size_t i = n - 2; i >= 1; --i) {
        M[i] = (rhs[i] - upper[i] * M[i + 1]) / diag[i];
        if (i == 1)
            break;
    }
    return M;
}

}  // namespace

Lut curve_lut_from_points(std::span<const doc::CurvePoint> points) {
    const auto p = sorted_unique({points.begin(), points.end()});
    if (p.size() < 2)
        return identity_lut();
    const std::vector<double> M = spline_moments(p);
    const std::size_t n = p.size();
    Lut t(kLutSize);
    std::size_t w = 0;
    for (std::size_t i = 0; i < kLutSize; ++i) {
        const double u = lut_x(i);
        double v;
        if (u <= p[0].input) {
            v = p[0].output;
        } else if (u >= p[n - 1].input) {
            v = p[n - 1].output;
        } else {
            while (w + 2 < n && u > p[w + 1].input)
                ++w;
            const double x0 = p[w].input, x1 = p[w + 1].input, h = x1 - x0;
            const double A = (x1 - u) / h, B = (u - x0) / h;
            v = A * p[w].output + B * p[w + 1].output +
                ((A * A * A - A) * M[w] + (B * B * B - B) * M[w + 1]) * h * h / 6.0;
        }
        t[i] = std::clamp(static_cast<float>(v), 0.0f, 1.0f);
    }
    return t;
}

std::optional<Lut> contour_lut(const doc::Contour& contour) {
    const doc::Contour::Custom* c = contour.custom();
    if (!c)
        return std::nullopt;
    struct Pt {
        doc::CurvePoint p;
        bool corner;
    };
    std::vector<Pt> pairs;
    bool any_corner = false;
    for (std::size_t i = 0; i < c->points.size(); ++i) {
        const bool corner = i < c->corners.size() && c->corners[i];
        any_corner |= corner;
        pairs.push_back({c->points[i], corner});
    }
    if (!any_corner)
        return curve_lut_from_points(c->points);
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Pt& a, const Pt& b) { return a.p.input < b.p.input; });
    std::vector<Pt> kept;
    for (const Pt& q : pairs)
        if (kept.empty() || !(std::fabs(q.p.input - kept.back().p.input) < 1e-6f))
            kept.push_back(q);
    if (kept.size() < 2)
        return curve_lut_from_points(c->points);
    Lut out;
    std::size_t start = 0;
    while (start + 1 < kept.size()) {
        std::size_t end = start + 1;
        while (end + 1 < kept.size() && !kept[end].corner)
            ++end;
        std::vector<doc::CurvePoint> seg;
        for (std::size_t k = start; k <= end; ++k)
            seg.push_back(kept[k].p);
        const Lut t = curve_lut_from_points(seg);
        if (out.empty()) {
            out = t;
        } else {
            for (std::size_t i = 0; i < kLutSize; ++i)
                if (lut_x(i) >= kept[start].p.input)
                    out[i] = t[i];
        }
        start = end;
    }
    return out;
}

float lut_eval_clamped(const Lut& table, float v) {
    const std::size_t n = table.size();
    const float p = std::clamp(v, 0.0f, 1.0f) * static_cast<float>(n - 1);
    const auto i = static_cast<std::size_t>(std::isnan(p) ? 0.0f : std::floor(p));
    const std::size_t j = std::min(i + 1, n - 1);
    const float f = p - static_cast<float>(i);
    return table[i] + f * (table[j] - table[i]);
}

void apply_lut(std::span<float> plane, const Lut* table) {
    if (!table || table->empty())
        return;
    constexpr std::size_t kChunk = 16384;
    const std::size_t chunks = (plane.size() + kChunk - 1) / kChunk;
    fx::parallel_lines(
        chunks, plane.size(), fx::kParallelPixels, [&](std::size_t a, std::size_t b) {
            for (std::size_t i = a * kChunk; i < std::min(b * kChunk, plane.size()); ++i)
                plane[i] = lut_eval_clamped(*table, plane[i]);
        });
}

std::optional<Lut> glow_range_table(const doc::Contour& contour, float range) {
    const float r = std::max(range, 0.01f);
    std::optional<Lut> own = contour.is_linear() ? std::nullopt : contour_lut(contour);
    if (!(std::isfinite(r) && r < 0.999f))
        return own;
    Lut t(kLutSize);
    for (std::size_t i = 0; i < kLutSize; ++i) {
        const float v = std::min(static_cast<float>(i) / 4095.0f / r, 1.0f);
        t[i] = own ? lut_eval_clamped(*own, v) : v;
    }
    return t;
}

std::optional<Lut> satin_contour_table(const doc::Contour& contour) {
    if (contour.is_linear())
        return std::nullopt;
    const std::optional<Lut> L = contour_lut(contour);
    if (!L || L->empty())
        return std::nullopt;
    const std::size_t n = L->size();
    Lut t(n);
    for (std::size_t k = 0; k < n; ++k)
        t[k] = std::fabs((*L)[n - 1 - k] - (*L)[n - 1]);
    return t;
}

}  // namespace velmora::compose
