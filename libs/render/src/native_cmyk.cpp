#include "velmora/render/native_cmyk.hpp"

#include <algorithm>
#include <cmath>

#include "velmora/color/color.hpp"
#include "velmora/compose/adjust.hpp"
#include "velmora/compose/adjust_luts.hpp"
#include "velmora/compose/blend.hpp"
#include "velmora/compose/composite.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/compose/content.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/render/gradient_fill.hpp"

namespace velmora::render {

namespace {

using Kind = doc::Adjustment::Kind;

bool mixes_channels(BlendMode m) {
    return m == BlendMode::DarkerColor || m == BlendMode::LighterColor || m == BlendMode::Hue ||
           m == BlendMode::Saturation || m == BlendMode::Color || m == BlendMode::Luminosity;
}

bool cmyk_surface(const raster::Surface* s) {
    return !s || s->format().mode == ColorMode::Cmyk;
}

// Steps 1 to 4 of the test: finite amounts, no style, no knockout or exclusion, full blend-if.
bool plain_blending(const doc::Layer& l) {
    return std::isfinite(l.opacity) && std::isfinite(l.fill_opacity) && !l.effects.any_enabled() &&
           l.advanced.knockout == doc::Knockout::none && l.excluded_channels == 0 &&
           !l.blend_if.limits();
}

struct Ctx {
    const compose::Compositor& comp;
    SampleFormat sample;
};

bool adjustment_qualifies(const doc::Adjustment& a) {
    if (const auto* lv = a.get<doc::Adjustment::Levels>())
        return lv->space == doc::AdjustmentSpace::Cmyk;
    if (const auto* cv = a.get<doc::Adjustment::Curves>())
        return cv->space == doc::AdjustmentSpace::Cmyk;
    return a.kind() == Kind::Invert || a.kind() == Kind::Posterize;
}

// A copy of the accumulator with the adjustment applied; Levels and Curves read the render's
// prepared tables when it holds them, else tables built here.
CmykBuffer adjusted_copy(const doc::Adjustment& adj, const CmykBuffer& acc, const Ctx& ctx) {
    CmykBuffer copy = acc;
    if (adj.kind() != Kind::Levels && adj.kind() != Kind::Curves) {
        apply_adjustment_cmyk(adj, copy);
        return copy;
    }
    const auto* prepared = ctx.comp.adjustment_tables();
    const color::ToneTables* tables = prepared ? prepared->find(adj) : nullptr;
    if (tables) {
        apply_adjustment_cmyk(adj, copy, ctx.sample, tables);
        return copy;
    }
    const color::ToneTables built = compose::build_adjustment_lut(adj, ctx.sample);
    apply_adjustment_cmyk(adj, copy, ctx.sample, &built);
    return copy;
}

bool content_qualifies(const doc::Layer& l) {
    const auto& c = l.content;
    if (const auto* s = c.raster())
        return s->format().mode == ColorMode::Cmyk;
    if (const auto* a = c.adjustment())
        return adjustment_qualifies(*a);
    if (const auto* f = c.fill()) {
        if (l.fill_cache && l.fill_cache->fill == *f)
            return l.fill_cache->surface.format().mode == ColorMode::Cmyk;
        return f->pattern() == nullptr;
    }
    if (const auto* t = c.text())
        return cmyk_surface(t->cache ? &*t->cache : nullptr);
    if (const auto* s = c.smart())
        return cmyk_surface(s->cache ? &*s->cache : nullptr);
    if (const auto* s = c.shape())
        return cmyk_surface(s->cache ? &*s->cache : nullptr);
    return false;
}

std::size_t run_end(std::span<const doc::Layer> layers, std::size_t base) {
    std::size_t e = base + 1;
    while (e < layers.size() && layers[e].clipped)
        ++e;
    return e;
}

bool any_visible(std::span<const doc::Layer> run) {
    return std::any_of(run.begin(), run.end(), [](const doc::Layer& l) { return l.visible; });
}

bool base_qualifies(const doc::Layer& b, std::span<const doc::Layer> run, std::size_t depth) {
    if (!plain_blending(b))
        return false;
    if (!b.content.adjustment() && !b.advanced.blend_clipped && any_visible(run))
        return false;
    if (const auto* g = b.content.group()) {
        if (g->artboard || mixes_channels(b.blend))
            return false;
        if (b.blend == BlendMode::PassThrough && b.fill_opacity >= 1.0f && any_visible(run))
            return false;
        if (!layers_qualify_for_native_cmyk(g->children, depth + 1))
            return false;
    } else {
        if (!content_qualifies(b) || b.blend == BlendMode::PassThrough || mixes_channels(b.blend))
            return false;
        if (const auto* s = b.content.shape(); s && s->stroke && any_visible(run))
            return false;
    }
    return std::all_of(run.begin(), run.end(), [](const doc::Layer& m) {
        return !m.visible || (plain_blending(m) && content_qualifies(m) &&
                              m.blend != BlendMode::PassThrough && !mixes_channels(m.blend));
    });
}

// ---- Reading and blending -------------------------------------------------------------------

float finite_or_zero(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

void multiply_coverage(const doc::Layer& l, CmykBuffer& buf, const Ctx& ctx) {
    const auto cov = compose::mask_coverage(l, buf.rect, ctx.comp);
    if (!cov)
        return;
    for (std::size_t i = 0; i < buf.pixels.size() && i < cov->size(); ++i) {
        const float c = (*cov)[i];
        buf.pixels[i][4] *= std::isfinite(c) && c >= 0.0f ? c : 0.0f;
    }
}

void read_surface(const raster::Surface& s, CmykBuffer& buf) {
    thread_local std::vector<float> values;  // tile-sized scratch, reused by every read
    values.resize(buf.pixels.size() * static_cast<std::size_t>(s.format().samples_per_pixel()));
    s.read_region_into(buf.rect, values);
    const int colours = color_channels(s.format().mode);
    const std::size_t spp = static_cast<std::size_t>(s.format().samples_per_pixel());
    for (std::size_t i = 0; i < buf.pixels.size(); ++i) {
        const float* v = values.data() + i * spp;
        Cmyka& p = buf.pixels[i];
        for (int c = 0; c < 4; ++c)
            p[c] = c < colours ? finite_or_zero(v[c]) : 0.0f;
        p[4] = s.format().alpha ? finite_or_zero(v[colours]) : 1.0f;
    }
}

CmykBuffer read_layer_cmyk(const doc::Layer& l, const Rect& rect, const Ctx& ctx) {
    CmykBuffer buf = CmykBuffer::zeroed(rect);
    const auto& c = l.content;
    const raster::Surface* surface = c.raster();
    if (const auto* t = c.text(); t && t->cache)
        surface = &*t->cache;
    if (const auto* s = c.shape(); s && s->cache)
        surface = &*s->cache;
    if (const auto* s = c.smart(); s && s->cache)
        surface = &*s->cache;
    std::optional<raster::Surface> rendered;
    if (const auto* f = c.fill()) {
        if (l.fill_cache && l.fill_cache->fill == *f) {
            surface = &l.fill_cache->surface;
        } else if (const Color* solid = f->solid()) {
            const Color ink = color::convert_to(*solid, ColorMode::Cmyk);
            std::fill(
                buf.pixels.begin(), buf.pixels.end(),
                Cmyka{finite_or_zero(ink.c[0]), finite_or_zero(ink.c[1]), finite_or_zero(ink.c[2]),
                      finite_or_zero(ink.c[3]), finite_or_zero(ink.alpha)});
        } else {
            rendered = render_fill_surface(*f, rect, compose::content_extent(l, ctx.comp.canvas()),
                                           ctx.sample);
            surface = rendered ? &*rendered : nullptr;
        }
    }
    if (surface)
        read_surface(*surface, buf);
    multiply_coverage(l, buf, ctx);
    return buf;
}

void composite_cmyk_layers(std::span<const doc::Layer> layers, CmykBuffer& acc, const Ctx& ctx,
                           std::size_t depth);

void blend_adjusted_cmyk(const doc::Layer& l, CmykBuffer& acc, const CmykBuffer& adj,
                         const Ctx& ctx) {
    const auto cov = compose::mask_coverage(l, acc.rect, ctx.comp);
    const std::size_t w = acc.rect.width();
    for (std::size_t i = 0; i < acc.pixels.size(); ++i) {
        float w8 = l.opacity * l.fill_opacity;
        if (cov) {
            const float c = (*cov)[i];
            w8 *= std::isfinite(c) && c >= 0.0f ? c : 0.0f;
        }
        if (!(w8 > 0.0f))
            continue;
        Cmyka& a = acc.pixels[i];
        const Cmyka& s = adj.pixels[i];
        if (l.blend == BlendMode::Dissolve) {
            const auto x =
                static_cast<std::int32_t>(acc.rect.x0 + static_cast<std::int64_t>(i % w));
            const auto y =
                static_cast<std::int32_t>(acc.rect.y0 + static_cast<std::int64_t>(i / w));
            if (w8 > cmyk_dissolve_noise(x, y))
                std::copy(s.begin(), s.begin() + 4, a.begin());
            continue;
        }
        const auto b =
            blend_color_values(l.blend, {a[0], a[1], a[2], a[3]}, {s[0], s[1], s[2], s[3]});
        for (int c = 0; c < 4; ++c)
            a[c] = w8 >= 1.0f ? b[c] : a[c] + w8 * (b[c] - a[c]);
    }
}

void composite_clipped_cmyk(std::span<const doc::Layer> run, CmykBuffer& base, const Ctx& ctx) {
    const std::size_t w = base.rect.width();
    for (const doc::Layer& m : run) {
        if (!m.visible)
            continue;
        if (const auto* adj = m.content.adjustment()) {
            const CmykBuffer copy = adjusted_copy(*adj, base, ctx);
            blend_adjusted_cmyk(m, base, copy, ctx);
            continue;
        }
        const CmykBuffer src = read_layer_cmyk(m, base.rect, ctx);
        const float h = m.opacity * m.fill_opacity;
        const float gamma = compose::layer_blend_gamma(m);
        for (std::size_t i = 0; i < base.pixels.size(); ++i) {
            Cmyka& b = base.pixels[i];
            if (!(b[4] > 0.0f))
                continue;
            const Cmyka& s = src.pixels[i];
            if (m.blend == BlendMode::Dissolve) {
                const auto x =
                    static_cast<std::int32_t>(base.rect.x0 + static_cast<std::int64_t>(i % w));
                const auto y =
                    static_cast<std::int32_t>(base.rect.y0 + static_cast<std::int64_t>(i / w));
                if (cmyk_dissolve_noise(x, y) < s[4] * h)
                    std::copy(s.begin(), s.begin() + 4, b.begin());
                continue;
            }
            const Cmyka r = blend_cmyk_pixel(m.blend, {b[0], b[1], b[2], b[3], 1.0f}, s, h, gamma);
            std::copy(r.begin(), r.begin() + 4, b.begin());
        }
    }
}

// Normal at gamma 1, in place: the source alpha scaled by `amount`.
inline void normal_over(Cmyka& dst, const Cmyka& src, float amount) {
    const float d = amount * src[4];
    if (!(d > 0.0f))
        return;
    const float e = (1.0f - d) * dst[4];
    const float total = d + e;
    if (!(total > 0.0f)) {
        dst = {};
        return;
    }
    for (int c = 0; c < 4; ++c)
        dst[c] = dst[c] == src[c] || !(e > 0.0f) ? src[c] : (d * src[c] + e * dst[c]) / total;
    dst[4] = total;
}

void blend_layer_cmyk(CmykBuffer& acc, const CmykBuffer& src, const doc::Layer& l, float gamma) {
    const bool special = l.fill_opacity < 1.0f && compose::is_special_eight(l.blend);
    const float a = l.fill_opacity * l.opacity;
    const std::size_t w = acc.rect.width();
    if (l.blend == BlendMode::Normal && gamma == 1.0f) {
        for (std::size_t i = 0; i < acc.pixels.size(); ++i)
            if (src.pixels[i][4] > 0.0f)
                normal_over(acc.pixels[i], src.pixels[i], a);
        return;
    }
    for (std::size_t i = 0; i < acc.pixels.size(); ++i) {
        const Cmyka& s = src.pixels[i];
        if (!(s[4] > 0.0f))
            continue;
        Cmyka& d = acc.pixels[i];
        if (special) {
            d = blend_cmyk_pixel_fill(l.blend, d, s, l.opacity, l.fill_opacity, gamma);
        } else if (l.blend == BlendMode::Dissolve) {
            const auto x =
                static_cast<std::int32_t>(acc.rect.x0 + static_cast<std::int64_t>(i % w));
            const auto y =
                static_cast<std::int32_t>(acc.rect.y0 + static_cast<std::int64_t>(i / w));
            if (s[4] * a > cmyk_dissolve_noise(x, y))
                d = {s[0], s[1], s[2], s[3], 1.0f};
        } else {
            d = blend_cmyk_pixel(l.blend, d, s, a, gamma);
        }
    }
}

void quantise(CmykBuffer& acc, SampleFormat sample) {
    if (sample == SampleFormat::F32 || acc.pixels.empty())
        return;
    const float levels = sample == SampleFormat::U8 ? 255.0f : 32768.0f;
    for (Cmyka& p : acc.pixels) {
        for (int c = 0; c < 4; ++c)
            p[c] = 1.0f - std::floor((1.0f - p[c]) * levels + 0.5f) / levels;
        p[4] = std::floor(p[4] * levels + 0.5f) / levels;
    }
}

void composite_group(const doc::Layer& g, std::span<const doc::Layer> run, CmykBuffer& acc,
                     const Ctx& ctx, std::size_t depth) {
    const auto& children = g.content.group()->children;
    if (depth + 1 > kMaxCmykDepth)
        return;
    const bool pass =
        g.blend == BlendMode::PassThrough && g.fill_opacity >= 1.0f && !g.effects.any_enabled();
    if (!pass) {
        CmykBuffer buf = CmykBuffer::zeroed(acc.rect);
        composite_cmyk_layers(children, buf, ctx, depth + 1);
        multiply_coverage(g, buf, ctx);
        composite_clipped_cmyk(run, buf, ctx);
        blend_layer_cmyk(acc, buf, g, 1.0f);
        return;
    }
    const float k = g.fill_opacity * g.opacity;
    if (k >= 1.0f && !g.mask && !g.vector_mask) {
        composite_cmyk_layers(children, acc, ctx, depth + 1);
        return;
    }
    const CmykBuffer before = acc;
    composite_cmyk_layers(children, acc, ctx, depth + 1);
    const auto cov = compose::mask_coverage(g, acc.rect, ctx.comp);
    for (std::size_t i = 0; i < acc.pixels.size(); ++i) {
        float o = k;
        if (cov) {
            const float c = (*cov)[i];
            o *= std::isfinite(c) && c >= 0.0f ? c : 0.0f;
        }
        Cmyka& p = acc.pixels[i];
        const Cmyka& s = before.pixels[i];
        const float x = o * p[4], y = (1.0f - o) * s[4];
        if (!(x + y > 0.0f)) {
            p = {};
            continue;
        }
        for (int c = 0; c < 4; ++c)
            p[c] = (x * p[c] + y * s[c]) / (x + y);
        p[4] = x + y;
    }
}

void composite_cmyk_layers(std::span<const doc::Layer> layers, CmykBuffer& acc, const Ctx& ctx,
                           std::size_t depth) {
    for (std::size_t i = 0; i < layers.size();) {
        const std::size_t e = run_end(layers, i);
        const doc::Layer& base = layers[i];
        const auto run = layers.subspan(i + 1, e - i - 1);
        i = e;
        if (!base.visible)
            continue;
        if (const auto* adj = base.content.adjustment()) {
            CmykBuffer copy = adjusted_copy(*adj, acc, ctx);
            composite_clipped_cmyk(run, copy, ctx);
            blend_adjusted_cmyk(base, acc, copy, ctx);
            quantise(acc, ctx.sample);
        } else if (base.content.group()) {
            composite_group(base, run, acc, ctx, depth);
        } else {
            CmykBuffer buf = read_layer_cmyk(base, acc.rect, ctx);
            composite_clipped_cmyk(run, buf, ctx);
            blend_layer_cmyk(acc, buf, base, compose::layer_blend_gamma(base));
        }
    }
}

float srgb_decode(float x) {
    return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}
float srgb_encode(float y) {
    return y <= 0.0031308f ? 12.92f * y : 1.055f * std::pow(y, 1.0f / 2.4f) - 0.055f;
}

// Inks mixed in gamma space with weights w (summing to 1).
float gamma_mix(std::span<const float> inks, std::span<const float> w, float gamma) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < inks.size(); ++i)
        sum += w[i] * std::pow(srgb_decode(std::max(1.0f - inks[i], 0.0f)), 1.0f / gamma);
    return 1.0f - srgb_encode(std::pow(std::max(sum, 0.0f), gamma));
}

}  // namespace

namespace {

constexpr std::size_t kPoolPixels = 65536;
constexpr std::size_t kPoolSize = 8;
thread_local std::vector<std::vector<Cmyka>> t_pool;

std::vector<Cmyka> acquire(std::size_t n) {
    std::vector<Cmyka> v;
    if (n <= kPoolPixels && !t_pool.empty()) {
        v = std::move(t_pool.back());
        t_pool.pop_back();
    }
    v.reserve(n);
    return v;
}

}  // namespace

CmykBuffer CmykBuffer::zeroed(const Rect& rect) {
    std::vector<Cmyka> v = acquire(compose::pixel_count(rect));
    v.assign(compose::pixel_count(rect), Cmyka{});
    return {std::move(v), rect};
}

CmykBuffer::CmykBuffer(const CmykBuffer& o) : pixels(acquire(o.pixels.size())), rect(o.rect) {
    pixels.assign(o.pixels.begin(), o.pixels.end());
}

CmykBuffer& CmykBuffer::operator=(const CmykBuffer& o) {
    if (this != &o) {
        pixels.assign(o.pixels.begin(), o.pixels.end());
        rect = o.rect;
    }
    return *this;
}

CmykBuffer::~CmykBuffer() {
    if (pixels.capacity() > 0 && pixels.capacity() <= kPoolPixels && t_pool.size() < kPoolSize) {
        pixels.clear();
        t_pool.push_back(std::move(pixels));
    }
}

bool layers_qualify_for_native_cmyk(std::span<const doc::Layer> layers, std::size_t depth) {
    if (depth > kMaxCmykDepth)
        return false;
    for (std::size_t i = 0; i < layers.size();) {
        const std::size_t e = run_end(layers, i);
        const doc::Layer& base = layers[i];
        const auto run = layers.subspan(i + 1, e - i - 1);
        i = e;
        if (base.visible && !base_qualifies(base, run, depth))
            return false;
    }
    return true;
}

CmykBuffer render_cmyk_tile(const compose::Compositor& comp, const Rect& rect,
                            const color::SharedCmykConversion& cmyk) {
    return color::with_thread_cmyk_conversion(cmyk, [&] {
        const compose::RenderFlagsGuard flags(false, false);
        CmykBuffer acc = CmykBuffer::zeroed(rect);
        composite_cmyk_layers(comp.doc().layers, acc, Ctx{comp, comp.sample_format()}, 0);
        return acc;
    });
}

std::array<float, 4> blend_color_values(BlendMode mode, const std::array<float, 4>& dst,
                                        const std::array<float, 4>& src) {
    const compose::Rgb bd{1.0f - dst[0], 1.0f - dst[1], 1.0f - dst[2]};
    const compose::Rgb bs{1.0f - src[0], 1.0f - src[1], 1.0f - src[2]};
    const compose::Rgb r = compose::blend_mode_color(mode, bd, bs);
    const float kd = 1.0f - dst[3], ks = 1.0f - src[3];
    const float rk = compose::blend_mode_color(mode, {kd, kd, kd}, {ks, ks, ks})[0];
    const auto pick = [](float res, float b, float s, float bi, float si) {
        return res == b ? bi : (res == s ? si : 1.0f - res);
    };
    return {pick(r[0], bd[0], bs[0], dst[0], src[0]), pick(r[1], bd[1], bs[1], dst[1], src[1]),
            pick(r[2], bd[2], bs[2], dst[2], src[2]), pick(rk, kd, ks, dst[3], src[3])};
}

Cmyka blend_cmyk_pixel(BlendMode mode, const Cmyka& dst, const Cmyka& src, float amount,
                       float gamma) {
    const float d = amount * src[4];
    if (!(d > 0.0f))
        return dst;
    const float e = (1.0f - d) * dst[4];
    const float total = d + e;
    if (!(total > 0.0f))
        return {};
    if (mode == BlendMode::Normal && gamma == 1.0f) {
        Cmyka out = dst;
        normal_over(out, src, amount);
        return out;
    }
    Cmyka out{};
    out[4] = total;
    if (mode == BlendMode::Normal) {
        for (int c = 0; c < 4; ++c) {
            if (dst[c] == src[c] || (gamma == 1.0f && !(e > 0.0f))) {
                out[c] = src[c];
            } else if (gamma == 1.0f) {
                out[c] = (d * src[c] + e * dst[c]) / total;
            } else {
                const float inks[2] = {dst[c], src[c]}, w[2] = {e / total, d / total};
                out[c] = gamma_mix(inks, w, gamma);
            }
        }
        return out;
    }
    const auto b = blend_color_values(mode, {dst[0], dst[1], dst[2], dst[3]},
                                      {src[0], src[1], src[2], src[3]});
    const float w[3] = {d * (1.0f - dst[4]) / total, d * dst[4] / total, e / total};
    for (int c = 0; c < 4; ++c) {
        const float inks[3] = {src[c], b[c], dst[c]};
        out[c] = gamma == 1.0f ? w[0] * inks[0] + w[1] * inks[1] + w[2] * inks[2]
                               : gamma_mix(inks, w, gamma);
    }
    return out;
}

Cmyka blend_cmyk_pixel_fill(BlendMode mode, const Cmyka& dst, const Cmyka& src, float opacity,
                            float fill, float gamma) {
    const float f = std::clamp(fill, 0.0f, 1.0f);
    if (f >= 1.0f || !compose::is_special_eight(mode))
        return blend_cmyk_pixel(mode, dst, src, opacity * f, gamma);
    const float e = opacity * src[4];
    if (!(e > 0.0f))
        return dst;
    const float g = dst[4];
    const float h = (1.0f - g) * f * e;
    if (!(g + h > 0.0f))
        return {};
    const compose::Rgb bd{1.0f - dst[0], 1.0f - dst[1], 1.0f - dst[2]};
    const compose::Rgb bs{1.0f - src[0], 1.0f - src[1], 1.0f - src[2]};
    const compose::Rgb r = compose::blend_rgba_amount(mode, bd, bs, f);
    const float kd = 1.0f - dst[3], ks = 1.0f - src[3];
    const float rk = compose::blend_rgba_amount(mode, {kd, kd, kd}, {ks, ks, ks}, f)[0];
    const float blended[4] = {1.0f - r[0], 1.0f - r[1], 1.0f - r[2], 1.0f - rk};
    const float w[3] = {g * e / (g + h), (1.0f - e) * g / (g + h), h / (g + h)};
    Cmyka out{};
    out[4] = g + h;
    for (int c = 0; c < 4; ++c) {
        const float inks[3] = {blended[c], dst[c], src[c]};
        out[c] = gamma == 1.0f ? w[0] * inks[0] + w[1] * inks[1] + w[2] * inks[2]
                               : gamma_mix(inks, w, gamma);
    }
    return out;
}

float cmyk_dissolve_noise(std::int32_t x, std::int32_t y) {
    const std::uint32_t h = (static_cast<std::uint32_t>(x) * 0x8da6b343u) ^
                            (static_cast<std::uint32_t>(y) * 0xd8163841u) ^ 0x9e3779b9u;
    const std::uint32_t m = ((h >> 15) ^ h) * 739982445u;
    return static_cast<float>(((m >> 12) ^ m) & 0xffffu) / 65536.0f;
}

void apply_adjustment_cmyk(const doc::Adjustment& adj, CmykBuffer& buf, SampleFormat sample,
                           const color::ToneTables* tables) {
    if (adj.kind() != Kind::Levels && adj.kind() != Kind::Curves) {
        apply_adjustment_cmyk(adj, buf);
        return;
    }
    const color::ToneTables built =
        tables ? color::ToneTables{} : compose::build_adjustment_lut(adj, sample);
    const color::ToneTables& t = tables ? *tables : built;
    for (Cmyka& p : buf.pixels) {
        if (!(p[4] > 0.0f))
            continue;
        for (int c = 0; c < 4; ++c) {
            if (t[c].empty())
                continue;
            const float b = std::isfinite(p[c]) ? std::clamp(1.0f - p[c], 0.0f, 1.0f) : 0.0f;
            const float n = 1.0f - color::lut_eval_clamped(t[c], b);
            if (n != p[c])
                p[c] = n;
        }
    }
}

void apply_adjustment_cmyk(const doc::Adjustment& adj, CmykBuffer& buf) {
    const bool invert = adj.kind() == Kind::Invert;
    const auto* post = adj.get<doc::Adjustment::Posterize>();
    if (!invert && !post)
        return;
    const std::uint32_t v = post ? std::clamp<std::uint32_t>(post->levels, 2, 255) : 0;
    for (Cmyka& p : buf.pixels) {
        if (!(p[4] > 0.0f))
            continue;
        for (int c = 0; c < 4; ++c) {
            float n;
            if (invert) {
                n = 1.0f - p[c];
            } else {
                const float b = std::round(std::clamp(1.0f - p[c], 0.0f, 1.0f) * 255.0f);
                const auto q = std::min<std::uint32_t>(
                    static_cast<std::uint32_t>(std::floor(b * static_cast<float>(v) / 256.0f)),
                    v - 1);
                n = 1.0f -
                    std::floor(static_cast<float>(q) * 255.0f / static_cast<float>(v - 1)) / 255.0f;
            }
            if (n != p[c])
                p[c] = n;
        }
    }
}

}  // namespace velmora::render
