// The ICC parser over real profiles from Debian packages and over crafted hostile profiles:
// every limit and message, checked before memory is reserved.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "icc_builder.hpp"
#include "velmora/cms/builtin.hpp"
#include "velmora/cms/profile.hpp"
#include "velmora/cms/transform.hpp"

namespace velmora::cms {
namespace {

using test::build_profile;
using test::Bytes;
using test::ProfileSpec;
using test::put16;
using test::put32;
using test::put_s15;
using test::put_sig;

Bytes read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

std::string message_of(const Bytes& b) {
    auto r = parse_icc_profile(b);
    return r ? std::string("ok") : r.error().message();
}

struct RealCase {
    const char* path;
    ProfileClass cls;
    ColorSpaceKind space;
    bool matrix_trc;
    bool gray;
    int a2b_tags;
    int b2a_tags;
    std::optional<LutEncoding> encoding;
};

TEST(ProfileParser, RealProfilesFromPackages) {
    const std::string icc = "/usr/share/color/icc/", colord = icc + "colord/",
                      argyll = "/usr/share/color/argyll/ref/", fx = VELMORA_TEST_DIR "/fixtures/";
    using PC = ProfileClass;
    using CS = ColorSpaceKind;
    using LE = LutEncoding;
    const RealCase cases[] = {
        {"sRGB.icc", PC::Display, CS::Rgb, true, false, 0, 0, {}},         // v2 curv
        {"colord/sRGB.icc", PC::Display, CS::Rgb, true, false, 0, 0, {}},  // v4 para
        {"colord/ProPhotoRGB.icc", PC::Display, CS::Rgb, true, false, 0, 0, {}},
        {"Gray.icc", PC::Display, CS::Gray, false, true, 0, 0, {}},
        {"Gray-CIE_L.icc", PC::Display, CS::Gray, false, true, 0, 0, {}},
        {"ITULab.icc", PC::ColorSpace, CS::Lab, false, false, 1, 1, LE::Lut16},
        {"CineLogCurve.icc", PC::Abstract, CS::Lab, false, false, 1, 0, LE::Lut16},
        {"argyll:sRGB.icm", PC::Display, CS::Rgb, true, false, 0, 0, {}},
        {"argyll:Rec2020.icm", PC::Display, CS::Rgb, true, false, 0, 0, {}},
        {"argyll:lab2lab.icm", PC::Input, CS::Lab, false, false, 1, 0, LE::Lut16},
        {"fx:lut8_link.icc", PC::DeviceLink, CS::Rgb, false, false, 1, 0, LE::Lut8},
        {"fx:v4_link.icc", PC::DeviceLink, CS::Rgb, false, false, 1, 0, LE::LutAB},
        {"fx:v4_abst.icc", PC::Abstract, CS::Lab, false, false, 1, 0, LE::LutAB},
        {"fx:v4_lut_output.icc", PC::Output, CS::Rgb, false, false, 1, 1, LE::LutAB},
    };
    for (const RealCase& c : cases) {
        std::string path = c.path;
        if (path.rfind("argyll:", 0) == 0)
            path = argyll + path.substr(7);
        else if (path.rfind("fx:", 0) == 0)
            path = fx + path.substr(3);
        else
            path = icc + path;
        const Bytes b = read_file(path);
        ASSERT_FALSE(b.empty()) << path << " is missing (scripts/bootstrap installs it)";
        auto p = parse_icc_profile(b);
        ASSERT_TRUE(p) << path << ": " << p.error().message();
        EXPECT_EQ(p->profile_class, c.cls) << path;
        EXPECT_EQ(p->color_space.kind, c.space) << path;
        EXPECT_EQ(p->colorant_matrix.has_value() && p->rgb_trc.has_value(), c.matrix_trc) << path;
        EXPECT_EQ(p->gray_trc.has_value(), c.gray) << path;
        int a2b = 0, b2a = 0;
        for (const auto& t : p->a_to_b) {
            a2b += t ? 1 : 0;
            if (t) {
                EXPECT_EQ(t->encoding, c.encoding) << path;
            }
        }
        for (const auto& t : p->b_to_a)
            b2a += t ? 1 : 0;
        EXPECT_EQ(a2b, c.a2b_tags) << path;
        EXPECT_EQ(b2a, c.b2a_tags) << path;
        EXPECT_FALSE(p->description.empty()) << path;
        EXPECT_EQ(*p->icc, b) << path;  // parsed profiles keep the bytes they were read from
    }
    // colord's named-colour profile has a lutBtoA whose M curves overlap its matrix: a clear
    // error, not a misread.
    EXPECT_EQ(message_of(read_file(colord + "Crayons.icc")),
              std::string("unsupported ICC feature: curve type ") + std::string("\0\x01\0\0", 4));
}

Bytes matrix_trc_profile() {
    ProfileSpec s;
    s.tags = {{"desc", test::text_desc("crafted")},
              {"wtpt", test::xyz_tag(0.9642, 1.0, 0.8249)},
              {"rXYZ", test::xyz_tag(0.4361, 0.2225, 0.0139)},
              {"gXYZ", test::xyz_tag(0.3851, 0.7169, 0.0971)},
              {"bXYZ", test::xyz_tag(0.1431, 0.0606, 0.7141)},
              {"rTRC", test::curv_tag({})},
              {"gTRC", test::curv_tag({0, 65535})},
              {"bTRC", test::curv_tag({0x233})}};
    return build_profile(s);
}

Bytes lut8(std::uint8_t in, std::uint8_t out, std::uint8_t grid, std::size_t clut_values) {
    Bytes b;
    put_sig(b, "mft1");
    put32(b, 0);
    b.push_back(in);
    b.push_back(out);
    b.push_back(grid);
    b.push_back(0);
    for (int i = 0; i < 9; ++i)
        put_s15(b, i % 4 == 0 ? 1.0 : 0.0);
    b.resize(b.size() + std::size_t(in) * 256 + clut_values + std::size_t(out) * 256, 128);
    return b;
}

Bytes lut16_header(std::uint8_t in, std::uint8_t out, std::uint8_t grid, std::uint16_t n,
                   std::uint16_t m) {
    Bytes b;
    put_sig(b, "mft2");
    put32(b, 0);
    b.push_back(in);
    b.push_back(out);
    b.push_back(grid);
    b.push_back(0);
    for (int i = 0; i < 9; ++i)
        put_s15(b, i % 4 == 0 ? 1.0 : 0.0);
    put16(b, n);
    put16(b, m);
    return b;
}

Bytes mab(const char* type, std::uint8_t in, std::uint8_t out, std::uint32_t b_off,
          std::uint32_t clut_off, std::uint32_t a_off, Bytes tail) {
    Bytes b;
    put_sig(b, type);
    put32(b, 0);
    b.push_back(in);
    b.push_back(out);
    b.push_back(0);
    b.push_back(0);
    for (std::uint32_t v : {b_off, 0u, 0u, clut_off, a_off})
        put32(b, v);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

Bytes identity_curves(int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) {
        const Bytes c = test::curv_tag({});
        b.insert(b.end(), c.begin(), c.end());
    }
    return b;
}

Bytes with_tag(const char* cls, const char* space, const char* sig, Bytes tag) {
    ProfileSpec s;
    s.cls = cls;
    s.space = space;
    s.pcs = "Lab ";
    s.tags = {{sig, std::move(tag)}};
    return build_profile(s);
}

struct HostileCase {
    const char* name;
    Bytes bytes;
    std::string message;
};

std::vector<HostileCase> hostile_cases() {
    std::vector<HostileCase> c;
    const Bytes good = matrix_trc_profile();
    c.push_back({"131 bytes with acsp", Bytes(good.begin(), good.begin() + 131),
                 "ICC profile is truncated"});
    Bytes not_icc = good;
    not_icc[36] = 'x';
    c.push_back({"no acsp", not_icc, "not an ICC profile (missing 'acsp' signature)"});
    Bytes many = good;
    test::set32(many, 128, 1025);
    c.push_back({"1025 tags", many, "invalid ICC profile: 1025 tags"});
    Bytes huge_count = good;
    test::set32(huge_count, 128, 0xFFFFFFFF);
    c.push_back({"4 billion tags", huge_count, "invalid ICC profile: 4294967295 tags"});
    Bytes short_table = good;
    test::set32(short_table, 128, 60);
    c.push_back({"table past the data", short_table, "ICC profile is truncated"});
    Bytes bad_off = good;
    test::set32(bad_off, 132 + 12 + 4, 0xFFFFFFF0);  // wtpt offset near 2^32: no overflow
    c.push_back({"tag offset overflow", bad_off, "ICC profile is truncated"});
    ProfileSpec sf;
    Bytes sf32;
    put_sig(sf32, "sf32");
    sf32.resize(44, 0);
    sf.tags = {{"wtpt", sf32}};
    c.push_back(
        {"wtpt of sf32", build_profile(sf), "invalid ICC profile: tag wtpt is not XYZType"});
    Bytes giant;
    put_sig(giant, "curv");
    put32(giant, 0);
    put32(giant, 1048577);
    c.push_back({"giant curve", with_tag("mntr", "GRAY", "kTRC", giant),
                 "invalid ICC profile: curve too long"});
    Bytes para5;
    put_sig(para5, "para");
    put32(para5, 0);
    put16(para5, 5);
    put16(para5, 0);
    put_s15(para5, 1.0);
    c.push_back({"para type 5", with_tag("mntr", "GRAY", "kTRC", para5),
                 "unsupported ICC feature: parametric curve type 5"});
    Bytes para_short = para5;
    para_short[9] = 4;
    c.push_back(
        {"para 4 short", with_tag("mntr", "GRAY", "kTRC", para_short), "ICC profile is truncated"});
    c.push_back({"curve of sf32", with_tag("mntr", "GRAY", "kTRC", sf32),
                 "unsupported ICC feature: curve type sf32"});
    c.push_back({"lut8 16 inputs", with_tag("prtr", "CMYK", "A2B0", lut8(16, 3, 2, 0)),
                 "invalid ICC profile: bad lut dimensions"});
    c.push_back({"lut8 grid 0", with_tag("prtr", "CMYK", "A2B0", lut8(4, 3, 0, 0)),
                 "invalid ICC profile: bad lut dimensions"});
    Bytes exact = lut8(3, 3, 17, 17 * 17 * 17 * 3);
    c.push_back({"lut8 exact size", with_tag("mntr", "RGB ", "A2B0", exact), "ok"});
    exact.pop_back();
    c.push_back({"lut8 one byte short", with_tag("mntr", "RGB ", "A2B0", exact),
                 "ICC profile is truncated"});
    c.push_back({"lut16 1 entry", with_tag("mntr", "RGB ", "A2B0", lut16_header(3, 3, 2, 1, 2)),
                 "invalid ICC profile: bad lut16 table size"});
    c.push_back({"lut16 4097 entries",
                 with_tag("mntr", "RGB ", "A2B0", lut16_header(3, 3, 2, 2, 4097)),
                 "invalid ICC profile: bad lut16 table size"});
    Bytes t4096 = lut16_header(3, 3, 2, 4096, 2);  // tables end before the data: truncated
    c.push_back({"lut16 4096 entries accepted then truncated",
                 with_tag("mntr", "RGB ", "A2B0", t4096), "ICC profile is truncated"});
    Bytes big_clut = lut16_header(15, 1, 4, 2, 2);
    big_clut.resize(big_clut.size() + 15 * 4, 0);
    c.push_back({"lut16 clut over limit", with_tag("mntr", "RGB ", "A2B0", big_clut),
                 "invalid ICC profile: CLUT too large"});
    // lutAtoB whose CLUT has 15 inputs of 4 points: 4^15 values, refused before reading them.
    const std::uint32_t clut_at = 32 + 15 * 12;
    Bytes clut15 = mab("mAB ", 15, 1, 32, clut_at, 32, identity_curves(15));
    clut15.resize(clut_at + 20, 0);
    for (int i = 0; i < 15; ++i)
        clut15[clut_at + i] = 4;
    clut15[clut_at + 16] = 2;
    c.push_back({"lutAtoB clut over limit", with_tag("mntr", "RGB ", "A2B0", clut15),
                 "invalid ICC profile: CLUT too large"});
    Bytes precision = clut15;
    for (int i = 0; i < 15; ++i)
        precision[clut_at + i] = 1;
    precision[clut_at + 16] = 3;
    c.push_back({"clut precision 3", with_tag("mntr", "RGB ", "A2B0", precision),
                 "invalid ICC profile: CLUT precision 3"});
    Bytes prec = clut15;
    prec[clut_at + 3] = 0;
    c.push_back({"zero grid points", with_tag("mntr", "RGB ", "A2B0", prec),
                 "invalid ICC profile: zero grid points"});
    Bytes unknown;
    put_sig(unknown, "abcd");
    put32(unknown, 0);
    c.push_back({"unknown lut type", with_tag("mntr", "RGB ", "A2B0", unknown),
                 "unsupported ICC feature: LUT type abcd"});
    c.push_back({"lutAtoB 3 to 4 without clut",
                 with_tag("mntr", "RGB ", "A2B0", mab("mAB ", 3, 4, 32, 0, 0, identity_curves(4))),
                 "invalid ICC profile: lutAtoB without CLUT changes channel count"});
    c.push_back({"lutAtoB without B curves",
                 with_tag("mntr", "RGB ", "A2B0", mab("mAB ", 3, 3, 0, 0, 0, {})),
                 "invalid ICC profile: lutAtoB without B curves"});
    c.push_back({"lutBtoA clut without A curves",
                 with_tag("mntr", "RGB ", "B2A0", mab("mBA ", 3, 3, 32, 68, 0, identity_curves(3))),
                 "invalid ICC profile: lutBtoA with CLUT but no A curves"});
    c.push_back({"lutBtoA without B curves",
                 with_tag("mntr", "RGB ", "B2A0", mab("mBA ", 3, 3, 0, 0, 0, {})),
                 "invalid ICC profile: lutBtoA without B curves"});
    c.push_back({"lutAtoB clut without A curves",
                 with_tag("mntr", "RGB ", "A2B0", mab("mAB ", 3, 3, 32, 68, 0, identity_curves(3))),
                 "invalid ICC profile: lutAtoB with CLUT but no A curves"});
    c.push_back({"lutBtoA 3 to 4 without clut",
                 with_tag("mntr", "RGB ", "B2A0", mab("mBA ", 3, 4, 32, 0, 0, identity_curves(3))),
                 "invalid ICC profile: lutBtoA without CLUT changes channel count"});
    c.push_back(
        {"rgb profile with 4-out BToA",
         with_tag("mntr", "RGB ", "B2A0", mab("mBA ", 3, 4, 32, 68, 32, identity_curves(3))),
         "ICC profile is truncated"});
    c.push_back({"lutAB 16 outputs",
                 with_tag("mntr", "RGB ", "A2B0", mab("mAB ", 3, 16, 32, 0, 0, {})),
                 "invalid ICC profile: bad lutAB dimensions"});
    c.push_back({"cmyk profile with 3-in AToB",
                 with_tag("prtr", "CMYK", "A2B0", mab("mAB ", 3, 3, 32, 0, 0, identity_curves(3))),
                 "invalid ICC profile: AToB tag has 3\u21923 channels for a Cmyk profile"});
    c.push_back({"curve set past the tag",
                 with_tag("mntr", "RGB ", "A2B0", mab("mAB ", 3, 3, 32, 0, 0, identity_curves(2))),
                 "ICC profile is truncated"});
    return c;
}

TEST(ProfileParser, HostileProfilesGiveClearErrors) {
    for (const HostileCase& h : hostile_cases())
        EXPECT_EQ(message_of(h.bytes), h.message) << h.name;
    // Every truncation of a valid profile is an error or a profile, never a crash.
    const Bytes good = matrix_trc_profile();
    for (std::size_t n = 0; n < good.size(); ++n) {
        Bytes cut(good.begin(), good.begin() + n);
        if (n >= 132)
            test::set32(cut, 0, static_cast<std::uint32_t>(n));
        (void)parse_icc_profile(cut);
    }
}

TEST(ProfileParser, CurveSampleBudgetPerParse) {
    // One lutAtoB with three 1,048,576-entry curves, referenced by all six LUT tags: the 17th
    // curve of the parse exceeds the budget of 16,777,216 samples.
    Bytes curves;
    for (int i = 0; i < 3; ++i) {
        put_sig(curves, "curv");
        put32(curves, 0);
        put32(curves, 1048576);
        curves.resize(curves.size() + 2 * 1048576, 0);
    }
    const Bytes tag = mab("mAB ", 3, 3, 32, 0, 0, curves);
    ProfileSpec s;
    for (const char* sig : {"A2B0", "A2B1", "A2B2", "B2A0", "B2A1", "B2A2"})
        s.tags.push_back({sig, tag});
    Bytes b = build_profile(s);
    // Point every table entry at the first copy so the profile stays small in memory.
    for (int i = 1; i < 6; ++i) {
        for (int k = 0; k < 8; ++k)
            b[132 + 12 * i + 4 + k] = b[132 + 4 + k];
    }
    b.resize(132 + 12 * 6 + tag.size());
    test::set32(b, 0, static_cast<std::uint32_t>(b.size()));
    EXPECT_EQ(message_of(b), "invalid ICC profile: the profile's curves hold too many samples");
    // The next parse on this thread starts with the full budget again.
    ProfileSpec one;
    one.space = "GRAY";
    Bytes big;
    put_sig(big, "curv");
    put32(big, 0);
    put32(big, 1048576);
    big.resize(big.size() + 2 * 1048576, 0);
    one.tags = {{"kTRC", big}};
    EXPECT_EQ(message_of(build_profile(one)), "ok");
}

TEST(ProfileParser, LenientFieldsAndHeader) {
    Bytes empty(132, 0);
    std::memcpy(&empty[36], "acsp", 4);
    auto e = parse_icc_profile(empty);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->white_point, (Xyz{0.9642, 1.0, 0.8249}));
    EXPECT_TRUE(e->description.empty());

    // A declared size of 200 inside 300 bytes: a wtpt ending at 250 is beyond it, while a tag
    // the parser does not read may lie anywhere.
    ProfileSpec s;
    s.tags = {{"zzzz", Bytes(40, 0)}, {"wtpt", test::xyz_tag(1, 1, 1)}};
    Bytes b = build_profile(s);
    b.resize(300, 0);
    test::set32(b, 0, 200);
    test::set32(b, 132 + 12 + 4, 230);
    const Bytes white = test::xyz_tag(1, 1, 1);
    std::copy(white.begin(), white.end(), b.begin() + 230);
    EXPECT_EQ(message_of(b), "ICC profile is truncated");
    test::set32(b, 0, 100);  // too small: the whole input counts
    EXPECT_EQ(message_of(b), "ok");

    ProfileSpec two;
    two.tags = {{"wtpt", test::xyz_tag(0.5, 1, 0.5)},
                {"wtpt", test::xyz_tag(0.9, 1, 0.9)},
                {"bkpt", Bytes{'s', 'f', '3', '2', 0, 0, 0, 0}},
                {"rXYZ", test::xyz_tag(1, 0, 0)},
                {"gXYZ", test::xyz_tag(0, 1, 0)},
                {"rTRC", test::curv_tag({})},
                {"gTRC", test::curv_tag({})}};
    Bytes desc_bad = test::text_desc("abc");
    test::set32(desc_bad, 8, 1000);
    two.tags.push_back({"desc", desc_bad});
    two.intent = 65538;
    auto p = parse_icc_profile(build_profile(two));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->white_point[0], 0.5);
    EXPECT_FALSE(p->black_point);
    EXPECT_FALSE(p->colorant_matrix);
    EXPECT_FALSE(p->rgb_trc);
    EXPECT_TRUE(p->description.empty());
    EXPECT_EQ(p->rendering_intent, RenderingIntent::Saturation);
    two.intent = 4;
    EXPECT_EQ(parse_icc_profile(build_profile(two))->rendering_intent, RenderingIntent::Perceptual);
}

Bytes mluc(const std::vector<std::pair<std::string, std::u16string>>& recs) {
    Bytes b;
    put_sig(b, "mluc");
    put32(b, 0);
    put32(b, static_cast<std::uint32_t>(recs.size()));
    put32(b, 12);
    std::uint32_t off = 16 + 12 * static_cast<std::uint32_t>(recs.size());
    for (const auto& [lang, text] : recs) {
        b.push_back(lang[0]);
        b.push_back(lang[1]);
        b.push_back('X');
        b.push_back('X');
        put32(b, static_cast<std::uint32_t>(text.size() * 2));
        put32(b, off);
        off += static_cast<std::uint32_t>(text.size() * 2);
    }
    for (const auto& r : recs) {
        for (char16_t ch : r.second)
            put16(b, ch);
    }
    return b;
}

TEST(ProfileParser, TextTags) {
    struct Case {
        Bytes tag;
        std::string want;
    };
    const Case cases[] = {
        {mluc({{"de", u"Farbe"}, {"en", u"Colour"}}), "Colour"},
        {mluc({{"fr", u"Couleur"}, {"de", u"Farbe"}}), "Couleur"},
        {mluc({{"en", u" padded \u00e9\xd800 "}}), "padded \u00e9\ufffd"},
        {test::text_desc("  plain\xff text "), "plain\ufffd text"},
    };
    for (const Case& c : cases) {
        ProfileSpec s;
        s.tags = {{"desc", c.tag}};
        auto p = parse_icc_profile(build_profile(s));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->description, c.want);
    }
}

TEST(ProfileParser, EnumerationsAndIntents) {
    const auto sig = [](const char* s) {
        return (std::uint32_t(std::uint8_t(s[0])) << 24) |
               (std::uint32_t(std::uint8_t(s[1])) << 16) |
               (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint8_t(s[3]);
    };
    const IccColorSpace c12 = IccColorSpace::from_signature(sig("CCLR"));
    EXPECT_EQ(c12.kind, ColorSpaceKind::Color);
    EXPECT_EQ(c12.channel_count(), 12u);
    EXPECT_EQ(c12.signature(), sig("CCLR"));
    EXPECT_EQ(c12.name(), "Color(12)");
    EXPECT_EQ(IccColorSpace::from_signature(sig("1CLR")).kind, ColorSpaceKind::Unknown);
    EXPECT_EQ(IccColorSpace::from_signature(sig("cCLR")).name(),
              "Unknown(" + std::to_string(sig("cCLR")) + ")");
    for (const char* t : {"relative colorimetric", "Relative-Colorimetric", "RELATIVE_colorimetric",
                          "relativecolorimetric", "colorimetric", "1"}) {
        EXPECT_EQ(parse_rendering_intent(t), RenderingIntent::RelativeColorimetric) << t;
    }
    EXPECT_EQ(parse_rendering_intent("2"), RenderingIntent::Saturation);
    EXPECT_EQ(parse_rendering_intent("Absolute Colorimetric"),
              RenderingIntent::AbsoluteColorimetric);
    for (const char* t : {"4", "rel", ""})
        EXPECT_FALSE(parse_rendering_intent(t)) << t;
    EXPECT_EQ(profile_class_name(ProfileClass::Unknown, 1234), "Unknown(1234)");
}

TEST(ProfileParser, GrayAsRgb) {
    ProfileSpec s;
    s.space = "GRAY";
    s.tags = {{"desc", test::text_desc("Gray")}, {"kTRC", test::curv_tag({0x233})}};
    auto gray = parse_icc_profile(build_profile(s));
    ASSERT_TRUE(gray);
    auto rgb = gray->as_rgb();
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->description, "Gray (as RGB)");
    EXPECT_EQ(rgb->color_space.kind, ColorSpaceKind::Rgb);
    EXPECT_FALSE(rgb->icc);
    s.pcs = "Lab ";
    EXPECT_FALSE(parse_icc_profile(build_profile(s))->as_rgb());
}

}  // namespace
}  // namespace velmora::cms

namespace velmora::cms {
namespace {

// Deterministic byte mutations of real profiles: every parse ends in a profile or an error, and
// every profile that parses builds (or refuses) a transform and evaluates pixels without harm.
TEST(ProfileParser, MutatedProfilesNeverCrash) {
    const IccProfile& srgb = *builtin_profile(BuiltinProfile::Srgb);
    std::uint32_t x = 12345;
    auto next = [&] {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        return x;
    };
    for (const char* name : {"v4_lut_output.icc", "lut8_link.icc", "v4_abst.icc"}) {
        const Bytes good = read_file(std::string(VELMORA_TEST_DIR "/fixtures/") + name);
        ASSERT_FALSE(good.empty());
        for (int round = 0; round < 200; ++round) {
            Bytes b = good;
            const int flips = 1 + static_cast<int>(next() % 4);
            for (int f = 0; f < flips; ++f) {
                // Half the flips hit the header and tag table, where offsets and counts live.
                const std::size_t span =
                    next() % 2 ? std::min<std::size_t>(b.size(), 200) : b.size();
                b[next() % span] = static_cast<std::uint8_t>(next());
            }
            auto p = parse_icc_profile(b);
            if (!p)
                continue;
            for (auto intent : {round % 4 ? RenderingIntent::Perceptual
                                          : RenderingIntent::AbsoluteColorimetric}) {
                auto t = ColorTransform::create(*p, srgb, {intent, true, true});
                if (!t)
                    continue;
                std::vector<float> px(16 * 4, 0.5f), out(16 * 4);
                t->apply_strided(px, std::max<std::size_t>(t->in_channels(), 1), out, 4, false);
                std::vector<std::uint8_t> b8(16 * 4, 200), o8(16 * 4);
                t->apply_u8_strided(b8, std::max<std::size_t>(t->in_channels(), 1), o8, 4, false);
            }
        }
    }
}

}  // namespace
}  // namespace velmora::cms
