// Bevel and emboss shading: the shape becomes a height field (a blurred copy for the smooth
// technique, a distance profile for the chisels), reshaped by a contour, roughened by a texture
// and softened; each pixel's normal is then lit by a distant light, and the brightening and
// darkening against a level surface become the highlight and shadow planes.
#include <algorithm>
#include <cmath>

#include "parallel.hpp"
#include "velmora/compose/effects.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/doc/effects.hpp"

namespace velmora::compose {

namespace {

/// Calls `row(y)` for every row of a plane of `w` x `h`, on the pool for large planes.
template <class F>
void for_rows(std::size_t w, std::size_t h, F&& row) {
    fx::parallel_lines(h, w * h, fx::kParallelPixels, [&](std::size_t y0, std::size_t y1) {
        for (std::size_t y = y0; y < y1; ++y)
            row(y);
    });
}

struct Derived {
    float v, W, hs, soft_radius;
    BevelRegion region;
};

Derived derive(const doc::Bevel& b) {
    Derived d{};
    d.v = b.size > 1.0f ? b.size : 1.0f;
    switch (b.style) {
        case doc::BevelStyle::Emboss:
        case doc::BevelStyle::PillowEmboss:
            d.region = BevelRegion::Both;
            d.W = std::ceil(d.v / 2.0f);
            break;
        case doc::BevelStyle::OuterBevel:
            d.region = BevelRegion::Outside;
            d.W = d.v;
            break;
        default:
            d.region = BevelRegion::Inside;
            d.W = d.v;
            break;
    }
    d.hs = (b.technique != doc::BevelTechnique::Smooth ? d.v / 2.0f : d.W) * b.depth;
    if (!b.up)
        d.hs = -d.hs;
    d.soft_radius = b.technique == doc::BevelTechnique::ChiselSoft ? std::max(d.v / 4.0f, 1.0f) : 0;
    return d;
}

EffectMask chisel_heights(const EffectMask& shape, const Derived& d, bool soft) {
    const EdgeDistanceFields f = edge_distance_fields(shape, d.v);
    EffectMask h{PlaneData(shape.size(), 0.0f), shape.width, shape.height};
    const float e = d.v, fdiv = 1.0f + e, g = (2.0f + e) / (1.0f + e), t = e / 2.0f + 0.5f;
    for_rows(shape.width, shape.height, [&](std::size_t y) {
        for (std::size_t i = y * shape.width; i < (y + 1) * shape.width; ++i) {
            const float I = f.inner[i], O = f.outer[i];
            float v = 0.0f;
            if (d.region == BevelRegion::Inside) {
                const float cap = soft ? g : 1.0f, k = soft ? 1.5f : 0.5f;
                v = I <= 0.0f ? 0.0f : std::min(cap, std::max(0.0f, (I + k) / fdiv));
            } else if (d.region == BevelRegion::Outside) {
                if (O <= 0.0f)
                    v = g;
                else if (soft)
                    v = 1.0f - std::clamp((O + 0.5f) / fdiv, 0.0f, 1.0f);
                else
                    v = std::min(g, std::max(0.0f, (e + 1.5f - O) / fdiv));
            } else {
                v = I > 0.0f ? 0.5f + 0.5f * std::clamp(I / t, 0.0f, 1.0f)
                             : 0.5f - 0.5f * std::clamp(O / t, 0.0f, 1.0f);
            }
            h.data[i] = v;
        }
    });
    return h;
}

void add_texture(EffectMask& h, const doc::BevelTexture& tex, const Derived& d, float depth,
                 std::int32_t x0, std::int32_t y0, Point reference, const EffectPatterns& pats) {
    const auto pattern = pats.get(tex.id, tex.name);
    if (!pattern)
        return;
    const float dn =
        std::fabs(depth) > 1e-6f ? std::max(std::fabs(d.hs / depth), 0.001f) : std::max(d.W, 1.0f);
    const float td = tex.depth / dn;
    const double e = pattern_inverse_scale(tex.scale);
    const double ox = tex.phase[0] + (tex.link ? reference.x : 0.0);
    const double oy = tex.phase[1] + (tex.link ? reference.y : 0.0);
    const int n =
        std::isfinite(float(e)) && e > 1.0000000596 ? int(std::min(std::ceil(e), 8.0)) : 1;
    for_rows(h.width, h.height, [&](std::size_t y) {
        for (std::size_t x = 0; x < h.width; ++x) {
            const double X = double(x) + x0 + 0.5, Y = double(y) + y0 + 0.5;
            Rgba sum{0, 0, 0, 0};
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    const double xs = X - 0.5 + (i + 0.5) / n, ys = Y - 0.5 + (j + 0.5) / n;
                    const Rgba s = pattern->sample_bilinear((xs - ox) * e, (ys - oy) * e);
                    for (int c = 0; c < 4; ++c)
                        sum[c] += s[c];
                }
            for (float& c : sum)
                c /= float(n * n);
            float lum = 0.0f;
            if (sum[3] > 0.0f)
                lum = (0.299f * sum[0] / sum[3] + 0.587f * sum[1] / sum[3] +
                       0.114f * sum[2] / sum[3]) *
                      std::min(sum[3], 1.0f);
            h.data[y * h.width + x] += (tex.invert ? 1.0f - lum : lum) * td;
        }
    });
}

}  // namespace

ShadePlanes shade_bevel(const EffectMask& h, const EffectMask& shape, const std::array<float, 3>& l,
                        float flat, const Lut* gloss, bool neighbour_test, float scale,
                        bool outer_pass) {
    const std::size_t w = h.width, hh = h.height;
    ShadePlanes out{EffectMask::filled(w, hh, 0.0f), EffectMask::filled(w, hh, 0.0f)};
    const float tflat = gloss ? lut_eval_clamped(*gloss, std::clamp(flat, 0.0f, 1.0f)) : flat;
    const float up = std::max(1.0f - flat, 0.001f), down = std::max(flat, 0.001f);
    for_rows(w, hh, [&](std::size_t y) {
        auto at = [&](std::int64_t x, std::int64_t yy) {
            return x < 0 || yy < 0 || x >= std::int64_t(w) || yy >= std::int64_t(hh)
                       ? 0.0f
                       : h.data[std::size_t(yy) * w + std::size_t(x)];
        };
        const auto Y = std::int64_t(y);
        for (std::size_t x = 0; x < w; ++x) {
            const auto X = std::int64_t(x);
            const std::size_t i = y * w + x;
            const float nx = -(at(X + 1, Y) - at(X - 1, Y)) * 0.5f * scale;
            const float ny = -(at(X, Y + 1) - at(X, Y - 1)) * 0.5f * scale;
            const float K = (nx * l[0] + ny * l[1] + l[2]) / std::sqrt(nx * nx + ny * ny + 1.0f);
            const float alpha = shape.data[i];
            float S = alpha;
            if (outer_pass) {
                if (alpha >= kFullThreshold || std::isnan(alpha)) {
                    S = 0.0f;
                } else {
                    bool raised = h.data[i] > 1e-5f;
                    if (!raised && neighbour_test)
                        raised = (X + 1 < std::int64_t(w) && at(X + 1, Y) > 1e-5f) ||
                                 (X > 0 && at(X - 1, Y) > 1e-5f) ||
                                 (Y + 1 < std::int64_t(hh) && at(X, Y + 1) > 1e-5f) ||
                                 (Y > 0 && at(X, Y - 1) > 1e-5f);
                    S = raised ? 1.0f : 0.0f;
                }
            }
            const float D =
                gloss ? lut_eval_clamped(*gloss, std::clamp(K, 0.0f, 1.0f)) - tflat : K - flat;
            if (D > 0.0f)
                out.highlight.data[i] = S * std::min(1.0f, D / up);
            else
                out.shadow.data[i] = S * std::min(1.0f, std::max(0.0f, -D / down));
        }
    });
    return out;
}

EffectMask merge_emboss_planes(const EffectMask& shape, EffectMask inner, EffectMask outer) {
    EffectMask out{PlaneData(shape.size(), 0.0f), shape.width, shape.height};
    const std::size_t n = std::min({shape.size(), inner.size(), outer.size()});
    for (std::size_t i = 0; i < n; ++i) {
        const float a = shape.data[i];
        out.data[i] = (1.0f - std::min(a, 1.0f)) * outer.data[i] +
                      (a > kCoverThreshold ? inner.data[i] : 0.0f);
    }
    return out;
}

BevelPlanes render_bevel(const doc::Bevel& b, const EffectMask& shape, std::int32_t x0,
                         std::int32_t y0, const doc::GlobalLight& light, Point reference,
                         const EffectPatterns& patterns) {
    const Derived d = derive(b);
    const bool chisel = b.technique != doc::BevelTechnique::Smooth;
    EffectMask h;
    if (!chisel) {
        h = shape;
        blur_mask(h, d.W);
    } else {
        h = chisel_heights(shape, d, b.technique == doc::BevelTechnique::ChiselSoft);
        if (b.technique == doc::BevelTechnique::ChiselSoft && d.region == BevelRegion::Both)
            blur_mask(h, d.soft_radius);
    }
    if (b.contour) {
        std::optional<Lut> t = contour_lut(b.contour->contour);
        if (!t) {
            t = Lut(kLutSize);
            for (std::size_t i = 0; i < kLutSize; ++i)
                (*t)[i] = float(i) / 4095.0f;
        }
        apply_lut(h.data, &*t);
    }
    if (b.texture)
        add_texture(h, *b.texture, d, b.depth, x0, y0, reference, patterns);
    if (b.soften >= 1.0f)
        blur_mask(h, b.soften);
    const float A = (b.use_global_light ? light.angle : b.angle) * 0.017453292f;
    const float E = (b.use_global_light ? light.altitude : b.altitude) * 0.017453292f;
    const std::array<float, 3> L{std::cos(A) * std::cos(E), -std::sin(A) * std::cos(E),
                                 std::sin(E)};
    const float flat = std::sin(E);
    const std::optional<Lut> gloss = contour_lut(b.gloss_contour);
    const Lut* g = gloss ? &*gloss : nullptr;
    const bool neighbour =
        (d.region == BevelRegion::Outside && chisel) || d.region == BevelRegion::Both;
    BevelPlanes out;
    out.region = d.region;
    if (d.region != BevelRegion::Both) {
        out.planes =
            shade_bevel(h, shape, L, flat, g, neighbour, d.hs, d.region == BevelRegion::Outside);
        return out;
    }
    ShadePlanes in = shade_bevel(h, shape, L, flat, g, neighbour, d.hs, false);
    const float outer_scale = b.style == doc::BevelStyle::PillowEmboss ? -d.hs : d.hs;
    ShadePlanes ou = shade_bevel(h, shape, L, flat, g, neighbour, outer_scale, true);
    out.planes.highlight =
        merge_emboss_planes(shape, std::move(in.highlight), std::move(ou.highlight));
    out.planes.shadow = merge_emboss_planes(shape, std::move(in.shadow), std::move(ou.shadow));
    return out;
}

}  // namespace velmora::compose
