// The ICC writer: exact element encodings, tag sharing, layout, determinism and round trips
// through the parser.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>

#include "velmora/cms/builtin.hpp"
#include "velmora/cms/icc_writer.hpp"

namespace velmora::cms {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t be32(const Bytes& b, std::size_t at) {
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) |
           (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}

struct Entry {
    std::string sig;
    std::uint32_t offset, size;
};

std::vector<Entry> table(const Bytes& b) {
    std::vector<Entry> t;
    for (std::uint32_t i = 0; i < be32(b, 128); ++i) {
        const std::size_t at = 132 + 12 * i;
        t.push_back(
            {std::string(b.begin() + at, b.begin() + at + 4), be32(b, at + 4), be32(b, at + 8)});
    }
    return t;
}

IccProfile minimal() {
    IccProfile p;
    p.description = "abc";
    p.copyright = "x";
    return p;
}

TEST(IccWriter, ElementEncodings) {
    const Bytes abc = encode_text_element("abc");
    const Bytes want = {'m', 'l', 'u', 'c', 0, 0, 0, 0, 0, 0, 0,  1, 0,   0, 0,   12, 'e',
                        'n', 'U', 'S', 0,   0, 0, 6, 0, 0, 0, 28, 0, 'a', 0, 'b', 0,  'c'};
    EXPECT_EQ(abc, want);
    const Bytes g = encode_curve_element(ToneCurve::gamma_curve(2.2));
    EXPECT_EQ(Bytes(g.begin() + 12, g.end()), (Bytes{0x00, 0x02, 0x33, 0x33}));
    const Bytes s = encode_curve_element(ToneCurve::sampled({0.0f, 0.5f, 1.0f}));
    EXPECT_EQ(s.size(), 18u);
    EXPECT_EQ(Bytes(s.begin() + 8, s.end()),
              (Bytes{0, 0, 0, 3, 0x00, 0x00, 0x80, 0x00, 0xFF, 0xFF}));
    EXPECT_EQ(to_s15f16(std::nan("")), 0);
    EXPECT_EQ(to_s15f16(1e12), INT32_MAX);
    EXPECT_EQ(to_s15f16(-0.5 / 65536), -1);  // halves away from zero
    EXPECT_EQ(to_u16_sample(0.5), 32768);
    EXPECT_EQ(to_u8_sample(-3.0), 0);
}

TEST(IccWriter, LayoutHeaderAndSharing) {
    const Bytes b = write_icc_profile(minimal());
    EXPECT_EQ(be32(b, 0), b.size());
    EXPECT_EQ(b.size(), 168u + 36 + 32 + 20);  // header+table, mluc "abc" padded, mluc "x", XYZ
    EXPECT_EQ(be32(b, 8), 0x04300000u);
    EXPECT_EQ(Bytes(b.begin() + 24, b.begin() + 36),
              (Bytes{0x07, 0xEA, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(b.begin() + 68, b.begin() + 80),
              (Bytes{0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D}));
    EXPECT_EQ(Bytes(b.begin() + 84, b.begin() + 100), Bytes(16, 0));
    EXPECT_EQ(write_icc_profile(minimal()), b);

    IccProfile same = minimal();
    same.copyright = same.description;
    const auto t = table(write_icc_profile(same));
    EXPECT_EQ(t[0].offset, t[1].offset);

    IccProfile rgb = *builtin_profile(BuiltinProfile::AdobeRgbCompat);
    const auto rt = table(*rgb.icc);
    std::map<std::string, std::uint32_t> off;
    for (const Entry& e : rt)
        off[e.sig] = e.offset;
    EXPECT_EQ(off["rTRC"], off["gTRC"]);
    EXPECT_EQ(off["rTRC"], off["bTRC"]);
}

Stage clut_stage(std::vector<std::uint32_t> grid, std::uint32_t outs) {
    std::size_t n = outs;
    for (auto g : grid)
        n *= g;
    return Stage::clut_stage(Clut(std::move(grid), outs, std::vector<float>(n, 0.25f)));
}

TEST(IccWriter, LookUpTableShapes) {
    IccProfile p = minimal();
    p.color_space = IccColorSpace::of(ColorSpaceKind::Rgb);
    const std::vector<ToneCurve> ids(3, ToneCurve::identity());
    // A non-uniform grid has no mft2 shape: the tag is left out, the rest written.
    p.a_to_b[0] =
        LutTag{{Stage::curves_stage(ids), clut_stage({17, 17, 33}, 3), Stage::curves_stage(ids)},
               3,
               3,
               LutEncoding::Lut16};
    auto parsed = parse_icc_profile(write_icc_profile(p));
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->a_to_b[0]);
    EXPECT_EQ(parsed->description, "abc");

    struct LenCase {
        std::vector<ToneCurve> in;
        std::uint16_t want;
    };
    const LenCase lens[] = {
        {{ToneCurve::gamma_curve(2.2), ToneCurve::identity(), ToneCurve::identity()}, 1024},
        {ids, 2},
        {{ToneCurve::sampled(std::vector<float>(5000, 0.5f)), ToneCurve::identity(),
          ToneCurve::identity()},
         4096},
    };
    for (const LenCase& c : lens) {
        LutTag t{{Stage::curves_stage(c.in), clut_stage({2, 2, 2}, 3), Stage::curves_stage(ids)},
                 3,
                 3,
                 LutEncoding::Lut16};
        const auto e = encode_lut_element(t, true);
        ASSERT_TRUE(e);
        EXPECT_EQ(((*e)[48] << 8) | (*e)[49], c.want);
        EXPECT_EQ(e->size(), 52u + 2 * (3 * c.want + 8 * 3 + 3 * 2));
    }

    const Stage m = Stage::matrix_stage(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0});
    LutTag full{{Stage::curves_stage(ids), m, Stage::curves_stage(ids), clut_stage({2, 2, 2}, 3),
                 Stage::curves_stage(ids)},
                3,
                3,
                LutEncoding::LutAB};
    const auto e = encode_lut_element(full, false);
    ASSERT_TRUE(e);
    for (int k = 0; k < 5; ++k)
        EXPECT_NE(be32(*e, 12 + 4 * k), 0u) << k;
    LutTag only{{Stage::curves_stage(ids)}, 3, 3, LutEncoding::LutAB};
    const auto o = encode_lut_element(only, false);
    EXPECT_EQ(be32(*o, 12), 32u);
    for (int k = 1; k < 5; ++k)
        EXPECT_EQ(be32(*o, 12 + 4 * k), 0u);

    IccProfile c12 = minimal();
    c12.color_space = IccColorSpace{ColorSpaceKind::Color, 12};
    const Bytes cb = write_icc_profile(c12);
    EXPECT_EQ(std::string(cb.begin() + 16, cb.begin() + 20), "CCLR");
    EXPECT_EQ(parse_icc_profile(cb)->color_space, c12.color_space);
}

Bytes read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

TEST(IccWriter, RoundTripsKeepWhatTheEngineUses) {
    std::vector<IccProfile> profiles;
    for (std::size_t i = 0; i < kBuiltinProfileCount; ++i) {
        profiles.push_back(*builtin_profile(static_cast<BuiltinProfile>(i)));
    }
    for (const char* path :
         {"/usr/share/color/icc/sRGB.icc", "/usr/share/color/icc/ITULab.icc",
          "/usr/share/color/icc/Gray-CIE_L.icc", "/usr/share/color/icc/colord/ProPhotoRGB.icc",
          VELMORA_TEST_DIR "/fixtures/lut8_link.icc", VELMORA_TEST_DIR "/fixtures/v4_link.icc",
          VELMORA_TEST_DIR "/fixtures/v4_lut_output.icc"}) {
        auto p = parse_icc_profile(read_file(path));
        ASSERT_TRUE(p) << path;
        profiles.push_back(std::move(*p));
    }
    for (const IccProfile& p : profiles) {
        const Bytes once = write_icc_profile(p);
        auto back = parse_icc_profile(once);
        ASSERT_TRUE(back) << p.description;
        EXPECT_EQ(write_icc_profile(*back), once) << p.description;
        EXPECT_EQ(back->colorant_matrix.has_value(), p.colorant_matrix.has_value());
        EXPECT_EQ(back->gray_trc.has_value(), p.gray_trc.has_value());
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(back->a_to_b[i].has_value(), p.a_to_b[i].has_value()) << p.description;
            EXPECT_EQ(back->b_to_a[i].has_value(), p.b_to_a[i].has_value()) << p.description;
        }
        EXPECT_EQ(back->description, p.description);
    }
    // Profiles read from identical bytes are equal; a reserialised copy is a new buffer.
    const Bytes srgb = read_file("/usr/share/color/icc/sRGB.icc");
    const IccProfile a = *parse_icc_profile(srgb), b = *parse_icc_profile(srgb);
    EXPECT_TRUE(a.eq(b));
    EXPECT_EQ(*a.icc_bytes(), srgb);
    EXPECT_FALSE(a.eq(IccProfile::reserialize(a)));
}

}  // namespace
}  // namespace velmora::cms
