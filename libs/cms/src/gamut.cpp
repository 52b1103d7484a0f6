// The gamut check between a source and a destination profile.
#include "velmora/cms/gamut.hpp"

#include <cmath>

#include "velmora/cms/builtin.hpp"
#include "velmora/cms/transform.hpp"

namespace velmora::cms {

namespace {

std::optional<std::vector<std::uint32_t>> grid_for(IccColorSpace s) {
    const std::uint32_t n = s.channel_count();
    if (s.kind == ColorSpaceKind::Unknown)
        return std::nullopt;
    if (s.kind == ColorSpaceKind::Color) {
        if (n == 1)
            return std::vector<std::uint32_t>{256};
        if (n == 3)
            return std::vector<std::uint32_t>(3, 33);
        if (n == 4)
            return std::vector<std::uint32_t>(4, 17);
        return std::nullopt;
    }
    if (n == 1)
        return std::vector<std::uint32_t>{256};
    if (n == 4)
        return std::vector<std::uint32_t>(4, 17);
    return std::vector<std::uint32_t>(3, 33);
}

}  // namespace

float GamutCheck::delta_e(const float* color) const {
    float x[kMaxChannels] = {};
    for (std::uint32_t i = 0; i < in_channels; ++i)
        x[i] = color[i];
    if (table) {
        for (std::uint32_t i = 0; i < in_channels; ++i)
            x[i] = x[i] > 0.f ? (x[i] < 1.f ? x[i] : 1.f) : 0.f;
        float out[kMaxChannels] = {};
        table->eval(x, out);
        return out[0];
    }
    float a[kMaxChannels] = {}, b[kMaxChannels] = {};
    to_lab.eval(x, a);
    round_trip.eval(x, b);
    return std::hypot(std::hypot((a[0] - b[0]) * 100.0f, (a[1] - b[1]) * 255.0f),
                      (a[2] - b[2]) * 255.0f);
}

tl::expected<GamutCheck, IccError> gamut_check_transform(const IccProfile& src,
                                                         const IccProfile& dst, float tolerance) {
    const IccProfile& lab = *builtin_profile(BuiltinProfile::LabD50);
    const auto rel = RenderingIntent::RelativeColorimetric;
    const std::uint32_t in = std::min(src.color_space.channel_count(), kMaxChannels);
    auto to_lab = build_transform_stages(src, lab, rel, false);
    if (!to_lab)
        return tl::unexpected(to_lab.error());
    auto leg1 = build_transform_stages(src, dst, rel, false);
    if (!leg1)
        return tl::unexpected(leg1.error());
    auto leg2 = build_transform_stages(dst, lab, rel, false);
    if (!leg2)
        return tl::unexpected(leg2.error());
    std::vector<Stage> trip = std::move(*leg1);
    trip.push_back(Stage::make(StageKind::Clamp));
    trip.insert(trip.end(), leg2->begin(), leg2->end());
    GamutCheck g;
    g.to_lab = Pipeline::make(std::move(*to_lab), in);
    g.round_trip = Pipeline::make(std::move(trip), in);
    g.in_channels = in;
    g.tolerance = tolerance;
    if (auto grid = grid_for(src.color_space)) {
        g.table = std::make_shared<const Clut>(clut_from_color_difference(
            *grid, [&](const float* x, float* y) { g.to_lab.eval(x, y); },
            [&](const float* x, float* y) { g.round_trip.eval(x, y); }));
    }
    return g;
}

}  // namespace velmora::cms
