// Layer lists into an accumulator: clipping runs, knockout backdrops, excluded channels, blend-if
// and the rounding after adjustment layers.
#include <algorithm>
#include <cmath>

#include "composite_detail.hpp"
#include "velmora/color/pixel.hpp"
#include "velmora/compose/blend.hpp"
#include "velmora/compose/composite.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/compose/content.hpp"
#include "velmora/doc/doc.hpp"

namespace velmora::compose {

namespace detail {

bool any_visible(LayerRun run) {
    return std::any_of(run.begin(), run.end(), [](const doc::Layer& l) { return l.visible; });
}

void knock_out(RgbaImage& acc, const RgbaImage& backdrop, const std::vector<float>& shape,
               const RgbaImage* limit_alpha) {
    for (std::size_t i = 0; i < acc.pixels.size(); ++i) {
        if (!(shape[i] > 0.0f))
            continue;
        Rgba v = mix_premultiplied(acc.pixels[i], backdrop.pixels[i], std::min(shape[i], 1.0f));
        if (limit_alpha && v[3] > limit_alpha->pixels[i][3])
            v[3] = limit_alpha->pixels[i][3];
        acc.pixels[i] = v;
    }
}

void give_back(RgbaImage& acc, const RgbaImage& pre, const RgbaImage& knocked,
               const std::vector<float>& shape, float opacity) {
    const float k = 1.0f - std::clamp(opacity, 0.0f, 1.0f);
    for (std::size_t i = 0; i < acc.pixels.size(); ++i) {
        if (!(shape[i] > 0.0f))
            continue;
        Rgba& cur = acc.pixels[i];
        const Rgba& p = pre.pixels[i];
        const Rgba& q = knocked.pixels[i];
        const float a = std::clamp(cur[3] + k * (p[3] - q[3]), 0.0f, 1.0f);
        if (!(a > 0.0f)) {
            cur = {0.0f, 0.0f, 0.0f, 0.0f};
            continue;
        }
        for (int c = 0; c < 3; ++c)
            cur[c] = color::clamp_unit((cur[3] * cur[c] + k * (p[3] * p[c] - q[3] * q[c])) / a);
        cur[3] = a;
    }
}

void restore_excluded(RgbaImage& acc, const RgbaImage& before, const std::array<float, 3>& w) {
    for (std::size_t i = 0; i < acc.pixels.size(); ++i)
        for (int c = 0; c < 3; ++c)
            acc.pixels[i][c] =
                before.pixels[i][c] + w[c] * (acc.pixels[i][c] - before.pixels[i][c]);
}

}  // namespace detail

namespace {

// Deepest nesting of layer lists that is composited.
constexpr std::size_t kMaxCompositeDepth = 128;

// Most layers streamed through one accumulator row at a time.
constexpr std::size_t kMaxStreamed = 64;

bool is_background_layer(const doc::Layer& l) {
    return l.visible && !l.clipped && l.content.raster() && l.locks.transparency &&
           l.locks.position;
}

// The knockout backdrop of one layer: a borrowed shallow copy, or an image made for it.
struct Backdrop {
    const RgbaImage* image = nullptr;
    RgbaImage owned;
};

Backdrop choose_backdrop(const doc::Layer& layer, const RgbaImage* shallow, const Rect& rect,
                         const Compositor& comp, bool knock_to_transparent) {
    Backdrop b;
    const auto k = layer.advanced.knockout;
    if (k == doc::Knockout::none)
        return b;
    if (k == doc::Knockout::shallow && shallow) {
        b.image = shallow;
        return b;
    }
    b.owned =
        knock_to_transparent ? RgbaImage::transparent(rect) : deep_knockout_backdrop(comp, rect);
    b.image = &b.owned;
    return b;
}

void round_to_depth(RgbaImage& acc, SampleFormat depth) {
    if (depth == SampleFormat::F32)
        return;
    const float l = depth == SampleFormat::U8 ? 255.0f : 32768.0f;
    for (auto& p : acc.pixels)
        for (auto& v : p)
            v = std::floor(v * l + 0.5f) / l;
}

// Separate-clip path: members blend with the accumulator, then are limited to the base's
// alpha times its opacity.
void composite_separate_clip(const doc::Layer& base, LayerRun members, RgbaImage& acc,
                             const Compositor& comp, const RgbaImage* backdrop, bool is_root,
                             bool ktt) {
    std::optional<RgbaImage> shallow;
    if (std::any_of(members.begin(), members.end(), [](const doc::Layer& l) {
            return l.visible && l.advanced.knockout == doc::Knockout::shallow;
        }))
        shallow = acc;
    composite_clipping_group(base, {}, acc, comp, backdrop, is_root, ktt);
    const float op = std::clamp(base.opacity, 0.0f, 1.0f);
    std::vector<float> clip(acc.pixels.size(), op);
    if (auto img = render_content_image(base, acc.rect, comp)) {
        for (std::size_t i = 0; i < clip.size(); ++i)
            clip[i] = img->pixels[i][3] * op;
    } else if (auto cov = mask_coverage(base, acc.rect, comp)) {
        for (std::size_t i = 0; i < clip.size() && i < cov->size(); ++i)
            clip[i] = (*cov)[i] * op;
    }
    for (const auto& member : members) {
        if (!member.visible)
            continue;
        const RgbaImage before = acc;
        const Backdrop bd =
            choose_backdrop(member, shallow ? &*shallow : nullptr, acc.rect, comp, ktt);
        composite_clipping_group(member, {}, acc, comp, bd.image, is_root, ktt);
        for (std::size_t i = 0; i < clip.size(); ++i)
            if (clip[i] < 1.0f)
                acc.pixels[i] =
                    mix_premultiplied(before.pixels[i], acc.pixels[i], std::max(clip[i], 0.0f));
    }
}

}  // namespace

std::optional<std::array<float, 3>> channel_exclusion_weights(std::uint32_t excluded,
                                                              ColorMode mode) {
    std::array<float, 3> w{1.0f, 1.0f, 1.0f};
    if (mode == ColorMode::Grayscale || mode == ColorMode::Duotone) {
        if (excluded & 1u)
            w = {0.0f, 0.0f, 0.0f};
    } else if (mode == ColorMode::Rgb) {
        for (int c = 0; c < 3; ++c)
            if (excluded & (1u << c))
                w[c] = 0.0f;
    }
    if (w[0] == 1.0f && w[1] == 1.0f && w[2] == 1.0f)
        return std::nullopt;
    return w;
}

void composite_layers(LayerRun layers, RgbaImage& acc, const Compositor& comp, bool is_root,
                      bool knock_to_transparent) {
    // Lists nested deeper than any document may hold are not composited, so that a hostile
    // tree cannot exhaust the stack of a pool thread.
    thread_local std::size_t depth = 0;
    if (depth >= kMaxCompositeDepth)
        return;
    ++depth;
    struct Leave {
        ~Leave() { --depth; }
    } leave;
    std::optional<RgbaImage> shallow;
    if (!is_root && std::any_of(layers.begin(), layers.end(), [](const doc::Layer& l) {
            return l.visible && !l.clipped && l.advanced.knockout == doc::Knockout::shallow;
        }))
        shallow = acc;
    std::size_t m = 0;
    std::vector<const doc::Layer*> streamed;
    while (m < layers.size()) {
        // Neighbours that all stream their rows go through the accumulator together, row by row.
        streamed.clear();
        while (m + streamed.size() < layers.size() && streamed.size() < kMaxStreamed) {
            const std::size_t j = m + streamed.size();
            const bool alone = j + 1 >= layers.size() || !layers[j + 1].clipped;
            if (!alone || !detail::streams_rows(layers[j], comp))
                break;
            streamed.push_back(&layers[j]);
        }
        if (streamed.size() > 1) {
            detail::stream_layers(streamed, acc, comp);
            m += streamed.size();
            continue;
        }
        const doc::Layer& base = layers[m];
        std::size_t end = m + 1;
        if (!base.clipped)
            while (end < layers.size() && layers[end].clipped)
                ++end;
        const LayerRun members = layers.subspan(m + 1, end - m - 1);
        if (base.visible) {
            const Backdrop bd = choose_backdrop(base, shallow ? &*shallow : nullptr, acc.rect, comp,
                                                knock_to_transparent);
            composite_clipping_group(base, members, acc, comp, bd.image, is_root,
                                     knock_to_transparent);
            if (base.content.adjustment())
                round_to_depth(acc, comp.sample_format());
        }
        m = end;
    }
}

RgbaImage deep_knockout_backdrop(const Compositor& comp, const Rect& rect) {
    const bool white = comp.color_mode() == ColorMode::Multichannel;
    RgbaImage img =
        white ? RgbaImage::filled(rect, {1.0f, 1.0f, 1.0f, 1.0f}) : RgbaImage::transparent(rect);
    const auto& root = comp.doc().layers;
    if (!root.empty() && is_background_layer(root.front()))
        composite_clipping_group(root.front(), {}, img, comp, nullptr, true, false);
    return img;
}

std::vector<float> knockout_shape(const doc::Layer& layer, const Rect& rect,
                                  const Compositor& comp) {
    const std::size_t n = pixel_count(rect);
    if (layer.advanced.transparency_shapes)
        if (auto img = render_content_image(layer, rect, comp)) {
            std::vector<float> out(n);
            for (std::size_t i = 0; i < n; ++i)
                out[i] = img->pixels[i][3];
            return out;
        }
    if (auto cov = mask_coverage(layer, rect, comp))
        return std::move(*cov);
    return std::vector<float>(n, 1.0f);
}

void composite_clipping_group(const doc::Layer& base, LayerRun members, RgbaImage& acc,
                              const Compositor& comp, const RgbaImage* backdrop, bool is_root,
                              bool knock_to_transparent) {
    if (!base.content.adjustment() && !base.advanced.blend_clipped && detail::any_visible(members))
        return composite_separate_clip(base, members, acc, comp, backdrop, is_root,
                                       knock_to_transparent);
    const auto weights = channel_exclusion_weights(base.excluded_channels, comp.color_mode());
    const bool blend_if = blend_if_active(base, comp.color_mode());
    std::optional<RgbaImage> before;
    if (weights || blend_if)
        before = acc;
    bool done = false;
    if (backdrop && backdrop->rect == acc.rect) {
        const auto shape = knockout_shape(base, acc.rect, comp);
        if (shape.size() == acc.pixels.size()) {
            const RgbaImage pre = acc;
            detail::knock_out(acc, *backdrop, shape, nullptr);
            std::optional<RgbaImage> knocked;
            if (base.opacity < 1.0f)
                knocked = acc;
            composite_base_layer(base, members, acc, comp, knock_to_transparent);
            if (knocked)
                detail::give_back(acc, pre, *knocked, shape, base.opacity);
            done = true;
        }
    }
    if (!done)
        composite_base_layer(base, members, acc, comp, knock_to_transparent);
    if (weights)
        detail::restore_excluded(acc, *before, *weights);
    if (blend_if)
        apply_blend_if(base, *before, acc, comp);
}

}  // namespace velmora::compose
