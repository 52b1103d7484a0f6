#include "velmora/color/gradient.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace velmora::color {

namespace {

// Working size and centre of bounds: empty sides count as one pixel.
struct Frame {
    float x0, y0, w, h;
    float cx() const { return x0 + w / 2.0f; }
    float cy() const { return y0 + h / 2.0f; }
};

Frame frame_of(const Rect& b) {
    const float w = b.x1 > b.x0 ? static_cast<float>(static_cast<std::int64_t>(b.x1) - b.x0) : 1.0f;
    const float h = b.y1 > b.y0 ? static_cast<float>(static_cast<std::int64_t>(b.y1) - b.y0) : 1.0f;
    return {static_cast<float>(b.x0), static_cast<float>(b.y0), w, h};
}

float full_length(float c, float s, const Frame& f) {
    return std::max(
        1.0f, std::min(f.w / std::max(std::fabs(c), 1e-6f), f.h / std::max(std::fabs(s), 1e-6f)));
}

float round_length(float c, float s, const Frame& f) {
    return std::max(1.0f, std::sqrt((c * f.w) * (c * f.w) + (s * f.h) * (s * f.h)));
}

bool is_linear_like(GradientStyle s) {
    return s == GradientStyle::Linear || s == GradientStyle::Reflected;
}

// Sort key of IEEE total order.
std::int32_t total_order_key(float v) {
    const auto bits = std::bit_cast<std::int32_t>(v);
    return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

}  // namespace

void GradientRamp::sort_stops() {
    std::stable_sort(stops.begin(), stops.end(), [](const RampStop& a, const RampStop& b) {
        return total_order_key(a.position) < total_order_key(b.position);
    });
    std::stable_sort(opacity.begin(), opacity.end(), [](const auto& a, const auto& b) {
        return total_order_key(a[0]) < total_order_key(b[0]);
    });
}

float gradient_dither_noise(std::int32_t x, std::int32_t y) {
    std::uint32_t h = (static_cast<std::uint32_t>(x) * 0x9E3779B1u) ^
                      (static_cast<std::uint32_t>(y) * 0x85EBCA77u);
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return (static_cast<float>(h & 0xFFFFu) / 65535.0f - 0.5f) / 255.0f;
}

GradientEvaluator::GradientEvaluator(const GradientRamp& ramp, const GradientSettings& settings)
    : ramp_(ramp), settings_(settings) {
    ramp_.channels = std::clamp(ramp_.channels, 1, 4);
    const Frame f = frame_of(settings.bounds);
    const GradientGeometry& g = settings.geometry;
    GradientFrame& fr = frame_;
    fr.theta = g.angle * 0.017453292f;
    fr.c = std::cos(fr.theta);
    fr.n = std::sin(fr.theta);
    fr.cx = f.cx() + g.offset_x * f.w;
    fr.cy = f.cy() + g.offset_y * f.h;
    const float s = std::max(g.scale, 0.001f);
    fr.lin = s * full_length(fr.c, fr.n, f);
    fr.rad = 0.5f * s *
             std::max(1.0f, std::sqrt((fr.n * f.h) * (fr.n * f.h) + (fr.c * f.w) * (fr.c * f.w)));
    fr.reverse = settings.reverse;
    const auto& st = ramp_.stops;
    for (const auto& stop : st)
        ordered_ = ordered_ && !std::isnan(stop.position);
    segments_.resize(st.size());
    for (std::size_t k = 1; k < st.size(); ++k) {
        Segment& seg = segments_[k];
        seg.p0 = st[k - 1].position;
        seg.span = st[k].position > st[k - 1].position ? st[k].position - st[k - 1].position : 0.0f;
        const float m = k - 1 < ramp_.midpoints.size() ? ramp_.midpoints[k - 1] : 0.5f;
        seg.m = std::clamp(m, 0.05f, 0.95f);
        seg.curved = !(std::fabs(seg.m - 0.5f) < 1e-6f);
        for (std::size_t i = 0; i < 5; ++i) {
            seg.a[i] = st[k - 1].value[i];
            seg.d[i] = st[k].value[i] - st[k - 1].value[i];
        }
    }
}

namespace {

using Geo = GradientFrame;

template <GradientStyle S>
inline float style_position(const Geo& g, float dx, float dy) {
    const float u = g.c * dx - g.n * dy;
    float t = 0.0f;
    if constexpr (S == GradientStyle::Linear) {
        t = (u - 0.5f * (g.c - g.n)) / g.lin + 0.5f;
    } else if constexpr (S == GradientStyle::Radial) {
        t = std::sqrt(dx * dx + dy * dy) / g.rad;
    } else if constexpr (S == GradientStyle::Angle) {
        t = std::fmod((g.theta - std::atan2(-dy, dx)) / 6.2831855f, 1.0f);
        if (t < 0.0f)
            t += 1.0f;
    } else if constexpr (S == GradientStyle::Reflected) {
        t = std::fabs(u - 0.5f * (g.c - g.n)) / (0.5f * g.lin);
    } else {
        const float v = g.n * dx + g.c * dy;
        t = (std::fabs(u) + std::fabs(v)) / g.rad;
    }
    // NaN passes through unchanged, as a clamp by comparisons leaves it.
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return g.reverse ? 1.0f - t : t;
}

// Positions of `n` pixels of row y from x0: one loop per style, vectorised where the style allows.
template <GradientStyle S>
void row_positions(const Geo& g, std::int32_t x0, std::int32_t y, std::size_t n,
                   float* __restrict__ t) {
    const float dy = (static_cast<float>(y) + 0.5f) - g.cy;
    for (std::size_t i = 0; i < n; ++i) {
        const auto x =
            static_cast<std::int32_t>(static_cast<std::int64_t>(x0) + static_cast<std::int64_t>(i));
        t[i] = style_position<S>(g, (static_cast<float>(x) + 0.5f) - g.cx, dy);
    }
}

void positions(GradientStyle s, const Geo& g, std::int32_t x0, std::int32_t y, std::size_t n,
               float* t) {
    switch (s) {
        case GradientStyle::Linear:
            return row_positions<GradientStyle::Linear>(g, x0, y, n, t);
        case GradientStyle::Radial:
            return row_positions<GradientStyle::Radial>(g, x0, y, n, t);
        case GradientStyle::Angle:
            return row_positions<GradientStyle::Angle>(g, x0, y, n, t);
        case GradientStyle::Reflected:
            return row_positions<GradientStyle::Reflected>(g, x0, y, n, t);
        case GradientStyle::Diamond:
            break;
    }
    row_positions<GradientStyle::Diamond>(g, x0, y, n, t);
}

}  // namespace

float GradientEvaluator::position(std::int32_t x, std::int32_t y) const {
    float t = 0.0f;
    positions(settings_.style, frame_, x, y, 1, &t);
    return t;
}

void GradientEvaluator::colour_at(float t, float* out) const {
    std::size_t k = 0;
    switch (ramp_.channels) {
        case 1:
            return colour_from<1>(t, out, k);
        case 2:
            return colour_from<2>(t, out, k);
        case 4:
            return colour_from<4>(t, out, k);
        default:
            return colour_from<3>(t, out, k);
    }
}

template <int C>
inline void GradientEvaluator::colour_from(float t, float* out, std::size_t& k) const {
    const auto& st = ramp_.stops;
    if (st.empty()) {
        std::fill(out, out + C + 1, 0.0f);
        return;
    }
    if (t <= st.front().position) {
        std::copy_n(st.front().value.begin(), C + 1, out);
    } else {
        // The first stop after the first whose position is >= t; the previous pixel's segment
        // is that stop again when t still lies inside it.
        const bool reuse = ordered_ && k >= 1 && k < st.size() && st[k].position >= t &&
                           (k == 1 || !(st[k - 1].position >= t));
        if (!reuse) {
            k = 1;
            while (k < st.size() && !(st[k].position >= t))
                ++k;
        }
        if (k == st.size()) {
            std::copy_n(st.back().value.begin(), C + 1, out);
        } else {
            const Segment& seg = segments_[k];
            float f = seg.span > 0.0f ? (t - seg.p0) / seg.span : 0.0f;
            if (seg.curved)
                f = f <= seg.m ? 0.5f * f / seg.m : 0.5f + 0.5f * (f - seg.m) / (1.0f - seg.m);
            for (int i = 0; i <= C; ++i)
                out[i] = seg.a[i] + seg.d[i] * f;
        }
    }
    if (!ramp_.opacity.empty())
        out[C] *= opacity_at(t);
}

template <int C>
void GradientEvaluator::colour_row(const float* t, std::size_t n, float* out) const {
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i)
        colour_from<C>(t[i], out + i * (C + 1), k);
}

// Opacity ramp: linear between the stops around t, no midpoints.
float GradientEvaluator::opacity_at(float t) const {
    const auto& op = ramp_.opacity;
    if (t <= op.front()[0] || op.size() == 1)
        return op.front()[1];
    std::size_t k = 1;
    while (k < op.size() && !(op[k][0] >= t))
        ++k;
    if (k == op.size())
        return op.back()[1];
    const auto& p = op[k - 1];
    const auto& n = op[k];
    const float g = n[0] > p[0] ? (t - p[0]) / (n[0] - p[0]) : 0.0f;
    return p[1] + (n[1] - p[1]) * g;
}

void GradientEvaluator::eval_row(std::int32_t x0, std::int32_t y, std::size_t count,
                                 float* out) const {
    constexpr std::size_t kBlock = 256;
    const int ch = ramp_.channels;
    const std::size_t stride = static_cast<std::size_t>(ch) + 1;
    float t[kBlock];
    for (std::size_t b0 = 0; b0 < count; b0 += kBlock) {
        const std::size_t n = std::min(kBlock, count - b0);
        const auto bx = static_cast<std::int32_t>(static_cast<std::int64_t>(x0) +
                                                  static_cast<std::int64_t>(b0));
        positions(settings_.style, frame_, bx, y, n, t);
        float* px = out + b0 * stride;
        switch (ch) {
            case 1:
                colour_row<1>(t, n, px);
                break;
            case 2:
                colour_row<2>(t, n, px);
                break;
            case 4:
                colour_row<4>(t, n, px);
                break;
            default:
                colour_row<3>(t, n, px);
        }
        if (!settings_.dither)
            continue;
        for (std::size_t i = 0; i < n; ++i) {
            const auto x = static_cast<std::int32_t>(static_cast<std::int64_t>(bx) +
                                                     static_cast<std::int64_t>(i));
            const float noise = gradient_dither_noise(x, y);
            for (int c = 0; c < ch; ++c) {
                float v = std::clamp(px[i * stride + c] + noise, 0.0f, 1.0f);
                if (settings_.quantise)
                    v = std::floor(v * settings_.levels + 0.5f) / settings_.levels;
                px[i * stride + c] = v;
            }
        }
    }
}

GradientGeometry gradient_geometry_from_points(GradientStyle style, Point start, Point end,
                                               const Rect& bounds, float current_angle) {
    const Frame f = frame_of(bounds);
    const auto dx = static_cast<float>(end.x - start.x);
    const auto dy = static_cast<float>(end.y - start.y);
    const float length = std::hypot(dx, dy);
    const float angle = length > 1e-4f ? std::atan2(-dy, dx) * 57.29578f : current_angle;
    const float a = angle * 0.0174532924f;
    const float c = std::cos(a), s = std::sin(a);
    const float full = full_length(c, s, f);
    float ref = round_length(c, s, f) / 2.0f;
    if (style == GradientStyle::Linear)
        ref = full;
    else if (style == GradientStyle::Reflected)
        ref = full / 2.0f;
    const bool mid = style == GradientStyle::Linear;
    const float centre_x =
        mid ? static_cast<float>((start.x + end.x) / 2.0) : static_cast<float>(start.x);
    const float centre_y =
        mid ? static_cast<float>((start.y + end.y) / 2.0) : static_cast<float>(start.y);
    return {angle, std::max(length, 0.5f) / ref, (centre_x - f.x0 - f.w / 2.0f) / f.w,
            (centre_y - f.y0 - f.h / 2.0f) / f.h};
}

std::array<Point, 2> gradient_points_from_angle(GradientStyle style, const GradientGeometry& g,
                                                const Rect& bounds) {
    const Frame f = frame_of(bounds);
    const float cx = f.x0 + f.w / 2.0f + g.offset_x * f.w;
    const float cy = f.y0 + f.h / 2.0f + g.offset_y * f.h;
    const float a = g.angle * 0.0174532924f;
    const float c = std::cos(a), s = std::sin(a);
    const float len = is_linear_like(style) ? full_length(c, s, f) : round_length(c, s, f);
    const float k = std::max(g.scale, 0.001f) * len / 2.0f;
    const Point end{cx + k * c, cy - k * s};
    if (style == GradientStyle::Linear)
        return {Point{cx - k * c, cy + k * s}, end};
    return {Point{cx, cy}, end};
}

GradientGeometry gradient_effective_geometry(GradientStyle style, const GradientGeometry& g,
                                             const Rect& bounds) {
    if (!is_linear_like(style))
        return g;
    auto [p0, p1] = gradient_points_from_angle(style, g, bounds);
    p0 = {std::round(p0.x), std::round(p0.y)};
    p1 = {std::round(p1.x), std::round(p1.y)};
    if (std::hypot(p1.x - p0.x, p1.y - p0.y) < 0.5)
        return g;
    const GradientGeometry snapped = gradient_geometry_from_points(style, p0, p1, bounds, g.angle);
    return {snapped.angle, snapped.scale, g.offset_x, g.offset_y};
}

}  // namespace velmora::color
