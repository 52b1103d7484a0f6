#include "velmora/render/gradient_fill.hpp"

#include <algorithm>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "velmora/color/color.hpp"

namespace velmora::render {

namespace {

color::RampStop ramp_stop(const doc::ColorStop& s, int channels) {
    color::RampStop out;
    out.position = s.position;
    if (channels == 4) {
        const Color ink = color::convert_to(s.color, ColorMode::Cmyk);
        for (int i = 0; i < 4; ++i)
            out.value[i] = ink.c[i];
    } else {
        const auto rgb = color::to_rgb(s.color);
        for (int i = 0; i < 3; ++i)
            out.value[i] = rgb[i];
    }
    out.value[static_cast<std::size_t>(channels)] = s.color.alpha;
    return out;
}

// Every row of `region` evaluated into `out` (stride floats per pixel), rows in parallel.
void eval_rows(const color::GradientEvaluator& e, const Rect& region, float* out) {
    const std::size_t width = region.width();
    const std::size_t stride = static_cast<std::size_t>(e.channels()) + 1;
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, region.height(), 1), [&](const auto& r) {
        for (std::uint32_t row = r.begin(); row != r.end(); ++row) {
            const auto y = static_cast<std::int32_t>(static_cast<std::int64_t>(region.y0) + row);
            e.eval_row(region.x0, y, width, out + static_cast<std::size_t>(row) * width * stride);
        }
    });
}

}  // namespace

color::GradientRamp gradient_ramp(const doc::GradientFill& g, int channels) {
    color::GradientRamp ramp;
    ramp.channels = channels == 4 ? 4 : 3;
    for (const auto& s : g.stops)
        ramp.stops.push_back(ramp_stop(s, ramp.channels));
    for (const auto& o : g.opacity_stops)
        ramp.opacity.push_back({o.position, o.opacity});
    ramp.midpoints = g.midpoints;
    ramp.sort_stops();
    return ramp;
}

color::GradientSettings gradient_settings(const doc::GradientFill& g, const Rect& bounds,
                                          bool quantise, float levels) {
    color::GradientSettings s;
    s.style = static_cast<color::GradientStyle>(g.style);
    s.bounds = bounds;
    s.geometry = color::gradient_effective_geometry(
        s.style, {g.angle, g.scale, g.offset[0], g.offset[1]}, bounds);
    s.reverse = g.reverse;
    s.dither = g.dither;
    s.quantise = quantise;
    s.levels = levels;
    return s;
}

float gradient_levels(SampleFormat sample) {
    switch (sample) {
        case SampleFormat::U8:
            return 255.0f;
        case SampleFormat::U16:
            return 32768.0f;
        case SampleFormat::F32:
            break;
    }
    return 0.0f;
}

void render_gradient_pixels_into(const doc::Fill& fill, const Rect& region, const Rect& bounds,
                                 bool quantise, float levels, compose::RgbaImage& out) {
    out.rect = region;
    const auto* g = fill.gradient();
    if (!g || region.is_empty()) {
        out.pixels.assign(compose::pixel_count(region), compose::Rgba{0.0f, 0.0f, 0.0f, 0.0f});
        return;
    }
    out.pixels.resize(compose::pixel_count(region));  // every pixel is written by its row
    const color::GradientEvaluator e(gradient_ramp(*g, 3),
                                     gradient_settings(*g, bounds, quantise, levels));
    eval_rows(e, region, out.data());
}

compose::RgbaImage render_gradient_pixels(const doc::Fill& fill, const Rect& region,
                                          const Rect& bounds, bool quantise, float levels) {
    compose::RgbaImage img;
    render_gradient_pixels_into(fill, region, bounds, quantise, levels, img);
    return img;
}

std::optional<raster::Surface> render_fill_surface(const doc::Fill& fill, const Rect& rect,
                                                   const Rect& bounds, SampleFormat sample) {
    if (fill.pattern())
        return std::nullopt;
    raster::Surface surface =
        raster::Surface::new_transparent(PixelFormat{ColorMode::Cmyk, sample, true});
    if (const Color* solid = fill.solid()) {
        const Color ink = color::convert_to(*solid, ColorMode::Cmyk);
        const float px[5] = {ink.c[0], ink.c[1], ink.c[2], ink.c[3], ink.alpha};
        surface.fill_rect(rect, px);
    } else if (const auto* g = fill.gradient(); g && !rect.is_empty()) {
        std::vector<float> samples(compose::pixel_count(rect) * 5, 0.0f);
        const color::GradientEvaluator e(gradient_ramp(*g, 4),
                                         gradient_settings(*g, bounds, false, 0.0f));
        eval_rows(e, rect, samples.data());
        surface.write_region(rect, samples);
    }
    surface.prune_uniform_tiles();
    return surface;
}

EffectGradientRamp EffectGradientRamp::from_gradient(const doc::Gradient& g) {
    EffectGradientRamp r;
    for (const auto& s : g.stops) {
        const auto rgb = color::to_rgb(s.color);
        r.stops.push_back({s.position, rgb[0], rgb[1], rgb[2]});
    }
    for (const auto& o : g.opacity_stops)
        r.opacity.push_back({o.position, o.opacity});
    return r;
}

namespace {

// Index of the first entry after the first whose position is >= t, or none.
template <class List>
std::size_t segment_end(const List& list, float t) {
    std::size_t i = 1;
    while (i < list.size() && !(list[i][0] >= t))
        ++i;
    return i;
}

}  // namespace

std::array<float, 4> EffectGradientRamp::sample(float t) const {
    std::array<float, 4> out{t, t, t, 1.0f};
    if (!stops.empty()) {
        const std::size_t i = stops.size() == 1 || t <= stops[0][0] ? 0 : segment_end(stops, t);
        if (i == 0 || i == stops.size()) {
            const auto& s = i == 0 ? stops.front() : stops.back();
            out = {s[1], s[2], s[3], 1.0f};
        } else {
            const auto& p = stops[i - 1];
            const auto& n = stops[i];
            const float f = n[0] > p[0] ? (t - p[0]) / (n[0] - p[0]) : 0.0f;
            for (int c = 1; c < 4; ++c)
                out[static_cast<std::size_t>(c - 1)] = p[c] + f * (n[c] - p[c]);
        }
    }
    if (!opacity.empty()) {
        const std::size_t i =
            opacity.size() == 1 || t <= opacity[0][0] ? 0 : segment_end(opacity, t);
        if (i == 0 || i == opacity.size()) {
            out[3] = (i == 0 ? opacity.front() : opacity.back())[1];
        } else {
            const auto& p = opacity[i - 1];
            const auto& n = opacity[i];
            const float f = n[0] > p[0] ? (t - p[0]) / (n[0] - p[0]) : 0.0f;
            out[3] = p[1] + f * (n[1] - p[1]);
        }
    }
    return out;
}

}  // namespace velmora::render
