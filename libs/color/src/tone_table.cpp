#include "velmora/color/tone_table.hpp"

#include <algorithm>
#include <cmath>

#include "velmora/color/cmyk.hpp"
#include "velmora/color/color.hpp"

namespace velmora::color {

namespace {

constexpr float kKnee = 126.0f / 255.0f;
constexpr float kTail = 129.0f / 255.0f;
constexpr std::size_t kInverseSamples = 16384;

float clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

// The brightening curve of magnitude m at x.
struct Brighten {
    float w, e, k, d, p, q;
    explicit Brighten(float m)
        : w(std::pow(1.375f, m / 50.0f)),
          e(1.0f / (1.0f + 0.084f * m)),
          k(std::min(kKnee / w, 1.0f)),
          d(std::max(1.0f - k, 1e-6f)),
          p(w * d / kTail),
          q(e * d / kTail) {}
    float operator()(float x) const {
        if (x <= k)
            return std::min(w * x, kKnee);
        const float u = clamp01((x - k) / d);
        const float u2 = u * u, u3 = u2 * u;
        float y;
        if (p * p + q * q <= 9.0f)
            y = (2 * u3 - 3 * u2 + 1) * kKnee + (u3 - 2 * u2 + u) * d * w + (3 * u2 - 2 * u3) +
                (u3 - u2) * d * e;
        else
            y = 1.0f - kTail * std::pow(1.0f - u, p);
        return clamp01(y);
    }
};

void invert_into(const Brighten& f, std::vector<float>& table) {
    std::vector<float> s(kInverseSamples);
    for (std::size_t j = 0; j < kInverseSamples; ++j)
        s[j] = f(static_cast<float>(j) / 16383.0f);
    const auto at = [&](std::size_t j) { return j < kInverseSamples ? s[j] : 1.0f; };
    std::size_t j = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const float v = static_cast<float>(i) / 4095.0f;
        while (j + 1 < kInverseSamples && !(v <= at(j + 1)))
            ++j;
        const float lo = at(j), hi = at(j + 1);
        const float r = hi <= lo ? 0.0f : clamp01((v - lo) / (hi - lo));
        table[i] = clamp01((static_cast<float>(j) + r) / 16383.0f);
    }
}

float s_curve(float y, float l, float h) {
    const auto half = [&](float u) {
        const float u2 = u * u, u3 = u2 * u;
        return (3 * u2 - 2 * u3) * 0.5f + (u3 - 2 * u2 + u) * l + (u3 - u2) * h;
    };
    const float s = y <= 0.5f ? half(2.0f * y) : 1.0f - half(2.0f * (1.0f - y));
    return clamp01(s);
}

float table_lookup(std::span<const float> t, float x) {
    const float unit = x > 0.0f ? std::min(x, 1.0f) : 0.0f;  // NaN reads entry 0
    const float pos = unit * static_cast<float>(t.size() - 1);
    const auto i = static_cast<std::size_t>(pos);
    const std::size_t i1 = std::min(i + 1, t.size() - 1);
    const float f = pos - static_cast<float>(i);
    return t[i] * (1.0f - f) + t[i1] * f;
}

float finite_or_zero(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

void apply_difference(float* px, const std::array<float, 3>& own, const std::array<float, 3>& now) {
    for (int c = 0; c < 3; ++c)
        px[c] = clamp01(px[c] + now[c] - own[c]);
}

}  // namespace

std::vector<float> brightness_contrast_table(float brightness, float contrast) {
    std::vector<float> t(kToneTableSize);
    if (brightness == 0.0f || !std::isfinite(brightness)) {
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = static_cast<float>(i) / 4095.0f;
    } else if (brightness > 0.0f) {
        const Brighten f(brightness);
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = f(static_cast<float>(i) / 4095.0f);
    } else {
        invert_into(Brighten(-brightness), t);
    }
    if (contrast == 0.0f || !std::isfinite(contrast)) {
        for (float& v : t)
            v = clamp01(v);
        return t;
    }
    const float h = (1.0f + contrast / 128.0f) / 2.0f;
    const float l = (1.0f - contrast / 128.0f) / 2.0f;
    for (float& v : t)
        v = s_curve(clamp01(v), l, h);
    return t;
}

float ChannelLevels::apply(float x) const {
    x = std::isfinite(x) ? clamp01(x) : 0.0f;
    if (x >= high)
        return 1.0f;
    if (x <= low)
        return 0.0f;
    const float t = (x - low) / (high - low);
    if (toe && t < toe_end) {
        const float s = t / toe_end, s2 = s * s, s3 = s2 * s;
        return clamp01((3 * s2 - 2 * s3) * toe_end_value +
                       (s3 - 2 * s2 + s) * toe_end * toe_start_slope +
                       (s3 - s2) * toe_end * toe_end_slope);
    }
    return std::pow(t, gamma);
}

ChannelLevels color_balance_levels(const ColorBalanceSettings& settings, bool preserve_luminosity,
                                   int c) {
    std::array<float, 3> s{}, m{}, h{};
    for (int i = 0; i < 3; ++i) {
        s[i] = std::clamp(finite_or_zero(settings.shadows[i]), -100.0f, 100.0f);
        m[i] = std::clamp(finite_or_zero(settings.midtones[i]), -100.0f, 100.0f);
        h[i] = std::clamp(finite_or_zero(settings.highlights[i]), -100.0f, 100.0f);
    }
    const bool rgb = c >= 0 && c < 3;
    float a = 0.0f, b = 0.0f, mid = 0.0f;
    if (!preserve_luminosity) {
        if (rgb) {
            a = std::max(-s[c], 0.0f);
            b = std::max(h[c], 0.0f);
            mid = m[c] + (s[c] + h[c]) / 2.0f;
        }
    } else {
        const float smax = std::max({s[0], s[1], s[2]});
        const float hmin = std::min({h[0], h[1], h[2]});
        const float mmid = (std::max({m[0], m[1], m[2]}) + std::min({m[0], m[1], m[2]})) / 2.0f;
        a = rgb ? smax - s[c] : smax;
        b = rgb ? h[c] - hmin : -hmin;
        mid = rgb ? m[c] - mmid : -mmid;
    }
    ChannelLevels out;
    out.low = a / 255.0f;
    out.high = 1.0f - b / 255.0f;
    const float j = std::pow(2.0f, mid / 100.0f);
    out.gamma = 1.0f / std::max(j, 0.01f);
    if (j > 1.0f) {
        out.toe_start_slope = std::pow(2.0f, j);
        const float n = std::pow(out.toe_start_slope, 1.0f / (out.gamma - 1.0f));
        out.toe_end = std::min(2.0f * n, 1.0f);
        if (out.toe_end > 0.0f) {
            out.toe = true;
            out.toe_end_value = std::pow(out.toe_end, out.gamma);
            out.toe_end_slope = out.gamma * std::pow(out.toe_end, out.gamma - 1.0f);
        }
    }
    return out;
}

float lut_eval_clamped(std::span<const float> t, float x) {
    if (t.empty())
        return x;
    if (std::isnan(x))
        return x;
    return table_lookup(t, x);
}

float lut_eval_extended(std::span<const float> t, float x) {
    const std::size_t n = t.size();
    if (!std::isfinite(x) || (x >= 0.0f && x <= 1.0f) || n < 2)
        return lut_eval_clamped(t, x);
    const std::size_t m = std::min<std::size_t>(n - 1, 16);
    const float run = static_cast<float>(m) / static_cast<float>(n - 1);
    if (x < 0.0f)
        return t[0] + x * (t[m] - t[0]) / run;
    return t[n - 1] + (x - 1.0f) * (t[n - 1] - t[n - 1 - m]) / run;
}

void apply_tone_values(std::span<float> pixels, ToneSpace space, const ToneTables& tables,
                       const std::array<bool, 3>& skip, bool extended) {
    const std::size_t count = pixels.size() / 4;
    for (std::size_t p = 0; p < count; ++p) {
        float* px = pixels.data() + 4 * p;
        if (!(px[3] > 0.0f))
            continue;
        if (space == ToneSpace::Rgb) {
            for (int c = 0; c < 3; ++c)
                if (!skip[c])
                    px[c] = extended ? lut_eval_extended(tables[c], px[c])
                                     : lut_eval_clamped(tables[c], px[c]);
        } else if (space == ToneSpace::Lab) {
            const std::array<float, 3> own = srgb_to_lab({px[0], px[1], px[2]});
            const std::array<float, 3> norm{own[0] / 100.0f, (own[1] + 128.0f) / 255.0f,
                                            (own[2] + 128.0f) / 255.0f};
            std::array<float, 3> mapped{};
            for (int c = 0; c < 3; ++c)
                mapped[c] = table_lookup(tables[c], norm[c]);
            if (mapped == norm)
                continue;
            apply_difference(px, lab_to_srgb(own),
                             lab_to_srgb({mapped[0] * 100.0f, mapped[1] * 255.0f - 128.0f,
                                          mapped[2] * 255.0f - 128.0f}));
        } else {
            const std::array<float, 4> inks = rgb_to_cmyk({px[0], px[1], px[2]});
            std::array<float, 4> mapped{};
            for (int c = 0; c < 4; ++c)
                mapped[c] = 1.0f - table_lookup(tables[c], clamp01(1.0f - inks[c]));
            if (mapped == inks)
                continue;
            apply_difference(px, cmyk_to_rgb(inks), cmyk_to_rgb(mapped));
        }
    }
}

}  // namespace velmora::color
