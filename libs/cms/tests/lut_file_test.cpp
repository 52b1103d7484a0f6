// LUT files: the .cube reader's keywords, comments and every message; the writer's exact text and
// round trip; identity tables and presets; the .look and .3dl readers, text decoding and format
// detection; hostile input.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "velmora/cms/lut_file.hpp"

namespace velmora::cms {
namespace {

std::string cube_of(std::uint64_t size, std::size_t lines, const std::string& head = "") {
    std::string s = head + "LUT_3D_SIZE " + std::to_string(size) + "\n";
    for (std::size_t i = 0; i < lines; ++i)
        s += "0.5 0.25 1\n";
    return s;
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(CubeReader, MinimalTableHasDefaults) {
    const auto lut = read_cube_lut(cube_of(2, 8));
    ASSERT_TRUE(lut) << lut.error();
    EXPECT_EQ(lut->size, 2u);
    EXPECT_EQ(lut->title, "");
    EXPECT_EQ(lut->data.size(), 24u);
    EXPECT_EQ(lut->domain_min, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(lut->domain_max, (std::array<float, 3>{1, 1, 1}));
    EXPECT_FLOAT_EQ(lut->data[1], 0.25f);
}

TEST(CubeReader, EveryMessageOnCraftedFiles) {
    struct Case {
        std::string name, text, message;
    };
    const std::vector<Case> cases{
        {"seven lines", cube_of(2, 7), "expected 8 entries, found 7"},
        {"size 130", cube_of(130, 0), "unsupported LUT size 130"},
        {"size 1", cube_of(1, 1), "unsupported LUT size 1"},
        {"decimal size", "LUT_3D_SIZE 33.0\n", "bad LUT_3D_SIZE"},
        {"missing size", "LUT_3D_SIZE\n", "bad LUT_3D_SIZE"},
        {"bad 1D size", "LUT_1D_SIZE x\n", "bad LUT_1D_SIZE"},
        {"no size, bad domain too", "DOMAIN_MIN 1 1 1\n0 0 0\n", "no LUT_3D_SIZE in .cube file"},
        {"1D size 1 alone", "LUT_1D_SIZE 1\n0 0 0\n", "no LUT_3D_SIZE in .cube file"},
        {"four domain numbers", "DOMAIN_MIN 0 0 0 0\n", "bad line `DOMAIN_MIN 0 0 0 0`"},
        {"two numbers", "LUT_3D_SIZE 2\n0.5 0.5 # two\n", "bad data line `0.5 0.5`"},
        {"minus letter", "LUT_3D_SIZE 2\n-x 0 0\n", "bad number in `-x 0 0`"},
        {"domain order", cube_of(2, 8, "DOMAIN_MIN 1 0 0\n"),
         "DOMAIN_MIN [1.0, 0.0, 0.0] must lie below DOMAIN_MAX [1.0, 1.0, 1.0]"},
        {"domain forms", cube_of(2, 8, "DOMAIN_MIN 0.00001 nan 0.5\nDOMAIN_MAX 1e16 2 -inf\n"),
         "DOMAIN_MIN [1e-5, NaN, 0.5] must lie below DOMAIN_MAX [1e16, 2.0, -inf]"},
        {"infinite value", cube_of(2, 7) + "+inf 0 0\n", "non-finite LUT value"},
        {"inf is no data line", cube_of(2, 7) + "inf 0 0\n", "expected 8 entries, found 7"},
        {"1D wrong count", "LUT_1D_SIZE 3\n0 0 0\n1 1 1\n", "no LUT_3D_SIZE in .cube file"},
        {"1D overflowing size", "LUT_1D_SIZE 18446744073709551615\n",
         "unsupported 1D LUT size 18446744073709551615"},
        {"size too big for 64 bits", "LUT_3D_SIZE 18446744073709551616\n", "bad LUT_3D_SIZE"},
    };
    for (const auto& c : cases) {
        const auto r = read_cube_lut(c.text);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.message) << c.name;
    }
}

TEST(CubeReader, TitlesCommentsAndKeywords) {
    struct Case {
        std::string head, title;
    };
    const std::vector<Case> cases{
        {"TITLE \"a # b\" # comment\n", "a # b"},
        {"TITLE plain # comment\n", "plain"},
        {"TITLE \"first\"\nTITLE \"\"second\"\"\n", "second"},
        {"  TITLE   spaced  \n", "spaced"},
        {"\xC2\xA0TITLE\xE3\x80\x80wide\xE2\x80\xA8\n", "wide"},
    };
    for (const auto& c : cases) {
        const auto r = read_cube_lut(cube_of(2, 8, c.head + "UNKNOWN_KEY 1 2 3\n# note\n\n"));
        ASSERT_TRUE(r) << c.head << ": " << r.error();
        EXPECT_EQ(r->title, c.title) << c.head;
    }
}

TEST(CubeReader, DomainsAndInputRanges) {
    auto r = read_cube_lut(cube_of(2, 8, "DOMAIN_MIN 0 0 0 word\nDOMAIN_MAX 2 3 4\n"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->domain_max, (std::array<float, 3>{2, 3, 4}));
    r = read_cube_lut(cube_of(2, 8, "LUT_3D_INPUT_RANGE 0 2\n"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->domain_max, (std::array<float, 3>{2, 2, 2}));
    r = read_cube_lut(cube_of(2, 8, "LUT_3D_INPUT_RANGE 0 2 3\n"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->domain_max, (std::array<float, 3>{1, 1, 1}));
}

TEST(CubeReader, FloatSyntax) {
    // Data tokens after the first are skipped when they do not read as floats.
    const std::vector<std::pair<std::string, bool>> cases{
        {".5 5. +1e-2", true}, {"1 0x10 2 3", true},   {"1 2 1e", false},
        {"1 2 --3", false},    {"1 INFINITY 2", true}, {"1 2 3 4", false}};
    for (const auto& [line, ok] : cases) {
        std::string text = "LUT_3D_SIZE 2\n";
        for (int i = 0; i < 8; ++i)
            text += (i == 0 ? line : "0 0 0") + "\n";
        const auto r = read_cube_lut(text);
        if (ok)
            EXPECT_TRUE(r || r.error() == "non-finite LUT value") << line;
        else
            EXPECT_FALSE(r) << line;
    }
}

TEST(CubeReader, OneDimensionalTableBecomes33Points) {
    const auto r = read_cube_lut("LUT_1D_SIZE 2\n0 0 0\n1 1 1\n");
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size, 33u);
    ASSERT_EQ(r->data.size(), 107811u);
    for (std::size_t node : {0u, 1u, 33u * 5 + 7, 33u * 33 * 32 + 33 * 32 + 32}) {
        const std::size_t i = node % 33, j = node / 33 % 33, k = node / 1089;
        EXPECT_FLOAT_EQ(r->data[3 * node], i / 32.0f);
        EXPECT_FLOAT_EQ(r->data[3 * node + 1], j / 32.0f);
        EXPECT_FLOAT_EQ(r->data[3 * node + 2], k / 32.0f);
    }
}

TEST(CubeWriter, ExactTextAndQuotes) {
    CubeLut lut = identity_cube_lut(2);
    lut.title = "My \"best\" look";
    const std::string text = write_cube_lut(lut);
    EXPECT_EQ(text,
              "TITLE \"My 'best' look\"\nLUT_3D_SIZE 2\n"
              "0.000000 0.000000 0.000000\n1.000000 0.000000 0.000000\n"
              "0.000000 1.000000 0.000000\n1.000000 1.000000 0.000000\n"
              "0.000000 0.000000 1.000000\n1.000000 0.000000 1.000000\n"
              "0.000000 1.000000 1.000000\n1.000000 1.000000 1.000000\n");
    lut.title.clear();
    lut.domain_min = {0.0f, -0.5f, 0.0f};
    lut.domain_max = {1.0f, 2.0f, 1.5f};
    const std::string custom = write_cube_lut(lut);
    EXPECT_EQ(custom.substr(0, 61),
              "LUT_3D_SIZE 2\nDOMAIN_MIN 0 -0.5 0\nDOMAIN_MAX 1 2 1.5\n0.000000");
}

TEST(CubeWriter, SixDecimalsReadBackEqual) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> micro(0, 1000000);
    CubeLut lut;
    lut.title = "round";
    lut.size = 5;
    for (int i = 0; i < 3 * 125; ++i)
        lut.data.push_back(std::stof(std::to_string(micro(rng) / 1000000.0).substr(0, 8)));
    lut.domain_min = {0.0f, 0.25f, 0.0f};
    lut.domain_max = {1.0f, 1.0f, 4.0f};
    const std::string text = write_cube_lut(lut);
    const auto back = read_cube_lut(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, lut);
    EXPECT_EQ(write_cube_lut(*back), text);
    EXPECT_NE(text.find("\n0."), std::string::npos);
    // 2^-7 lies exactly between two six-decimal values: half to even.
    lut.data[0] = 0.0078125f;
    EXPECT_NE(write_cube_lut(lut).find("\n0.007812 "), std::string::npos);
}

TEST(LutPresets, LooksAndTables) {
    const auto look = [](const char* k, float v) { return *lut_preset_look(k, v, v, v); };
    const auto near3 = [](std::array<float, 3> a, std::array<float, 3> b) {
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(a[i], b[i], 1e-6f);
    };
    near3(look("warm", 0), {0.08f, 0.02f, 0});
    near3(look("cool", 0), {0, 0.01f, 0.1f});
    near3(look("fadedFilm", 0), {0.1f, 0.0968f, 0.0904f});
    near3(look("crossProcess", 0), {0, -0.03f, 0.15f});
    near3(look("crossProcess", 1), {1.05f, 1.07f, 0.85f});
    near3(look("monoContrast", 1), {1, 1, 1});
    near3(look("bleachBypass", 1), {1, 1, 1});
    near3(look("dayForNight", 1), {0.35f, 0.5f, 0.8f});
    for (const auto key : {"tealOrange", "bleachBypass", "dayForNight", "monoContrast"})
        near3(look(key, 0), {0, 0, 0});
    EXPECT_FALSE(builtin_lut_preset("Warm"));
    ASSERT_EQ(builtin_lut_preset_keys().size(), 8u);
    for (const auto key : builtin_lut_preset_keys()) {
        const auto lut = builtin_lut_preset(key);
        ASSERT_TRUE(lut) << key;
        EXPECT_EQ(lut->size, 33u);
        EXPECT_TRUE(finish_cube_lut(*lut)) << key;
    }
    const auto cross = *builtin_lut_preset("crossProcess");
    EXPECT_EQ(cross.title, "Cross Process");
    EXPECT_EQ(cross.data[1], 0.0f);
    EXPECT_FLOAT_EQ(cross.data[2], 0.15f);
}

TEST(LutIdentity, NodeOrder) {
    const auto lut = identity_cube_lut(2);
    EXPECT_EQ(lut.title, "Identity");
    EXPECT_EQ(lut.data, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0,
                                            0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1}));
    EXPECT_FLOAT_EQ(identity_cube_lut(5).data[3], 0.25f);
}

std::string look_file(const std::string& size, const std::string& data,
                      const std::string& extra = "") {
    return "<?xml version=\"1.0\"?>\n<look>" + extra + "<title>\"Film\"</title><size> " + size +
           " </size>\n<data>\n" + data + "\n</data></look>\n";
}

std::string look_hex(std::size_t floats, const char* word = "0000803f") {
    std::string s;
    for (std::size_t i = 0; i < floats; ++i)
        s += word + std::string(i % 4 == 3 ? "\n" : " ");
    return s;
}

TEST(LookReader, ValuesMessagesAndQuadruples) {
    auto r = read_look_lut(look_file("2", look_hex(24)));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->title, "Film");
    EXPECT_EQ(r->data, std::vector<float>(24, 1.0f));
    r = read_look_lut(look_file("2", look_hex(32)));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->data.size(), 24u);
    struct Case {
        std::string text, message;
    };
    const std::vector<Case> cases{
        {look_file("two", look_hex(24)), "no <size> in .look"},
        {look_file("130", look_hex(24)), "unsupported LUT size 130"},
        {look_file("2", look_hex(24) + "g0"), "invalid hexadecimal <data> in .look"},
        {look_file("2", look_hex(24) + "00"), "incomplete float in .look <data>"},
        {look_file("2", look_hex(23)), "expected 8 entries, found 7"},
        {"<look><size>2</size></look>", "no <data> in .look"},
        {"<!-- open <size>2</size><data></data>", "no <size> in .look"},
        {look_file("2", look_hex(24, "0000807f")), "non-finite LUT value"},
    };
    for (const auto& c : cases) {
        const auto e = read_look_lut(c.text);
        ASSERT_FALSE(e) << c.message;
        EXPECT_EQ(e.error(), c.message);
    }
    // A closed comment hides an element; the next one counts.
    r = read_look_lut(look_file("2", look_hex(24), "<!-- <size>3</size> -->"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->size, 2u);
}

std::string three_dl(int side, int scale_max, bool header) {
    std::string s = header ? "Mesh 4 10\n0 64 128 192\n" : "";
    const int rows = side * side * side;
    for (int i = 0; i < rows; ++i) {
        const int r = i / (side * side), g = i / side % side, b = i % side;
        s += std::to_string(r * scale_max / (side - 1)) + " " +
             std::to_string(g * scale_max / (side - 1)) + " " +
             std::to_string(b * scale_max / (side - 1)) + " # row\n";
    }
    return s;
}

TEST(ThreeDlReader, ScaleOrderAndMessages) {
    // Header rows of other counts are ignored; the cube's values reach 1023.
    auto with = read_3dl_lut(three_dl(17, 1023, true));
    auto without = read_3dl_lut(three_dl(17, 1023, false));
    ASSERT_TRUE(with) << with.error();
    ASSERT_TRUE(without) << without.error();
    EXPECT_FLOAT_EQ(with->data[3 * 16], 1.0f);  // node (16, 0, 0): red varies fastest
    EXPECT_FLOAT_EQ(without->data[3 * 16], static_cast<float>(1023.0 / 4095.0));
    EXPECT_FLOAT_EQ(with->data[3 * (17 * 17 * 16) + 2], 1.0f);
    auto unit = read_3dl_lut(three_dl(2, 1, false));
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->data, identity_cube_lut(2).data);
    const auto bad = read_3dl_lut(three_dl(17, 1023, false) + "1 2 3\n");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "4914 rows is not a cube");
    EXPECT_EQ(read_3dl_lut("0 0 0\n").error(), "1 rows is not a cube");
    EXPECT_EQ(read_3dl_lut("").error(), "0 rows is not a cube");
}

TEST(LutLoading, DecodingAndDetection) {
    const std::string cube = cube_of(2, 8, "TITLE \"u\"\n");
    std::vector<std::uint8_t> be{0xFE, 0xFF}, le{0xFF, 0xFE}, bare;
    for (const char c : cube) {
        be.insert(be.end(), {0, static_cast<std::uint8_t>(c)});
        le.insert(le.end(), {static_cast<std::uint8_t>(c), 0});
        bare.insert(bare.end(), {static_cast<std::uint8_t>(c), 0});
    }
    const auto plain = *load_lut_file("a.cube", bytes_of(cube));
    EXPECT_EQ(*load_lut_file("a.cube", be), plain);
    EXPECT_EQ(*load_lut_file("a.cube", le), plain);
    EXPECT_FALSE(load_lut_file("a.cube", bare));
    EXPECT_EQ(decode_lut_text(std::vector<std::uint8_t>{'a', 0xFF, 0xE2, 0x82, 'b'}),
              "a\xEF\xBF\xBD\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(decode_lut_text(std::vector<std::uint8_t>{0xFF, 0xFE, 0x00, 0xD8, 'x', 0, 7}),
              "\xEF\xBF\xBDx");
    const std::string look = "  \n" + look_file("2", look_hex(24));
    EXPECT_EQ(lut_format_from_extension("A.CUBE", bytes_of(look)), LutFormat::Look);
    EXPECT_EQ(lut_format_from_extension("B.3DL", bytes_of(look)), LutFormat::ThreeDl);
    EXPECT_EQ(lut_format_from_extension("c.Look", bytes_of(cube)), LutFormat::Look);
    EXPECT_EQ(lut_format_from_extension("d", bytes_of(cube)), LutFormat::Cube);
    EXPECT_TRUE(load_lut_file("A.CUBE", bytes_of(look)));
}

TEST(LutLoading, HostileInputNeverCrashes) {
    const std::string good = write_cube_lut(identity_cube_lut(6));
    const std::string look = look_file("3", look_hex(81));
    const std::string dl = three_dl(5, 4095, true);
    std::mt19937 rng(11);
    for (const auto* base : {&good, &look, &dl}) {
        for (int round = 0; round < 60; ++round) {
            std::string s = base->substr(0, rng() % (base->size() + 1));  // truncated
            for (int k = 0; k < 4; ++k)
                if (!s.empty())
                    s[rng() % s.size()] = static_cast<char>(rng());
            for (const char* name : {"x.cube", "x.look", "x.3dl"}) {
                const auto r = load_lut_file(name, bytes_of(s));
                if (r) {
                    EXPECT_GE(r->size, 2u);
                    EXPECT_EQ(r->data.size(), 3 * r->size * r->size * r->size);
                }
            }
        }
    }
    // Claimed sizes far beyond the data are refused before anything is reserved.
    EXPECT_EQ(read_cube_lut("LUT_3D_SIZE 4000000000\n").error(), "unsupported LUT size 4000000000");
    EXPECT_EQ(read_look_lut("<size>99999999999</size><data></data>").error(),
              "unsupported LUT size 99999999999");
    EXPECT_FALSE(read_cube_lut(std::string(200000, '\n') + std::string(100000, '#')));
}

}  // namespace
}  // namespace velmora::cms
