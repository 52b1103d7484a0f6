#include "velmora/render/backdrop.hpp"

#include <algorithm>
#include <cmath>

#include "velmora/color/color.hpp"
#include "velmora/doc/doc.hpp"

namespace velmora::render {

namespace {

bool meets(const Rect& a, const Rect& b) {
    return std::max(a.x0, b.x0) < std::min(a.x1, b.x1) &&
           std::max(a.y0, b.y0) < std::min(a.y1, b.y1);
}

std::vector<std::array<float, 4>> read_rgba(const raster::Surface& s, const Rect& r) {
    std::vector<std::array<float, 4>> out(static_cast<std::size_t>(r.width()) * r.height());
    s.read_region_rgba(r, out);
    return out;
}

}  // namespace

compose::RgbaImage multichannel_backdrop(const doc::Doc& doc, const Rect& rect) {
    compose::RgbaImage img = compose::RgbaImage::filled(rect, {1.0f, 1.0f, 1.0f, 1.0f});
    if (rect.is_empty())
        return img;
    for (const doc::Channel& ch : doc.channels) {
        std::array<float, 3> ink{0.0f, 0.0f, 0.0f};
        float solidity = 0.0f;
        const bool spot = ch.spot.has_value();
        if (spot) {
            if (!meets(ch.surface.content_bounds(), rect))
                continue;
            ink = color::to_rgb(ch.spot->first);
            solidity = std::clamp(ch.spot->second, 0.0f, 1.0f);
        }
        const auto values = ch.surface.read_region(rect);
        const std::size_t spp = static_cast<std::size_t>(ch.surface.format().samples_per_pixel());
        for (std::size_t i = 0; i < img.pixels.size(); ++i) {
            const float v = values[i * spp];
            float o = spot ? v : 1.0f - v;
            o = o > 0.0f ? std::min(o, 1.0f) : 0.0f;  // NaN gives 0
            if (!(o > 0.0f))
                continue;
            const float p = solidity * o;
            auto& px = img.pixels[i];
            for (int c = 0; c < 3; ++c)
                px[c] = ink[c] * p + (ink[c] * o + (1.0f - o)) * (1.0f - p) * px[c];
        }
    }
    return img;
}

void unblend_normal(const raster::Surface& backdrop, raster::Surface& layer,
                    const raster::Surface& composite, const Rect& rect, bool unclamped) {
    if (rect.is_empty())
        return;
    const auto b = read_rgba(backdrop, rect);
    const auto y = read_rgba(layer, rect);
    const auto p = read_rgba(composite, rect);
    const PixelFormat fmt = layer.format();
    const std::size_t spp = static_cast<std::size_t>(fmt.samples_per_pixel());
    std::vector<float> out(b.size() * spp);
    float values[5];
    for (std::size_t i = 0; i < b.size(); ++i) {
        std::array<float, 4> r = y[i];
        if (b[i][3] < 0.999f) {
            const float v = std::clamp((p[i][3] - b[i][3]) / (1.0f - b[i][3]), 0.0f, 1.0f);
            if (y[i][3] <= 0.0f) {
                r = {p[i][0], p[i][1], p[i][2], v};
            } else if (v > 0.001f) {
                const float t = b[i][3] * (1.0f - v);
                for (int c = 0; c < 3; ++c) {
                    const float x = (p[i][c] * p[i][3] - b[i][c] * t) / v;
                    r[c] = unclamped ? x : std::clamp(x, 0.0f, 1.0f);
                }
                r[3] = v;
            } else {
                r[3] = v;
            }
        }
        color::rgb_to_mode_values(fmt.alpha, fmt.mode, r, values);
        std::copy(values, values + spp, out.data() + i * spp);
    }
    layer.write_region(rect, out);
}

}  // namespace velmora::render
