// Strip rendering of shapes into surfaces, and vector-mask coverage.
#include "velmora/vector/coverage_surface.hpp"

#include <algorithm>
#include <cmath>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "velmora/doc/layer.hpp"
#include "velmora/vector/raster.hpp"

namespace velmora::vector {
namespace {

constexpr std::int64_t kTileSide = 256;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

void apply_density(std::vector<float>& values, float density) {
    for (float& v : values) {
        v = 1.0f - (1.0f - v) * density;
    }
}

}  // namespace

void render_strips(raster::Surface& surface, const Rect& rect, const StripRenderer& renderer) {
    if (rect.is_empty()) {
        return;
    }
    std::vector<Rect> strips;
    for (std::int64_t t = floor_div(rect.y0, kTileSide) * kTileSide; t < rect.y1; t += kTileSide) {
        strips.push_back(
            {rect.x0, static_cast<std::int32_t>(std::max<std::int64_t>(rect.y0, t)), rect.x1,
             static_cast<std::int32_t>(std::min<std::int64_t>(rect.y1, t + kTileSide))});
    }
    const std::size_t threads =
        static_cast<std::size_t>(std::max(tbb::this_task_arena::max_concurrency(), 1));
    for (std::size_t first = 0; first < strips.size();) {
        const std::size_t n = std::min(2 * threads, strips.size() - first);
        std::vector<std::vector<SampleBlock>> results(n);
        tbb::parallel_for(std::size_t(0), n,
                          [&](std::size_t i) { results[i] = renderer(strips[first + i]); });
        for (const auto& blocks : results) {
            for (const SampleBlock& b : blocks) {
                surface.write_region(b.rect, b.samples);
            }
        }
        first += n;
    }
}

raster::Surface render_shape_surface(const ShapeRender& render, const PixelFormat& format,
                                     const Rect& rect) {
    raster::Surface surface = raster::Surface::new_transparent(format);
    if (!render.bounds) {
        return surface;
    }
    const Rect& b = *render.bounds;
    const Rect r{std::max(b.x0, rect.x0), std::max(b.y0, rect.y0), std::min(b.x1, rect.x1),
                 std::min(b.y1, rect.y1)};
    const int spp = format.samples_per_pixel();
    render_strips(surface, r, [&](const Rect& strip) {
        return shape_strip_blocks(render, spp, format, strip);
    });
    return surface;
}

raster::Surface shape_to_surface(const ShapeSource& shape, const PixelFormat& format,
                                 const Rect& rect) {
    const ShapeRender render = prepare_shape_render(shape, kFillTolerance, rect, rect);
    return render_shape_surface(render, format, rect);
}

ShapeSource shape_source(const doc::ShapeContent& content) {
    return {&content.path, content.fill ? &*content.fill : nullptr,
            content.stroke ? &*content.stroke : nullptr, content.density, content.feather};
}

raster::Surface shape_to_surface(const doc::ShapeContent& content, const PixelFormat& format,
                                 const Rect& rect) {
    return shape_to_surface(shape_source(content), format, rect);
}

std::vector<float> PreparedMask::coverage(const Rect& rect) const {
    std::vector<float> out;
    if (const auto* c = std::get_if<float>(&source)) {
        out.assign(pixel_count(rect), *c);
    } else {
        out = coverage_for_rect(std::get<EdgeTable>(source), rect);
    }
    if (apply_density) {
        ::velmora::vector::apply_density(out, density);
    }
    return out;
}

std::vector<float> PreparedMask::coverage_serial(const Rect& rect) const {
    const std::size_t n = pixel_count(rect);
    std::vector<float> out(n, 0.0f);
    if (const auto* c = std::get_if<float>(&source)) {
        std::fill(out.begin(), out.end(), *c);
    } else {
        scan_convert(std::get<EdgeTable>(source), rect, out.data(), n);
    }
    if (apply_density) {
        ::velmora::vector::apply_density(out, density);
    }
    return out;
}

PreparedMask prepare_vector_mask(const doc::VectorMask& mask) {
    PreparedMask m;
    if (!mask.enabled) {
        return m;
    }
    if (mask.path.has_knots()) {
        m.source = flatten_path(mask.path, kFillTolerance);
    } else {
        m.source = mask.path.inverted ? 0.0f : 1.0f;
    }
    m.apply_density = mask.density < 1;
    m.density = std::max(mask.density, 0.0f);
    return m;
}

std::vector<float> vector_mask_coverage(const doc::VectorMask& mask, const Rect& rect) {
    return prepare_vector_mask(mask).coverage(rect);
}

}  // namespace velmora::vector
