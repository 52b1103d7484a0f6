// The display-RGB form of every adjustment kind over RGBA rows: constants and tables prepared
// once per call, then one straight loop per kind over runs of pixels on the shared pool.
#include <algorithm>
#include <cmath>

#include "adjust_detail.hpp"
#include "velmora/color/blend.hpp"
#include "velmora/color/color.hpp"
#include "velmora/compose/adjust.hpp"
#include "velmora/compose/adjust_kernels.hpp"
#include "velmora/compose/adjust_luts.hpp"

namespace velmora::compose {

using detail::clamp01;
using A = doc::Adjustment;

namespace {

/// Runs f(pixel pointer, pixel index) for every pixel with alpha > 0, in pool tasks.
template <class F>
void each_pixel(RgbaImage& img, F f) {
    float* base = img.data();
    detail::for_pixel_runs(img.pixels.size(), [&](std::size_t a, std::size_t b) {
        for (std::size_t i = a; i < b; ++i) {
            float* p = base + 4 * i;
            if (p[3] > 0.0f)
                f(p, i);
        }
    });
}

/// Flat channel map over runs of pixels (vectorised, alpha-masked).
template <class F>
void each_rgb(RgbaImage& img, F f) {
    float* base = img.data();
    detail::for_pixel_runs(img.pixels.size(), [&](std::size_t a, std::size_t b) {
        detail::map_rgb(std::span<float>(base + 4 * a, 4 * (b - a)), f);
    });
}

struct DitherPos {
    std::int32_t x0, y0;
    std::size_t w;
    explicit DitherPos(const Rect& r)
        : x0(r.x0), y0(r.y0), w(r.x1 > r.x0 ? std::size_t(r.x1 - r.x0) : 1) {}
    float at(std::size_t i) const {
        return dither_offset(x0 + std::int32_t(i % w), y0 + std::int32_t(i / w));
    }
};

void brightness_contrast(const A::BrightnessContrast& b, RgbaImage& img, std::uint8_t depth) {
    if (b.legacy) {
        const LegacyContrast lc = legacy_contrast(b.brightness, b.contrast);
        if (depth == kDepthF32)
            return each_rgb(img, [=](float c) {
                return (c + lc.pre - kPivot127) * lc.factor + kPivot127 + lc.post;
            });
        return each_rgb(img, [=](float c) {
            return clamp01((c + lc.pre - kPivot128) * lc.factor + kPivot128 + lc.post);
        });
    }
    const std::vector<float> t = color::brightness_contrast_table(b.brightness, b.contrast);
    each_pixel(img, [&](float* p, std::size_t) {
        for (int k = 0; k < 3; ++k)
            p[k] = color::lut_eval_clamped(t, p[k]);
    });
}

void table_road(const A& adj, RgbaImage& img, const ToneOptions& o) {
    const SampleFormat f = depth_format(o.depth);
    const std::array<bool, 3> flags = adjustment_identity_flags(adj, f);
    if (flags[0] && flags[1] && flags[2])
        return;
    const color::ToneTables t = build_adjustment_lut(adj, f);
    const auto* lv = adj.get<A::Levels>();
    const doc::AdjustmentSpace sp = lv ? lv->space : adj.get<A::Curves>()->space;
    const color::ToneSpace space = sp == doc::AdjustmentSpace::Rgb    ? color::ToneSpace::Rgb
                                   : sp == doc::AdjustmentSpace::Cmyk ? color::ToneSpace::Cmyk
                                                                      : color::ToneSpace::Lab;
    const bool extend =
        !lv && sp == doc::AdjustmentSpace::Rgb && o.depth == kDepthF32 && o.mode == ColorMode::Rgb;
    float* base = img.data();
    detail::for_pixel_runs(img.pixels.size(), [&](std::size_t a, std::size_t b) {
        color::apply_tone_values({base + 4 * a, 4 * (b - a)}, space, t, flags, extend);
    });
}

void levels(const A& adj, RgbaImage& img, const ToneOptions& o) {
    const auto& lv = *adj.get<A::Levels>();
    if (lv.space != doc::AdjustmentSpace::Rgb || o.depth != kDepthF32)
        return table_road(adj, img, o);
    const std::uint32_t flags =
        levels_identity_flags(lv.per_channel[0], lv.per_channel[1], lv.per_channel[2]);
    const bool master_id = levels_is_identity(lv.master);
    if (flags == 0x010101u && master_id)
        return;
    float* base = img.data();
    detail::for_pixel_runs(img.pixels.size(), [&](std::size_t a, std::size_t b) {
        levels_rows_float({base + 4 * a, 4 * (b - a)}, flags, lv.per_channel, master_id, lv.master);
    });
}

void exposure(const A::Exposure& e, RgbaImage& img, const ToneOptions& o) {
    const float f = std::exp2(e.exposure), g = std::max(e.gamma, 0.01f), off = e.offset;
    if (o.depth == kDepthF32)
        return each_pixel(img, [=](float* p, std::size_t) {
            for (int k = 0; k < 3; ++k) {
                float c = p[k] * f + off;
                if (g != 1.0f) {
                    const float q = std::pow(std::fabs(c), 1.0f / g);
                    c = std::isnan(c) ? c : (c < 0.0f ? -q : q);
                }
                p[k] = c;
            }
        });
    const float t = o.gamma.value_or(2.2f);
    each_pixel(img, [=](float* p, std::size_t) {
        for (int k = 0; k < 3; ++k) {
            float v = std::max(p[k], 0.0f);
            if (t != 1.0f)
                v = std::pow(v, t);
            v = std::max(v * f + off, 0.0f);
            if (g != 1.0f)
                v = std::max(std::pow(v, 1.0f / g), 0.0f);
            if (t != 1.0f)
                v = std::pow(v, 1.0f / t);
            p[k] = clamp01(v);
        }
    });
}

void hue_saturation(const A::HueSaturation& hs, RgbaImage& img, std::uint8_t depth) {
    bool any = false;
    for (const auto& r : hs.ranges)
        any = any || r.hue != 0.0f || r.saturation != 0.0f || r.lightness != 0.0f;
    const bool tables = !hs.colorize && any;
    const HueRangeTables t = tables ? hue_range_tables(hs.ranges) : HueRangeTables{};
    each_pixel(img, [&](float* p, std::size_t) {
        float dh = 0, ds = 0, dl = 0;
        if (tables) {
            const float M = std::max({p[0], p[1], p[2]}), m = std::min({p[0], p[1], p[2]});
            float h6 = 0.0f;
            const float d = M - m;
            if (!(std::fabs(d) < 0.0000001f)) {
                if (M == p[0])
                    h6 = std::fmod((p[1] - p[2]) / d, 6.0f), h6 = h6 < 0 ? h6 + 6 : h6;
                else if (M == p[1])
                    h6 = (p[2] - p[0]) / d + 2.0f;
                else
                    h6 = (p[0] - p[1]) / d + 4.0f;
                h6 = clamp01(h6 / 6.0f);
            }
            dh = color::lut_eval_clamped(t.hue, h6);
            ds = color::lut_eval_clamped(t.saturation, h6);
            dl = color::lut_eval_clamped(t.lightness, h6);
        }
        float s = std::clamp(ds + hs.saturation / 100.0f, -1.0f, 1.0f);
        if (depth == kDepthF32 && hs.colorize)
            s *= 1.0f - std::min(std::fabs(hs.lightness / 100.0f), 1.0f);
        const float l = std::clamp(hs.lightness / 100.0f, -1.0f, 1.0f);
        Rgb3 c = hue_saturation_pixel({p[0], p[1], p[2]}, dh + hs.hue, s, l, hs.colorize, depth);
        const float r = std::clamp(dl, -1.0f, 1.0f);
        const float M = std::max({c[0], c[1], c[2]}), m = std::min({c[0], c[1], c[2]});
        for (int k = 0; k < 3; ++k)
            p[k] = r > 0.0f ? c[k] + (M - c[k]) * r : c[k] + (m - c[k]) * std::fabs(r);
    });
}

void color_balance(const A::ColorBalance& cb, RgbaImage& img) {
    const color::ColorBalanceSettings s{cb.shadows, cb.midtones, cb.highlights};
    const std::array<color::ChannelLevels, 3> ch{
        color::color_balance_levels(s, cb.preserve_luminosity, 0),
        color::color_balance_levels(s, cb.preserve_luminosity, 1),
        color::color_balance_levels(s, cb.preserve_luminosity, 2)};
    each_pixel(img, [&](float* p, std::size_t) {
        for (int k = 0; k < 3; ++k)
            p[k] = ch[k].apply(p[k]);
    });
}

void black_white(const A::BlackWhite& bw, RgbaImage& img, std::uint8_t depth) {
    const float upper = depth == kDepthF32 ? 16.0f : 1.0f;
    each_pixel(img, [&](float* p, std::size_t) {
        const float R = p[0], G = p[1], B = p[2];
        const float M = std::max({R, G, B}), m = std::min({R, G, B}), mid = R + G + B - M - m;
        const float primary = (R >= G && R >= B) ? bw.weights[0]
                              : G >= B           ? bw.weights[2]
                                                 : bw.weights[4];
        const float secondary = (B <= R && B <= G) ? bw.weights[1]
                                : (G < B && G < R) ? bw.weights[5]
                                                   : bw.weights[3];
        const float gray = std::clamp(
            m + (M - mid) * primary / 100.0f + (mid - m) * secondary / 100.0f, 0.0f, upper);
        Rgb3 c{gray, gray, gray};
        if (bw.tint && depth == kDepthF32)
            c = color::blend_rgb(BlendMode::Color, c, *bw.tint, 3.4028235e38f);
        else if (bw.tint)
            c = color::set_lum(*bw.tint, gray, 1.0f),
            c = {clamp01(c[0]), clamp01(c[1]), clamp01(c[2])};
        std::copy(c.begin(), c.end(), p);
    });
}

void photo_filter(const A::PhotoFilter& pf, RgbaImage& img, const ToneOptions& o) {
    const bool fl = o.depth == kDepthF32;
    const Matrix3 m = photo_filter_matrix(pf.color, pf.density, pf.preserve_luminosity && fl);
    const auto mul = [&](const Rgb3& c) {
        Rgb3 r{};
        for (int i = 0; i < 3; ++i)
            r[i] = m[i][0] * c[0] + m[i][1] * c[1] + m[i][2] * c[2];
        return r;
    };
    const std::optional<float> g = o.gamma;
    each_pixel(img, [&](float* p, std::size_t) {
        if (fl) {
            const Rgb3 r = mul({p[0], p[1], p[2]});
            return (void)std::copy(r.begin(), r.end(), p);
        }
        Rgb3 c{};
        for (int k = 0; k < 3; ++k) {
            const float v = std::max(p[k], 0.0f);
            c[k] = !g ? srgb_decode(v) : *g == 1.0f ? v : std::pow(v, *g);
        }
        Rgb3 r = mul(c);
        for (float& v : r) {
            v = std::max(v, 0.0f);
            v = !g ? srgb_encode(v) : *g == 1.0f ? v : std::pow(v, 1.0f / *g);
        }
        if (pf.preserve_luminosity)
            r = color::set_lum(r, 0.3f * p[0] + 0.59f * p[1] + 0.11f * p[2], 1.0f);
        for (int k = 0; k < 3; ++k)
            p[k] = clamp01(r[k]);
    });
}

void channel_mixer(const A::ChannelMixer& cm, RgbaImage& img, std::uint8_t depth) {
    auto m = cm.matrix;
    const bool fl = depth == kDepthF32;
    if (fl)
        for (auto& row : m) {
            for (int k = 0; k < 3; ++k)
                row[k] = std::trunc(row[k] * 1024.0f) / 1024.0f;
            row[3] = row[3] * 255.0f / 512.0f;
        }
    if (cm.monochrome)
        m[1] = m[2] = m[0];
    each_pixel(img, [&](float* p, std::size_t) {
        const float R = p[0], G = p[1], B = p[2];
        for (int i = 0; i < 3; ++i) {
            const float v = m[i][0] * R + m[i][1] * G + m[i][2] * B + m[i][3];
            p[i] = fl ? v : clamp01(v);
        }
    });
}

void color_lookup(const A::ColorLookup& cl, RgbaImage& img) {
    if (!cl.lut || cl.size < 2)
        return;
    const std::uint64_t n = cl.size;
    const std::vector<float>& t = cl.lut->values();
    // n^3 * 3 computed without overflow: a size whose table cannot exist changes nothing.
    const unsigned __int128 need = static_cast<unsigned __int128>(n) * n * n * 3;
    if (need > static_cast<unsigned __int128>(t.size()))
        return;
    const DitherPos pos(img.rect);
    each_pixel(img, [&](float* p, std::size_t i) {
        Rgb3 c = color_lookup_sample(t, cl.size, {p[0], p[1], p[2]}, cl.tetrahedral);
        if (cl.dither) {
            const float d = pos.at(i);
            for (float& v : c)
                v = clamp01(v + d);
        }
        std::copy(c.begin(), c.end(), p);
    });
}

}  // namespace

namespace detail {

Rgb3 gradient_map_color(const A::GradientMap& gm, float g) {
    if (gm.reverse)
        g = 1.0f - g;
    const auto& s = gm.stops;
    if (s.empty())
        return {g, g, g};
    if (s.size() == 1 || g <= s[0].first)
        return s[0].second;
    for (std::size_t k = 1; k < s.size(); ++k) {
        if (s[k].first >= g) {
            const float l0 = s[k - 1].first, l1 = s[k].first;
            const float t = l1 > l0 ? (g - l0) / (l1 - l0) : 0.0f;
            Rgb3 c{};
            for (int q = 0; q < 3; ++q)
                c[q] = s[k - 1].second[q] + (s[k].second[q] - s[k - 1].second[q]) * t;
            return c;
        }
    }
    return s.back().second;
}

void gradient_map_rows(const A::GradientMap& gm, RgbaImage& img, bool lab_gray) {
    const DitherPos pos(img.rect);
    each_pixel(img, [&](float* p, std::size_t i) {
        const float g = lab_gray ? clamp01(color::srgb_to_lab({p[0], p[1], p[2]})[0] / 100.0f)
                                 : 0.3f * p[0] + 0.59f * p[1] + 0.11f * p[2];
        Rgb3 c = gradient_map_color(gm, g);
        if (gm.dither) {
            const float d = pos.at(i);
            for (float& v : c)
                v = clamp01(v + d);
        }
        std::copy(c.begin(), c.end(), p);
    });
}

}  // namespace detail

void apply_rgba_rows(const doc::Adjustment& adj, RgbaImage& img, const ToneOptions& o) {
    if (img.pixels.empty())
        return;
    const std::uint8_t d = o.depth;
    switch (adj.kind()) {
        case A::Kind::BrightnessContrast:
            return brightness_contrast(*adj.get<A::BrightnessContrast>(), img, d);
        case A::Kind::Levels:
            return levels(adj, img, o);
        case A::Kind::Curves:
            return table_road(adj, img, o);
        case A::Kind::Exposure:
            return exposure(*adj.get<A::Exposure>(), img, o);
        case A::Kind::Vibrance: {
            const auto& v = *adj.get<A::Vibrance>();
            const float upper = d == kDepthF32 ? INFINITY : 1.0f;
            return each_pixel(img, [&](float* p, std::size_t) {
                const Rgb3 c = vibrance_pixel({p[0], p[1], p[2]}, v.vibrance / 100.0f,
                                              v.saturation / 100.0f, o.gamma, upper);
                std::copy(c.begin(), c.end(), p);
            });
        }
        case A::Kind::HueSaturation:
            return hue_saturation(*adj.get<A::HueSaturation>(), img, d);
        case A::Kind::ColorBalance:
            return color_balance(*adj.get<A::ColorBalance>(), img);
        case A::Kind::BlackWhite:
            return black_white(*adj.get<A::BlackWhite>(), img, d);
        case A::Kind::PhotoFilter:
            return photo_filter(*adj.get<A::PhotoFilter>(), img, o);
        case A::Kind::ChannelMixer:
            return channel_mixer(*adj.get<A::ChannelMixer>(), img, d);
        case A::Kind::ColorLookup:
            return color_lookup(*adj.get<A::ColorLookup>(), img);
        case A::Kind::Invert:
            return each_rgb(img, [](float c) { return 1.0f - c; });
        case A::Kind::Posterize: {
            // The value depends only on round(clamp(c) x q): the q + 1 results, tabulated once.
            const std::uint32_t n = adj.get<A::Posterize>()->levels;
            const double q = d == kDepthU16 ? 32768.0 : 255.0;
            std::vector<float> t(static_cast<std::size_t>(q) + 1);
            for (std::size_t i = 0; i < t.size(); ++i)
                t[i] = posterize_value(static_cast<float>(i / q), n, d);
            return each_pixel(img, [&](float* p, std::size_t) {
                for (int k = 0; k < 3; ++k)
                    p[k] = t[static_cast<std::size_t>(std::round(double(clamp01(p[k])) * q))];
            });
        }
        case A::Kind::Threshold: {
            const float level = adj.get<A::Threshold>()->level;
            return each_pixel(img, [=](float* p, std::size_t) {
                const float v = threshold_value(p[0], p[1], p[2], level, d) ? 1.0f : 0.0f;
                p[0] = p[1] = p[2] = v;
            });
        }
        case A::Kind::GradientMap:
            return detail::gradient_map_rows(*adj.get<A::GradientMap>(), img, false);
        case A::Kind::SelectiveColor: {
            const auto& sc = *adj.get<A::SelectiveColor>();
            return each_pixel(img, [&](float* p, std::size_t) {
                const Rgb3 c =
                    selective_color_pixel({p[0], p[1], p[2]}, sc.relative, sc.adjustments);
                std::copy(c.begin(), c.end(), p);
            });
        }
        case A::Kind::Unsupported:
            return;
    }
}

}  // namespace velmora::compose
