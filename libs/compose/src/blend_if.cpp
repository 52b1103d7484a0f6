// Blend-if: per-pixel weights from this layer's and the underlying colours against the layer's
// ranges, moving the composited result back toward what lay under the layer.
#include <algorithm>
#include <cmath>

#include "velmora/color/pixel.hpp"
#include "velmora/compose/composite.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/compose/content.hpp"
#include "velmora/doc/layer.hpp"

namespace velmora::compose {

namespace {

thread_local int t_group_renders = 0;

const doc::BlendRange kFull{};

float black_weight(float v, const doc::BlendRange& r) {
    const float lo = r.black[0], hi = r.black[1];
    if (hi > lo)
        return std::clamp((v - lo) / (hi - lo), 0.0f, 1.0f);
    return v >= lo ? 1.0f : 0.0f;
}

float white_weight(float v, const doc::BlendRange& r) {
    const float wl = r.white[0], wh = r.white[1];
    if (wl < wh)
        return std::clamp((wh - v) / (wh - wl), 0.0f, 1.0f);
    return v <= wh ? 1.0f : 0.0f;
}

float to_255(float c) {
    const float v = color::clamp_unit(c) * 255.0f;
    const float r = std::round(v);
    return std::fabs(v - r) <= 0.0001f ? r : v;
}

// The weight one side's colour gives with its half of each record (`underlying` picks the half).
float side_weight(const Rgba& px, const doc::BlendIf& bi, bool gray_doc, bool underlying) {
    auto range = [&](std::size_t ch) -> const doc::BlendRange& {
        if (ch >= bi.ranges.size())
            return kFull;
        return underlying ? bi.ranges[ch].second : bi.ranges[ch].first;
    };
    auto use = [&](float v, std::size_t ch) {
        const auto& r = range(ch);
        return black_weight(v, r) * white_weight(v, r);
    };
    const float r = to_255(px[0]);
    if (gray_doc)
        return use(r, 0) * use(r, 1);
    const float g = to_255(px[1]), b = to_255(px[2]);
    float w = use(0.299f * r + 0.587f * g + 0.114f * b, 0);
    w *= use(r, 1);
    w *= use(g, 2);
    return w * use(b, 3);
}

// This layer's own colours over the rect, or none when the composited result stands for them.
std::optional<RgbaImage> own_colors(const doc::Layer& layer, const Rect& rect,
                                    const Compositor& comp) {
    if (layer.content.adjustment())
        return std::nullopt;
    if (layer.content.group()) {
        if (t_group_renders >= 2)
            return std::nullopt;
        ++t_group_renders;
        auto img = render_content_image(layer, rect, comp);
        --t_group_renders;
        return img;
    }
    return render_content_image(layer, rect, comp);
}

}  // namespace

bool blend_if_active(const doc::Layer& layer, ColorMode mode) {
    if (mode != ColorMode::Grayscale && mode != ColorMode::Rgb && mode != ColorMode::Duotone)
        return false;
    return std::any_of(
        layer.blend_if.ranges.begin(), layer.blend_if.ranges.end(),
        [](const doc::BlendIfEntry& e) { return !e.first.is_full() || !e.second.is_full(); });
}

void apply_blend_if(const doc::Layer& layer, const RgbaImage& before, RgbaImage& after,
                    const Compositor& comp) {
    const bool gray_doc = comp.color_mode() != ColorMode::Rgb;
    const auto own = own_colors(layer, after.rect, comp);
    const std::size_t n = std::min(before.pixels.size(), after.pixels.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Rgba& mine = own ? own->pixels[i] : after.pixels[i];
        float w = 1.0f;
        if (!own || mine[3] > 0.0f)
            w = side_weight(mine, layer.blend_if, gray_doc, false);
        if (w > 0.0f && before.pixels[i][3] > 0.0f)
            w *= side_weight(before.pixels[i], layer.blend_if, gray_doc, true);
        if (w <= 0.0f)
            w = 0.0f;
        if (w >= 1.0f)
            continue;
        const Rgba& p = before.pixels[i];
        Rgba& q = after.pixels[i];
        const float a = p[3] + w * (q[3] - p[3]);
        if (!(a > 0.0f)) {
            q = {0.0f, 0.0f, 0.0f, 0.0f};
            continue;
        }
        for (int c = 0; c < 3; ++c)
            q[c] = color::clamp_unit((p[3] * p[c] + w * (q[3] * q[c] - p[3] * p[c])) / a);
        q[3] = a;
    }
}

}  // namespace velmora::compose
