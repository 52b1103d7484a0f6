// Our transforms against LittleCMS reference conversions kept in tests/fixtures/lcms (made by
// tools/make_lcms_reference.cpp): the CIE 1976 difference of the two results, both read
// through the destination profile into Lab, stays small over the whole grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "velmora/cms/builtin.hpp"
#include "velmora/cms/transform.hpp"

namespace velmora::cms {
namespace {

struct Reference {
    std::string src, dst;
    int intent = 0, in = 0, out = 0, grid = 0;
    bool is_float = false;
    std::vector<std::uint16_t> values;  // bytes, or 16-bit quantised floats
};

Reference load(const std::string& name) {
    std::ifstream f(std::string(VELMORA_TEST_DIR "/fixtures/lcms/") + name + ".hex");
    Reference r;
    std::string type;
    f >> r.src >> r.dst >> r.intent >> r.in >> r.out >> r.grid >> type;
    r.is_float = type == "f32";
    const int digits = r.is_float ? 4 : 2;
    std::string line, all;
    while (f >> line)
        all += line;
    for (std::size_t i = 0; i + digits <= all.size(); i += digits) {
        r.values.push_back(
            static_cast<std::uint16_t>(std::stoul(all.substr(i, digits), nullptr, 16)));
    }
    return r;
}

IccProfile open(const std::string& what) {
    const auto id = parse_builtin_profile_id(what);
    if (id != BuiltinProfile::None)
        return *builtin_profile(id);
    std::ifstream f(what, std::ios::binary);
    std::vector<std::uint8_t> b(std::istreambuf_iterator<char>(f), {});
    auto p = parse_icc_profile(b);
    EXPECT_TRUE(p) << what;
    return p ? *p : IccProfile{};
}

struct Stats {
    double p99 = 0, max = 0;
    int max_code = 0;           // 8-bit cases: largest difference of one sample
    std::size_t differing = 0;  // 8-bit cases: samples that differ
    std::size_t samples = 0;
};

Stats compare(const std::string& name) {
    const Reference r = load(name);
    const IccProfile src = open(r.src), dst = open(r.dst);
    const auto intent = static_cast<RenderingIntent>(r.intent);
    // LittleCMS always compensates the black point when rendering perceptually to a version 4
    // profile; the reference was made that way, so ours compensates too in that case.
    const bool bpc = intent == RenderingIntent::Perceptual && dst.version_major >= 4;
    auto ours = ColorTransform::create(src, dst, {intent, bpc, true});
    Stats st;
    auto to_lab = ColorTransform::create(dst, *builtin_profile(BuiltinProfile::LabD50),
                                         {RenderingIntent::RelativeColorimetric, false, true});
    EXPECT_TRUE(ours && to_lab);
    std::size_t nodes = 1;
    for (int i = 0; i < r.in; ++i)
        nodes *= r.grid;
    EXPECT_EQ(r.values.size(), nodes * r.out) << name;
    std::vector<double> de;
    for (std::size_t n = 0; n < nodes; ++n) {
        std::size_t rest = n;
        float x[4] = {};
        std::uint8_t xb[4] = {};
        for (int i = r.in - 1; i >= 0; --i) {
            const std::size_t k = rest % r.grid;
            rest /= r.grid;
            x[i] = static_cast<float>(k) / static_cast<float>(r.grid - 1);
            xb[i] = static_cast<std::uint8_t>(std::lround(k * 255.0 / (r.grid - 1)));
        }
        float mine[4] = {}, theirs[4] = {};
        if (r.is_float) {
            ours->apply_strided({x, std::size_t(r.in)}, r.in, {mine, std::size_t(r.out)}, r.out,
                                false);
            for (int o = 0; o < r.out; ++o)
                theirs[o] = r.values[n * r.out + o] / 65535.0f;
        } else {
            std::uint8_t yb[4];
            ours->apply_u8_strided({xb, std::size_t(r.in)}, r.in, {yb, std::size_t(r.out)}, r.out,
                                   false);
            for (int o = 0; o < r.out; ++o) {
                const int d = std::abs(int(yb[o]) - int(r.values[n * r.out + o]));
                st.max_code = std::max(st.max_code, d);
                st.differing += d != 0;
                mine[o] = yb[o] / 255.0f;
                theirs[o] = r.values[n * r.out + o] / 255.0f;
            }
        }
        float la[3], lb[3];
        to_lab->pipeline().eval(mine, la);
        to_lab->pipeline().eval(theirs, lb);
        de.push_back(
            std::hypot(100.0 * (la[0] - lb[0]), 255.0 * (la[1] - lb[1]), 255.0 * (la[2] - lb[2])));
    }
    std::sort(de.begin(), de.end());
    st.p99 = de[static_cast<std::size_t>(0.99 * (de.size() - 1))];
    st.max = de.back();
    st.samples = nodes * r.out;
    return st;
}

void report(const char* name, const Stats& s) {
    std::printf("%s: dE76 p99 %.3f max %.3f, %zu of %zu samples differ (at most %d)\n", name, s.p99,
                s.max, s.differing, s.samples, s.max_code);
}

TEST(LittleCmsReference, MatrixShaperAndLutSourcesAgree) {
    for (const char* name : {"coated_srgb_rel_u8", "adobe_srgbv2_rel_u8"}) {
        const Stats s = compare(name);
        report(name, s);
        EXPECT_LE(s.p99, 0.8) << name;
        EXPECT_LE(s.max, 2.0) << name;
    }
    const Stats f = compare("srgb_prophoto_rel_f32");
    report("srgb_prophoto_rel_f32", f);
    EXPECT_LE(f.p99, 0.05);
    EXPECT_LE(f.max, 0.1);
    // In 8-bit ProPhoto one code step of a saturated colour is worth up to about 2.2 dE76, so
    // the two 8-bit paths are held to rounding: never more than one code apart, rarely apart.
    const Stats u = compare("srgb_prophoto_rel_u8");
    report("srgb_prophoto_rel_u8", u);
    EXPECT_LE(u.max_code, 1);
    EXPECT_LE(u.differing, u.samples / 100);
}

// LittleCMS interpolates the Lab-indexed tables of an output profile trilinearly; ours are
// tetrahedral. On the 21-point reverse tables of the coated profile that alone gives about
// 1.4 dE76 at p99 (with trilinear evaluation the two agree to 0.003 dE76 in float), so these
// cases have their own bound.
TEST(LittleCmsReference, LabIndexedOutputTablesAgreeUpToInterpolation) {
    for (const char* name : {"srgb_coated_rel_u8", "srgb_coated_perc_u8", "srgb_coated_rel_f32"}) {
        const Stats s = compare(name);
        report(name, s);
        EXPECT_LE(s.p99, 1.8) << name;
        EXPECT_LE(s.max, 3.0) << name;
    }
}

}  // namespace
}  // namespace velmora::cms
