// Every adjustment kind on a 4x4 image against reference.txt, which make_reference.py computes
// from the written formulas with numpy. The cases here build the same adjustments by name.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "velmora/compose/adjust.hpp"

namespace velmora::compose {
namespace {

using A = doc::Adjustment;

struct Reference {
    std::vector<Rgba> input;
    std::map<std::string, std::vector<Rgba>> cases;
};

Reference load_reference() {
    std::ifstream in(std::string(VELMORA_TEST_DIR) + "/adjust/reference.txt");
    Reference r;
    std::vector<Rgba>* cur = nullptr;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line == "input") {
            cur = &r.input;
        } else if (line.rfind("case ", 0) == 0) {
            cur = &r.cases[line.substr(5)];
        } else if (cur) {
            std::istringstream s(line);
            Rgba p{};
            s >> p[0] >> p[1] >> p[2] >> p[3];
            cur->push_back(p);
        }
    }
    return r;
}

doc::LevelsChannel lv(float ib, float iw, float g, float ob, float ow) {
    return {ib, iw, g, ob, ow};
}

A levels() {
    A::Levels l;
    l.master = lv(0.1f, 0.9f, 0.8f, 0.05f, 0.95f);
    l.per_channel = {lv(0, 1, 1.5f, 0, 1), lv(0.2f, 1, 1, 0, 1), lv(0, 1, 1, 0, 1)};
    return A(l);
}

A curves() {
    A::Curves c;
    c.master = {{0, 0}, {0.25f, 0.3f}, {0.75f, 0.7f}, {1, 1}};
    c.per_channel = {doc::CurvePoints{{0, 0.1f}, {1, 0.9f}}, doc::CurvePoints{{0, 0}, {1, 1}},
                     doc::CurvePoints{{0, 0}, {0.5f, 0.6f}, {1, 1}}};
    return A(c);
}

A curves_red_only() {
    A::Curves c;
    c.per_channel[0] = {{0, 0.1f}, {1, 0.9f}};
    return A(c);
}

A huesat(float h, float s, float l, bool colorize, bool red_range) {
    A::HueSaturation hs;
    hs.hue = h, hs.saturation = s, hs.lightness = l, hs.colorize = colorize;
    for (auto& r : hs.ranges)
        r = doc::HueRange{0, 0, 0, {0, 0, 0, 0}};
    if (red_range)
        hs.ranges[0] = doc::HueRange{10, 20, 5, {-45, -15, 15, 45}};
    return A(hs);
}

A color_balance(bool preserve) {
    A::ColorBalance cb;
    cb.shadows = {10, -20, 5}, cb.midtones = {20, 0, -10}, cb.highlights = {0, 10, 0};
    cb.preserve_luminosity = preserve;
    return A(cb);
}

A mixer(bool mono) {
    A::ChannelMixer m;
    m.matrix = {{{0.8f, 0.3f, -0.1f, 0.05f}, {0.1f, 0.9f, 0, 0}, {0, -0.2f, 1.1f, -0.02f}}};
    m.monochrome = mono;
    return A(m);
}

A lookup(bool tetra, bool dither) {
    const int n = 3;
    std::vector<float> t;
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const double x = i / double(n - 1), y = j / double(n - 1), z = k / double(n - 1);
                t.push_back(float(0.9 * x + 0.1 * y * y));
                t.push_back(float(y * 0.8 + 0.2 * z));
                t.push_back(float(z * z * 0.7 + 0.3 * x));
            }
    A::ColorLookup cl;
    cl.lut = doc::SharedFloats(std::move(t));
    cl.size = n, cl.tetrahedral = tetra, cl.dither = dither;
    return A(cl);
}

A gradient_map(bool reverse, bool dither) {
    A::GradientMap g;
    g.stops = {{0.0f, {0.1f, 0, 0.3f}}, {0.4f, {0.9f, 0.2f, 0.1f}}, {1.0f, {1, 1, 0.8f}}};
    g.reverse = reverse, g.dither = dither;
    return A(g);
}

A selective(bool relative) {
    A::SelectiveColor s;
    s.relative = relative;
    s.adjustments[0] = {10, -20, 5, 0};
    s.adjustments[1] = {0, 0, -30, 10};
    s.adjustments[7] = {5, 5, 5, -10};
    s.adjustments[8] = {0, 0, 0, 20};
    return A(s);
}

struct Case {
    A adj;
    std::uint8_t depth;
};

std::map<std::string, Case> cases() {
    const std::uint8_t u8 = kDepthU8, u16 = kDepthU16, f32 = kDepthF32;
    A::BlackWhite tint;
    tint.tint = std::array<float, 3>{0.9f, 0.7f, 0.5f};
    return {
        {"bc_legacy_u8", {A(A::BrightnessContrast{20, 40, true}), u8}},
        {"bc_legacy_f32", {A(A::BrightnessContrast{-10, -30, true}), f32}},
        {"bc_legacy_c100", {A(A::BrightnessContrast{0, 100, true}), u8}},
        {"bc_modern", {A(A::BrightnessContrast{30, 20, false}), u8}},
        {"levels_u8", {levels(), u8}},
        {"levels_u16", {levels(), u16}},
        {"levels_f32", {levels(), f32}},
        {"curves_u8", {curves(), u8}},
        {"curves_f32_red", {curves_red_only(), f32}},
        {"exposure_u8", {A(A::Exposure{0.5f, 0.02f, 1.2f}), u8}},
        {"exposure_f32", {A(A::Exposure{-0.7f, 0.01f, 0.8f}), f32}},
        {"vibrance", {A(A::Vibrance{40, -20}), u8}},
        {"vibrance_neg", {A(A::Vibrance{-50, 30}), u8}},
        {"huesat_ranges", {huesat(30, 25, -10, false, true), u8}},
        {"huesat_light", {huesat(0, -40, 30, false, false), u8}},
        {"huesat_f32", {huesat(-20, 60, 0, false, false), f32}},
        {"huesat_colorize_f32", {huesat(200, 50, 20, true, false), f32}},
        {"colorbalance", {color_balance(true), u8}},
        {"colorbalance_plain", {color_balance(false), u8}},
        {"blackwhite", {A(A::BlackWhite{}), u8}},
        {"blackwhite_tint", {A(tint), u8}},
        {"photofilter", {A(A::PhotoFilter{}), u8}},
        {"channelmixer_u8", {mixer(false), u8}},
        {"channelmixer_f32", {mixer(false), f32}},
        {"channelmixer_mono", {mixer(true), u8}},
        {"lut_trilinear", {lookup(false, false), u8}},
        {"lut_tetra", {lookup(true, false), u8}},
        {"lut_tetra_dither", {lookup(true, true), u8}},
        {"invert", {A(A::Invert{}), u8}},
        {"posterize_u8", {A(A::Posterize{4}), u8}},
        {"posterize_u16", {A(A::Posterize{5}), u16}},
        {"posterize_0", {A(A::Posterize{0}), u8}},
        {"threshold_u8", {A(A::Threshold{0.5f}), u8}},
        {"threshold_u16", {A(A::Threshold{0.4f}), u16}},
        {"threshold_f32", {A(A::Threshold{0.6f}), f32}},
        {"gradientmap", {gradient_map(false, false), u8}},
        {"gradientmap_rev_dither", {gradient_map(true, true), u8}},
        {"selective_rel", {selective(true), u8}},
        {"selective_abs", {selective(false), u8}},
        {"unsupported", {A(A::Unsupported{}), u8}},
    };
}

TEST(AdjustReference, EveryKindMatchesTheIndependentReference) {
    const Reference ref = load_reference();
    ASSERT_EQ(ref.input.size(), 16u);
    const auto table = cases();
    ASSERT_EQ(table.size(), ref.cases.size());
    std::array<bool, A::kKindCount> seen{};
    for (const auto& [name, c] : table) {
        SCOPED_TRACE(name);
        const auto it = ref.cases.find(name);
        ASSERT_NE(it, ref.cases.end());
        seen[static_cast<std::size_t>(c.adj.kind())] = true;
        RgbaImage img;
        img.rect = Rect{3, 5, 7, 9};
        img.pixels.assign(ref.input.begin(), ref.input.end());
        apply_rgba_rows(c.adj, img, ToneOptions{std::nullopt, c.depth, ColorMode::Rgb});
        for (std::size_t i = 0; i < 16; ++i)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(img.pixels[i][k], it->second[i][k], 2e-5f) << "pixel " << i << " " << k;
        // A pixel with alpha 0 keeps its colour bit for bit.
        EXPECT_EQ(img.pixels[12], ref.input[12]);
    }
    for (std::size_t k = 0; k < A::kKindCount; ++k)
        EXPECT_TRUE(seen[k]) << "kind " << k << " has no reference case";
}

}  // namespace
}  // namespace velmora::compose
