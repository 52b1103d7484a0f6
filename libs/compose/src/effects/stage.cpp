// The effects stage: from a layer's enabled effects and its effect shape over a region, the
// planes of every effect, the distance fields its strokes need and the gradient boxes of its
// gradient strokes, made once and shared by every composite of that layer and region.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include <tbb/task_group.h>

#include "stroke_reach.hpp"
#include "velmora/compose/effects.hpp"
#include "velmora/doc/layer.hpp"

namespace velmora::compose {

namespace {

constexpr float kWideReach = 20.0f;

std::int32_t sat_add(std::int64_t a, std::int64_t b) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        a + b, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::vector<StrokeBox> stroke_boxes(std::span<const doc::Effect* const> enabled,
                                    const EffectMask& shape, const Rect& region) {
    std::vector<StrokeBox> boxes;
    for (const doc::Effect* e : enabled) {
        const auto* s = e->get<doc::EffectKind::Stroke>();
        if (!s || !s->paint.gradient())
            continue;
        const auto reach = s->position == doc::StrokePosition::Inside ? std::optional<float>(0.0f)
                                                                      : fx::outward_reach(*s);
        if (!reach)
            continue;
        const float r = *reach;
        if (std::any_of(boxes.begin(), boxes.end(), [&](const StrokeBox& b) {
                return std::bit_cast<std::uint32_t>(b.reach) == std::bit_cast<std::uint32_t>(r);
            }))
            continue;
        std::size_t minx = SIZE_MAX, miny = SIZE_MAX, maxx = 0, maxy = 0;
        for (std::size_t y = 0; y < shape.height; ++y)
            for (std::size_t x = 0; x < shape.width; ++x)
                if (shape.data[y * shape.width + x] > kCoverThreshold) {
                    minx = std::min(minx, x);
                    maxx = std::max(maxx, x);
                    miny = std::min(miny, y);
                    maxy = std::max(maxy, y);
                }
        Rect box = region;
        if (minx != SIZE_MAX) {
            const std::int64_t g =
                std::isfinite(r)
                    ? std::max<std::int64_t>(std::int64_t(std::ceil(std::min(r, 512.0f))) - 1, 0)
                    : 0;
            box = Rect{sat_add(region.x0, std::int64_t(minx) - g),
                       sat_add(region.y0, std::int64_t(miny) - g),
                       sat_add(region.x0, std::int64_t(maxx) + 1 + g),
                       sat_add(region.y0, std::int64_t(maxy) + 1 + g)};
        }
        boxes.push_back({r, box});
    }
    return boxes;
}

}  // namespace

bool path_shape_test(const doc::Layer& layer) {
    const doc::ShapeContent* s = layer.content.shape();
    if (!s)
        return false;
    if (s->stroke && !(s->stroke->width <= 0.0f) && s->stroke->align != doc::StrokeAlign::Inside)
        return false;
    if (!s->fill || s->path.inverted)
        return false;
    if (std::none_of(s->path.subpaths.begin(), s->path.subpaths.end(),
                     [](const doc::Subpath& p) { return !p.knots.empty(); }))
        return false;
    if (std::isfinite(s->density) && s->density < 1.0f)
        return false;
    return !(std::isfinite(s->feather) && s->feather > 0.0f);
}

SharedPreparedEffects render_layer_effects_stage(const doc::Layer& layer, PlaneData shape,
                                                 const Rect& region, const doc::GlobalLight& light,
                                                 Point reference, const EffectPatterns& patterns) {
    auto p = std::make_shared<PreparedEffects>();
    const std::size_t w = region.is_empty() ? 0 : std::size_t(region.width());
    const std::size_t h = region.is_empty() ? 0 : std::size_t(region.height());
    shape.resize(w * h, 0.0f);  // a shorter or longer hand-over is held to the region
    p->shape = EffectMask{std::move(shape), w, h};
    p->region = region;

    std::vector<const doc::Effect*> enabled;
    for (const doc::Effect& e : layer.effects.items)
        if (e.enabled())
            enabled.push_back(&e);
    p->bevel_regions.assign(enabled.size(), 0);

    const fx::StrokeScan scan = fx::scan_strokes(enabled, kWideReach);
    p->path_shape = path_shape_test(layer);
    const bool normalised = scan.present && !p->path_shape && layer.content.shape() != nullptr;

    tbb::task_group fields;
    if (scan.present) {
        if (scan.any_inward)  // only inside parts of strokes read the inner field
            fields.run(
                [&] { p->inner_field = inner_distance_field(p->shape, DistanceMethod::Chamfer); });
        if (!scan.all_wide)
            fields.run([&] {
                p->outer_chamfer = outer_distance_field(p->shape, DistanceMethod::Chamfer);
            });
        if (!scan.none_wide)
            fields.run(
                [&] { p->outer_exact = outer_distance_field(p->shape, DistanceMethod::Exact); });
    }
    if (normalised && (!scan.all_wide || !scan.none_wide))
        fields.run([&] {
            const EffectMask norm = normalized_coverage_plane(p->shape);
            if (!scan.all_wide)
                p->norm_outer_chamfer = outer_distance_field(norm, DistanceMethod::Chamfer);
            if (!scan.none_wide)
                p->norm_outer_exact = outer_distance_field(norm, DistanceMethod::Exact);
        });
    p->planes = render_effect_planes(enabled, p->shape, region.x0, region.y0, light, reference,
                                     patterns, p->bevel_regions);
    fields.wait();
    p->stroke_boxes = stroke_boxes(enabled, p->shape, region);
    return p;
}

}  // namespace velmora::compose
