// Pattern fills: texel-exact sampling at scale 1, wrap-around, supersampling when shrunk, the
// three converted kinds sampling alike, conversion limits and proofing, and the store's budget.
#include <cmath>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "velmora/compose/pattern.hpp"
#include "velmora/doc/fill.hpp"
#include "velmora/doc/pattern.hpp"

namespace velmora::compose::patterns {
namespace {

const PixelFormat kRgbaF32{ColorMode::Rgb, SampleFormat::F32, true};

doc::Pattern make_pattern(std::uint32_t w, std::uint32_t h, std::vector<Rgba> px,
                          std::string id = "p") {
    doc::Pattern p;
    p.id = std::move(id);
    p.name = p.id;
    p.width = w;
    p.height = h;
    p.surface = raster::Surface::new_transparent(kRgbaF32);
    std::vector<float> flat;
    for (const auto& v : px)
        flat.insert(flat.end(), v.begin(), v.end());
    if (w && h)
        p.surface.write_region(Rect{0, 0, std::int32_t(w), std::int32_t(h)}, flat);
    return p;
}

const doc::Pattern kBlackWhite = make_pattern(2, 1, {{0, 0, 0, 1}, {1, 1, 1, 1}});

PatternPlacement placement(double ox, double oy, double e, double angle = 0) {
    const double a = angle * 3.14159265358979323846 / 180.0;
    return {ox, oy, std::cos(a), std::sin(a), e};
}

void expect_rgba(const Rgba& got, const Rgba& want, const char* what) {
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(got[c], want[c], 1e-5) << what << " channel " << c;
}

TEST(PatternFill, SinglePixelPatternPaintsEverywhere) {
    const auto red = convert_pattern(make_pattern(1, 1, {{1, 0, 0, 1}}), ColorMode::Rgb);
    ASSERT_TRUE(red);
    for (const auto& t :
         {placement(0, 0, 1), placement(3.7, -2.1, 0.3, 33), placement(0, 0, 100)}) {
        const RgbaImage img = render_pattern_rgba(*red, t, Rect{-3, -2, 5, 4});
        for (const auto& p : img.pixels)
            expect_rgba(p, {1, 0, 0, 1}, "red");
    }
}

TEST(PatternFill, TexelCentresWrapAndMix) {
    const auto bw = convert_pattern(kBlackWhite, ColorMode::Rgb);
    ASSERT_TRUE(bw);
    const RgbaImage img = render_pattern_rgba(*bw, placement(0, 0, 1), Rect{-1, 0, 4, 1});
    expect_rgba(img.at(-1, 0), {1, 1, 1, 1}, "x = -1 shows the last column");
    expect_rgba(img.at(0, 0), {0, 0, 0, 1}, "column 0");
    expect_rgba(img.at(1, 0), {1, 1, 1, 1}, "column 1");
    expect_rgba(img.at(2, 0), {0, 0, 0, 1}, "period 2");
    const RgbaImage half = render_pattern_rgba(*bw, placement(0.5, 0, 1), Rect{0, 0, 2, 1});
    expect_rgba(half.at(0, 0), {0.5f, 0.5f, 0.5f, 1}, "origin 0.5");
    const RgbaImage shrunk = render_pattern_rgba(*bw, placement(0, 0, 2), Rect{0, 0, 3, 1});
    for (const auto& p : shrunk.pixels)
        expect_rgba(p, {0.5f, 0.5f, 0.5f, 1}, "2 x 2 sub-samples");
    expect_rgba(sample_pattern_at(*bw, placement(0, 0, 1), 1.5, 0.5), {1, 1, 1, 1}, "point");
}

TEST(PatternFill, TransparentPatternGivesZero) {
    const auto clear = convert_pattern(
        make_pattern(2, 2, {{1, 1, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}),
        ColorMode::Rgb);
    ASSERT_TRUE(clear);
    for (const auto& p : render_pattern_rgba(*clear, placement(0.3, 0, 3), Rect{0, 0, 4, 4}).pixels)
        EXPECT_EQ(p, (Rgba{0, 0, 0, 0}));
}

TEST(PatternFill, StoredKindsSampleAlike) {
    const auto f =
        convert_pattern(make_pattern(2, 1, {{1, 0.2f, 0, 0.6f}, {0, 0, 1, 1}}), ColorMode::Rgb);
    ASSERT_TRUE(f);
    ConvertedPattern b{1, {}, {255, 51, 0, 153, 0, 0, 255, 255}, {}, 2, 1};
    ConvertedPattern w{2, {}, {}, {65535, 13107, 0, 39321, 0, 0, 65535, 65535}, 2, 1};
    for (const double x : {0.5, 0.8, 1.5, 2.25}) {
        expect_rgba(b.sample_bilinear(x, 0.5), f->sample_bilinear(x, 0.5), "8-bit");
        expect_rgba(w.sample_bilinear(x, 0.5), f->sample_bilinear(x, 0.5), "16-bit");
    }
}

TEST(PatternFill, ConversionLimits) {
    auto sized = [](std::uint32_t w, std::uint32_t h, SampleFormat s) {
        doc::Pattern p;
        p.width = w;
        p.height = h;
        p.surface = raster::Surface::new_transparent(PixelFormat{ColorMode::Rgb, s, true});
        return p;
    };
    EXPECT_FALSE(convert_pattern(sized(0, 5, SampleFormat::U8), ColorMode::Rgb));
    EXPECT_FALSE(convert_pattern(sized(4097, 4096, SampleFormat::F32), ColorMode::Rgb));
    EXPECT_FALSE(convert_pattern(sized(8193, 4096, SampleFormat::U16), ColorMode::Rgb));
    EXPECT_FALSE(convert_pattern(sized(8193, 8192, SampleFormat::U8), ColorMode::Rgb));
    EXPECT_TRUE(convert_pattern_rgba(sized(8193, 8192, SampleFormat::U8), ColorMode::Rgb).empty());
    const auto big = convert_pattern(sized(4097, 4096, SampleFormat::U8), ColorMode::Rgb);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->kind, 1);
    EXPECT_EQ(big->bytes.size(), std::size_t(4097) * 4096 * 4);
}

TEST(PatternFill, ProofedIntoGrayRenders) {
    const auto p = make_pattern(1, 1, {{1, 0, 0, 1}});
    const auto gray = convert_pattern_rgba(p, ColorMode::Grayscale);
    ASSERT_EQ(gray.size(), 1u);
    expect_rgba(gray[0], {0.299f, 0.299f, 0.299f, 1}, "gray");
    expect_rgba(convert_pattern_rgba(p, ColorMode::Rgb)[0], {1, 0, 0, 1}, "rgb unchanged");
}

TEST(PatternFill, StoreSharesWithinBudgetAndConvertsAgainPastIt) {
    const std::vector<doc::Pattern> pats = {make_pattern(1, 1, {{1, 0, 0, 1}}, "a"),
                                            make_pattern(1, 1, {{0, 1, 0, 1}}, "b")};
    const PatternConversions roomy(pats, ColorMode::Rgb);
    EXPECT_EQ(roomy.get("a", ""), roomy.get("a", ""));
    EXPECT_EQ(roomy.get("missing", "nothing"), nullptr);
    EXPECT_FALSE(roomy.note_printed());

    const PatternConversions tight(pats, ColorMode::Rgb, 20);
    ASSERT_TRUE(tight.get("a", ""));
    ASSERT_TRUE(tight.get("b", ""));  // past the budget: converted anyway
    EXPECT_TRUE(tight.note_printed());
    EXPECT_EQ(tight.bytes_used(), 16u);

    doc::PatternFill fill;
    fill.id = "b";
    fill.phase = {0.25f, 0};
    const RgbaImage img = render_pattern_fill(fill, Rect{0, 0, 3, 2}, Rect{5, 5, 9, 9}, roomy);
    for (const auto& p : img.pixels)
        expect_rgba(p, {0, 1, 0, 1}, "fill");
}

}  // namespace
}  // namespace velmora::compose::patterns
