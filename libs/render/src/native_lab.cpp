#include "velmora/render/native_lab.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "velmora/compose/compositor.hpp"
#include "velmora/compose/content.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/render/render.hpp"

namespace velmora::render {

namespace {

constexpr float kNeutral = 128.0f / 255.0f;
constexpr std::size_t kMaxLabDepth = 64;

bool default_blending(const doc::AdvancedBlending& a) {
    return !a.blend_interior && a.blend_clipped && a.transparency_shapes &&
           !a.layer_mask_hides_effects && !a.vector_mask_hides_effects &&
           a.knockout == doc::Knockout::none;
}

bool group_enters(const doc::Layer& g) {
    const bool mask_on = g.mask && g.mask->enabled;
    const bool vmask_on = g.vector_mask && g.vector_mask->enabled;
    return !mask_on && g.opacity * g.fill_opacity >= 1.0f && !g.content.group()->artboard &&
           !g.clipped && !vmask_on && !g.effects.any_enabled() && g.excluded_channels == 0 &&
           !g.blend_if.limits() && default_blending(g.advanced);
}

bool build_plan(std::span<const doc::Layer> layers, std::size_t depth,
                std::vector<LabPaintStep>& steps) {
    if (depth > kMaxLabDepth)
        return false;
    for (const doc::Layer& l : layers) {
        if (!l.visible)
            continue;
        if (const auto* s = l.content.raster()) {
            if (!qualifies_for_simple_path(l) || s->format().mode != ColorMode::Lab)
                return false;
            steps.push_back({&l, s, std::clamp(l.opacity * l.fill_opacity, 0.0f, 1.0f)});
        } else if (const auto* g = l.content.group()) {
            if (!group_enters(l) ||
                (l.blend != BlendMode::Normal && l.blend != BlendMode::PassThrough))
                return false;
            if (!build_plan(g->children, depth + 1, steps))
                return false;
        } else {
            return false;  // adjustments and other contents have no Lab kernel here
        }
    }
    return true;
}

// Paints the plan over one band: every pixel starts at (0, 128/255, 128/255, 0).
void paint_band(const std::vector<LabPaintStep>& plan, const Rect& band,
                const compose::Compositor& comp, std::vector<std::array<float, 4>>& out) {
    out.assign(compose::pixel_count(band), {0.0f, kNeutral, kNeutral, 0.0f});
    std::vector<std::array<float, 4>> src(out.size());
    for (const LabPaintStep& step : plan) {
        if (!(step.amount > 0.0f))
            continue;
        const raster::Surface& s = *step.surface;
        const auto values = s.read_region(band);
        const std::size_t spp = static_cast<std::size_t>(s.format().samples_per_pixel());
        const auto cov = compose::mask_coverage(*step.layer, band, comp);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const float* v = values.data() + i * spp;
            float a = (s.format().alpha ? v[3] : 1.0f) * step.amount;
            if (cov)
                a *= std::isfinite((*cov)[i]) && (*cov)[i] > 0.0f ? (*cov)[i] : 0.0f;
            if (!(a > 0.0f))
                continue;
            auto& d = out[i];
            const float e = d[3] * (1.0f - a);
            const float total = a + e;
            for (int c = 0; c < 3; ++c)
                d[c] = (v[c] * a + d[c] * e) / total;
            d[3] = total;
        }
    }
}

}  // namespace

bool qualifies_for_simple_path(const doc::Layer& l) {
    if (l.blend != BlendMode::Normal || l.clipped)
        return false;
    if (l.mask && l.mask->enabled && std::isfinite(l.mask->feather) && l.mask->feather > 0.0f)
        return false;
    if (l.vector_mask && l.vector_mask->enabled)
        return false;
    return !l.effects.any_enabled() && l.excluded_channels == 0 && !l.blend_if.limits() &&
           default_blending(l.advanced) && !l.video;
}

std::optional<std::vector<LabPaintStep>> lab_paint_plan(std::span<const doc::Layer> layers,
                                                        std::size_t depth) {
    std::vector<LabPaintStep> steps;
    if (!build_plan(layers, depth, steps))
        return std::nullopt;
    return steps;
}

std::optional<raster::Surface> render_native_lab_converted(const doc::Doc& doc, const Rect& rect,
                                                           const PixelFormat& target, bool white) {
    if (doc.mode != ColorMode::Lab || target.mode != ColorMode::Lab)
        return std::nullopt;
    const auto plan = lab_paint_plan(doc.layers);
    if (!plan)
        return std::nullopt;
    raster::Surface out = raster::Surface::new_transparent(target);
    if (rect.is_empty())
        return out;
    const compose::PatternStore store(doc.patterns, doc.mode);
    const compose::Compositor comp(doc, store);
    const std::int32_t rows = converted_band_rows(rect.width());
    const std::size_t spp = static_cast<std::size_t>(target.samples_per_pixel());
    std::vector<std::array<float, 4>> lab;
    std::vector<float> samples;
    for (std::int64_t y = rect.y0; y < rect.y1; y += rows) {
        const Rect band{rect.x0, static_cast<std::int32_t>(y), rect.x1,
                        static_cast<std::int32_t>(std::min<std::int64_t>(rect.y1, y + rows))};
        paint_band(*plan, band, comp, lab);
        samples.assign(lab.size() * spp, 0.0f);
        for (std::size_t i = 0; i < lab.size(); ++i) {
            const auto& p = lab[i];
            float* d = samples.data() + i * spp;
            if (white) {
                d[0] = p[0] * p[3] + (1.0f - p[3]);
                d[1] = p[1] * p[3] + (1.0f - p[3]) * kNeutral;
                d[2] = p[2] * p[3] + (1.0f - p[3]) * kNeutral;
                if (target.alpha)
                    d[3] = 1.0f;
            } else if (p[3] > 0.0f) {
                std::copy(p.begin(), p.begin() + 3, d);
                if (target.alpha)
                    d[3] = p[3];
            }
        }
        out.write_region_parallel(band, samples);
    }
    out.prune_uniform_tiles();
    return out;
}

}  // namespace velmora::render
