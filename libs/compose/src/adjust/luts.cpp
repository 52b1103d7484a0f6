// Tone tables of Levels and Curves adjustments: pencil curves, master folding, the four tables of
// an adjustment at a document depth and the float identity test.
#include <algorithm>
#include <cmath>

#include "velmora/compose/adjust_luts.hpp"
#include "velmora/compose/effects_paint.hpp"

namespace velmora::compose {

namespace {

constexpr std::size_t kSize = color::kToneTableSize;

float table_x(std::size_t i) {
    return static_cast<float>(i) / 4095.0f;
}

std::vector<doc::CurvePoint> finite_points(std::span<const doc::CurvePoint> points) {
    std::vector<doc::CurvePoint> out;
    out.reserve(points.size());
    for (const auto& p : points)
        if (std::isfinite(p.input) && std::isfinite(p.output))
            out.push_back(p);
    return out;
}

bool neutral_curve(const doc::CurvePoints& c) {
    if (c.size() <= 1)
        return true;
    return c.size() == 2 && c[0] == doc::CurvePoint{0.0f, 0.0f} &&
           c[1] == doc::CurvePoint{1.0f, 1.0f};
}

std::vector<float> channel_curve(bool pencil, std::span<const doc::CurvePoint> points) {
    return pencil ? curve_lut_linear(points) : curve_lut_spline(points);
}

color::ToneTables levels_set(const doc::Adjustment::Levels& lv, bool quantise, float steps) {
    const doc::LevelsChannel identity{};
    const doc::LevelsChannel& master = lv.space == doc::AdjustmentSpace::Lab ? identity : lv.master;
    color::ToneTables t;
    for (int k = 0; k < 3; ++k)
        t[k] = doc::levels_table(master, lv.per_channel[k], quantise, steps, 0, kSize);
    const doc::LevelsChannel& fourth = lv.space == doc::AdjustmentSpace::Cmyk ? lv.black : identity;
    t[3] = doc::levels_table(master, fourth, quantise, steps, 0, kSize);
    return t;
}

color::ToneTables curves_set(const doc::Adjustment::Curves& cv) {
    const std::vector<float> master = cv.space == doc::AdjustmentSpace::Lab
                                          ? identity_tone_table()
                                          : channel_curve(cv.pencil, cv.master);
    color::ToneTables t;
    for (int k = 0; k < 3; ++k)
        t[k] = compose_channel_lut(cv.pencil, master, cv.per_channel[k]);
    if (cv.space == doc::AdjustmentSpace::Cmyk)
        t[3] = compose_channel_lut(cv.pencil, master, cv.black);
    else
        t[3] = compose_channel_lut(cv.pencil, master, {});
    return t;
}

}  // namespace

std::vector<float> identity_tone_table() {
    std::vector<float> t(kSize);
    for (std::size_t i = 0; i < kSize; ++i)
        t[i] = table_x(i);
    return t;
}

std::vector<float> curve_lut_linear(std::span<const doc::CurvePoint> points) {
    std::vector<doc::CurvePoint> p = finite_points(points);
    std::stable_sort(p.begin(), p.end(),
                     [](const auto& a, const auto& b) { return a.input < b.input; });
    std::vector<doc::CurvePoint> kept;
    for (const auto& q : p)
        if (kept.empty() || !(std::fabs(q.input - kept.back().input) < 1e-6f))
            kept.push_back(q);
    if (kept.empty())
        return identity_tone_table();
    std::vector<float> t(kSize);
    std::size_t w = 0;
    const std::size_t n = kept.size();
    for (std::size_t i = 0; i < kSize; ++i) {
        const float u = table_x(i);
        float v;
        if (u <= kept[0].input) {
            v = kept[0].output;
        } else if (u >= kept[n - 1].input) {
            v = kept[n - 1].output;
        } else {
            while (w + 2 < n && u > kept[w + 1].input)
                ++w;
            const float x0 = kept[w].input, x1 = kept[w + 1].input;
            const float f = x1 > x0 ? (u - x0) / (x1 - x0) : 0.0f;
            v = kept[w].output + (kept[w + 1].output - kept[w].output) * f;
        }
        t[i] = std::clamp(v, 0.0f, 1.0f);
    }
    return t;
}

std::vector<float> curve_lut_spline(std::span<const doc::CurvePoint> points) {
    const std::vector<doc::CurvePoint> p = finite_points(points);
    return curve_lut_from_points(p);
}

std::vector<float> compose_channel_lut(bool pencil, std::span<const float> master,
                                       std::span<const doc::CurvePoint> points) {
    std::vector<float> c = channel_curve(pencil, points);
    for (float& v : c)
        v = color::lut_eval_clamped(master, v);
    return c;
}

color::ToneTables adjustment_lut_set(const doc::Adjustment& adj, bool quantise, float steps) {
    if (const auto* lv = adj.get<doc::Adjustment::Levels>())
        return levels_set(*lv, quantise, steps);
    if (const auto* cv = adj.get<doc::Adjustment::Curves>())
        return curves_set(*cv);
    const std::vector<float> id = identity_tone_table();
    return {id, id, id, id};
}

color::ToneTables build_adjustment_lut(const doc::Adjustment& adj, SampleFormat depth) {
    const auto* lv = adj.get<doc::Adjustment::Levels>();
    if (lv && lv->space == doc::AdjustmentSpace::Rgb && depth == SampleFormat::F32) {
        color::ToneTables t;
        for (int k = 0; k < 3; ++k)
            t[k] = doc::levels_table_float(lv->master, lv->per_channel[k], 0, kSize);
        t[3] = identity_tone_table();
        return t;
    }
    switch (depth) {
        case SampleFormat::U8:
            return adjustment_lut_set(adj, true, 255.0f);
        case SampleFormat::U16:
            return adjustment_lut_set(adj, true, 32768.0f);
        case SampleFormat::F32:
            return adjustment_lut_set(adj, false, 0.0f);
    }
    return adjustment_lut_set(adj, true, 255.0f);
}

std::array<bool, 3> adjustment_identity_flags(const doc::Adjustment& adj, SampleFormat depth) {
    const auto* cv = adj.get<doc::Adjustment::Curves>();
    if (!cv || cv->space != doc::AdjustmentSpace::Rgb || depth != SampleFormat::F32 ||
        !neutral_curve(cv->master))
        return {false, false, false};
    return {neutral_curve(cv->per_channel[0]), neutral_curve(cv->per_channel[1]),
            neutral_curve(cv->per_channel[2])};
}

std::uint32_t pack_identity_flags(const std::array<bool, 3>& f) {
    return std::uint32_t(f[0]) | std::uint32_t(f[1]) << 8 | std::uint32_t(f[2]) << 16;
}

}  // namespace velmora::compose
