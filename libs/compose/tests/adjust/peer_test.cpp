// Levels against ImageMagick's -level on the 256 grey levels of an 8-bit ramp, for gammas of at
// most 1 (above 1 our curve has a toe near black that ImageMagick's plain power does not).
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "velmora/compose/adjust.hpp"

namespace velmora::compose {
namespace {

/// The 256 grey values (0..65535) of ImageMagick's levelled ramp; empty when the tool fails.
std::vector<double> magick_levels(double black_pct, double white_pct, double gamma) {
    char cmd[256];
    std::snprintf(cmd, sizeof cmd,
                  "convert-im6.q16 -size 1x256 gradient:black-white -colorspace gray "
                  "-level %g%%,%g%%,%g -depth 16 txt:- 2>/dev/null",
                  black_pct, white_pct, gamma);
    std::vector<double> out;
    FILE* p = popen(cmd, "r");
    if (!p)
        return out;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        if (line[0] == '#')
            continue;
        double v = 0;
        if (std::sscanf(line, "%*d,%*d: (%lf", &v) == 1)
            out.push_back(v);
    }
    pclose(p);
    return out;
}

TEST(AdjustPeer, LevelsMatchImageMagickLevel) {
    const struct {
        float black, white, gamma;
    } cases[] = {{0.1f, 0.9f, 0.8f}, {0.0f, 1.0f, 0.5f}, {0.2f, 0.7f, 1.0f}, {0.05f, 0.95f, 0.3f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gamma);
        const std::vector<double> im = magick_levels(c.black * 100, c.white * 100, c.gamma);
        ASSERT_EQ(im.size(), 256u) << "convert-im6.q16 must be installed (scripts/bootstrap)";
        doc::Adjustment::Levels lv;
        lv.master = {c.black, c.white, c.gamma, 0.0f, 1.0f};
        const doc::Adjustment adj(lv);
        // Unquantised (float document, Lab-free table road through the unclamped rows).
        RgbaImage f, u8;
        f.rect = u8.rect = Rect{0, 0, 256, 1};
        for (int i = 0; i < 256; ++i) {
            const float v = static_cast<float>(i) / 255.0f;
            f.pixels.push_back({v, v, v, 1});
        }
        u8.pixels = f.pixels;
        apply_rgba_rows(adj, f, {std::nullopt, kDepthF32, ColorMode::Rgb});
        apply_rgba_rows(adj, u8, {std::nullopt, kDepthU8, ColorMode::Rgb});
        for (int i = 0; i < 256; ++i) {
            const double want = im[i] / 65535.0;
            EXPECT_NEAR(std::clamp(f.pixels[i][0], 0.0f, 1.0f), want, 2e-5) << i;
            // 8-bit documents round to 256 levels at each stage (input, gamma, output), and the
            // power curve's slope (up to 1 / gamma over the input range) carries the rounding of
            // the input stage along.
            const double slope = 1.0 / c.gamma / (c.white - c.black);
            EXPECT_NEAR(u8.pixels[i][0], want, (0.5 * slope + 1.0) / 255.0 + 1e-6) << i;
        }
    }
}

}  // namespace
}  // namespace velmora::compose
