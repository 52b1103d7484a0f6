// The gamut check: how far a colour of a source profile moves when it passes through a
// destination profile's device space, as a CIE 1976 colour difference.
#pragma once

#include <memory>
#include <optional>

#include <tl/expected.hpp>

#include "velmora/cms/pipeline.hpp"
#include "velmora/cms/profile.hpp"

namespace velmora::cms {

struct GamutCheck {
    Pipeline to_lab;
    Pipeline round_trip;
    std::shared_ptr<const Clut> table;  // one output: the difference on a grid
    std::uint32_t in_channels = 0;
    float tolerance = 4.0f;

    /// dE76 of one colour (in_channels device values); out of gamut when > tolerance.
    float delta_e(const float* color) const;
};

tl::expected<GamutCheck, IccError> gamut_check_transform(const IccProfile& src,
                                                         const IccProfile& dst, float tolerance);

/// One-output table of the dE76 between two Lab (unit-encoded) evaluations at every node.
template <class A, class B>
Clut clut_from_color_difference(const std::vector<std::uint32_t>& grid, const A& a, const B& b);

}  // namespace velmora::cms

#include <cmath>

namespace velmora::cms {

template <class A, class B>
Clut clut_from_color_difference(const std::vector<std::uint32_t>& grid, const A& a, const B& b) {
    std::size_t nodes = 1;
    for (std::uint32_t g : grid)
        nodes *= g;
    std::vector<float> values(nodes);
    for (std::size_t node = 0; node < nodes; ++node) {
        float in[kMaxChannels] = {};
        std::size_t rest = node;
        for (std::size_t j = grid.size(); j-- > 0;) {
            const std::uint32_t g = grid[j];
            const std::size_t k = rest % g;
            rest /= g;
            in[j] = g >= 2 ? static_cast<float>(static_cast<double>(k) / (g - 1)) : 0.0f;
        }
        float ya[kMaxChannels] = {}, yb[kMaxChannels] = {};
        a(in, ya);
        b(in, yb);
        const float dl = 100.0f * (ya[0] - yb[0]), da = 255.0f * (ya[1] - yb[1]),
                    db = 255.0f * (ya[2] - yb[2]);
        values[node] = std::sqrt(dl * dl + da * da + db * db);
    }
    return Clut(grid, 1, std::move(values));
}

}  // namespace velmora::cms
