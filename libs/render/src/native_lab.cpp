#include "velmora/render/native_lab.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "velmora/color/color.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/render/render.hpp"

namespace velmora::render {

namespace {

constexpr float kNeutral = 128.0f / 255.0f;

float clamp_unit(float v) {
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

// Mask values of the step over the band, or none (every pixel 1).
const std::vector<float>* step_mask(const compose::LabChainEntry& step, const Rect& band,
                                    std::vector<float>& scratch) {
    if (!step.mask)
        return nullptr;
    step.mask->read_region(band, scratch);
    return &scratch;
}

void paint_step(const compose::LabChainEntry& step, const Rect& band,
                const std::vector<float>* mask, std::vector<LabPixel>& out) {
    const raster::Surface& s = *step.surface;
    const bool alpha = s.format().alpha;
    if (alpha && !(s.default_pixel_f32().back() > 0.0f)) {
        const Rect b = s.content_bounds();
        if (b.is_empty() || b.x1 <= band.x0 || b.x0 >= band.x1 || b.y1 <= band.y0 ||
            b.y0 >= band.y1)
            return;  // nothing of the layer shows in the band
    }
    const std::vector<float> values = s.read_region(band);
    const std::size_t spp = static_cast<std::size_t>(s.format().samples_per_pixel());
    const std::size_t n = std::min(out.size(), values.size() / spp);
    for (std::size_t i = 0; i < n; ++i) {
        const float* v = values.data() + i * spp;
        float a = (alpha ? v[3] : 1.0f) * step.weight;
        if (mask)
            a *= i < mask->size() ? clamp_unit((*mask)[i]) : 0.0f;
        if (!(a > 0.0f))
            continue;
        LabPixel& d = out[i];
        if (a >= 1.0f) {
            d = {v[0], v[1], v[2], 1.0f};
            continue;
        }
        const float e = d[3] * (1.0f - a);
        const float total = a + e;
        for (int c = 0; c < 3; ++c)
            d[c] = (v[c] * a + d[c] * e) / total;
        d[3] = total;
    }
}

void adjustment_step(const compose::LabChainEntry& step, const std::vector<float>* mask,
                     std::vector<LabPixel>& out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        LabPixel& d = out[i];
        float s = step.weight;
        if (mask)
            s *= i < mask->size() ? clamp_unit((*mask)[i]) : 0.0f;
        if (!(d[3] > 0.0f) || !(s > 0.0f))
            continue;
        LabPixel k = d;
        step.kernel->apply(k.data());
        for (int c = 0; c < 3; ++c)
            d[c] = s >= 1.0f ? k[c] : d[c] + (k[c] - d[c]) * s;
    }
}

void quantise(std::vector<LabPixel>& out, float levels) {
    if (!(levels > 0.0f))
        return;
    for (LabPixel& p : out)
        for (float& v : p)
            v = std::floor(v * levels + 0.5f) / levels;
}

Rect band_of(const Rect& rect, std::int64_t y, std::int32_t rows) {
    return {rect.x0, static_cast<std::int32_t>(y), rect.x1,
            static_cast<std::int32_t>(std::min<std::int64_t>(rect.y1, y + rows))};
}

// The band in strips of 64 rows on the pool, each written at its own place: the same values as
// one call over the band, since no step reads a neighbouring pixel.
void render_lab_band_parallel(const LabPlan& plan, const Rect& band, std::vector<LabPixel>& out) {
    constexpr std::int32_t kStrip = 64;
    out.resize(compose::pixel_count(band));
    const std::size_t w = band.width();
    const std::size_t strips = (band.height() + kStrip - 1) / kStrip;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, strips, 1), [&](const auto& r) {
        std::vector<LabPixel> part;
        for (std::size_t k = r.begin(); k != r.end(); ++k) {
            const Rect strip =
                band_of(band, band.y0 + static_cast<std::int64_t>(k) * kStrip, kStrip);
            render_lab_band(plan, strip, part);
            std::copy(part.begin(), part.end(),
                      out.begin() + static_cast<std::ptrdiff_t>(
                                        static_cast<std::size_t>(strip.y0 - band.y0) * w));
        }
    });
}

}  // namespace

bool qualifies_for_simple_path(const doc::Layer& l) {
    return compose::qualifies_for_simple_path(l);
}

std::size_t LabPlan::adjustment_steps() const {
    return static_cast<std::size_t>(std::count_if(
        steps.begin(), steps.end(), [](const compose::LabChainEntry& e) { return e.is_kernel; }));
}

std::optional<LabPlan> lab_plan(const std::vector<doc::Layer>& layers, SampleFormat sample) {
    LabPlan plan;
    plan.sample = sample;
    plan.levels = sample == SampleFormat::U8    ? 255.0f
                  : sample == SampleFormat::U16 ? 32768.0f
                                                : 0.0f;
    if (!compose::layer_tree_simple_path(layers, sample, true, plan.steps))
        return std::nullopt;
    return plan;
}

void render_lab_band(const LabPlan& plan, const Rect& band, std::vector<LabPixel>& out) {
    out.assign(compose::pixel_count(band), LabPixel{0.0f, kNeutral, kNeutral, 0.0f});
    if (out.empty())
        return;
    std::vector<float> scratch;
    for (const compose::LabChainEntry& step : plan.steps) {
        const std::vector<float>* mask = step_mask(step, band, scratch);
        if (!step.is_kernel) {
            if (step.weight > 0.0f && step.surface)
                paint_step(step, band, mask, out);
            continue;
        }
        if (step.kernel)
            adjustment_step(step, mask, out);
        quantise(out, plan.levels);
    }
}

std::optional<compose::RgbaImage> render_native_lab_region(const doc::Doc& doc, const Rect& rect,
                                                           std::int32_t chunk_rows) {
    if (doc.mode != ColorMode::Lab)
        return std::nullopt;
    const auto plan = lab_plan(doc.layers, doc.depth);
    if (!plan || plan->adjustment_steps() == 0)
        return std::nullopt;
    compose::RgbaImage out = compose::RgbaImage::transparent(rect);
    if (out.pixels.empty())
        return out;
    const std::int32_t rows = std::max(chunk_rows, 1);
    const std::size_t chunks = (rect.height() + static_cast<std::size_t>(rows) - 1) / rows;
    const std::size_t w = rect.width();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, chunks, 1), [&](const auto& r) {
        std::vector<LabPixel> lab;
        for (std::size_t c = r.begin(); c != r.end(); ++c) {
            const Rect band = band_of(rect, rect.y0 + static_cast<std::int64_t>(c) * rows, rows);
            render_lab_band(*plan, band, lab);
            compose::Rgba* dst = &out.pixels[static_cast<std::size_t>(band.y0 - rect.y0) * w];
            const std::size_t n = std::min(lab.size(), compose::pixel_count(band));
            for (std::size_t i = 0; i < n; ++i) {
                const LabPixel& p = lab[i];
                if (!(p[3] > 0.0f))
                    continue;
                const auto rgb = color::lab_to_srgb(
                    {p[0] * 100.0f, p[1] * 255.0f - 128.0f, p[2] * 255.0f - 128.0f});
                dst[i] = {rgb[0], rgb[1], rgb[2], p[3]};
            }
        }
    });
    return out;
}

std::optional<raster::Surface> render_native_lab_converted(const doc::Doc& doc, const Rect& rect,
                                                           const PixelFormat& target, bool white) {
    if (doc.mode != ColorMode::Lab || target.mode != ColorMode::Lab)
        return std::nullopt;
    const auto plan = lab_plan(doc.layers, doc.depth);
    if (!plan)
        return std::nullopt;
    raster::Surface out = raster::Surface::new_transparent(target);
    if (rect.is_empty())
        return out;
    const std::int32_t rows = converted_band_rows(rect.width());
    const std::size_t spp = static_cast<std::size_t>(target.samples_per_pixel());
    std::vector<LabPixel> lab;
    std::vector<float> samples;
    for (std::int64_t y = rect.y0; y < rect.y1; y += rows) {
        const Rect band = band_of(rect, y, rows);
        render_lab_band_parallel(*plan, band, lab);
        samples.assign(compose::pixel_count(band) * spp, 0.0f);
        for (std::size_t i = 0; i < lab.size(); ++i) {
            const LabPixel& p = lab[i];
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
