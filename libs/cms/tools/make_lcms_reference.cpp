// Writes the LittleCMS reference conversions that the transform tests compare against, so the
// tests need no LittleCMS. Each case converts a regular grid (17^3 for RGB, 9^4 for CMYK input)
// between two profiles, relative colorimetric or perceptual, without black-point compensation.
// 8-bit outputs are stored as bytes, float outputs quantised to 16 bits, all as hex.
//
//   make_lcms_reference libs/cms/tests/fixtures/lcms
#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "velmora/cms/builtin.hpp"

namespace {

using velmora::cms::BuiltinProfile;

struct Case {
    const char* name;
    std::string src, dst;  // built-in id, or a file path
    int intent;
    bool is_float;
};

std::vector<std::uint8_t> profile_bytes(const std::string& what) {
    const auto id = velmora::cms::parse_builtin_profile_id(what);
    if (id != BuiltinProfile::None)
        return *velmora::cms::builtin_profile(id)->icc;
    std::ifstream f(what, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

int channels(cmsHPROFILE p) {
    return cmsChannelsOf(cmsGetColorSpace(p));
}

cmsUInt32Number format(int ch, bool f) {
    if (ch == 4)
        return f ? TYPE_CMYK_FLT : TYPE_CMYK_8;
    return f ? TYPE_RGB_FLT : TYPE_RGB_8;
}

bool write_case(const Case& c, const std::string& dir) {
    const auto sb = profile_bytes(c.src), db = profile_bytes(c.dst);
    cmsHPROFILE s = cmsOpenProfileFromMem(sb.data(), static_cast<cmsUInt32Number>(sb.size()));
    cmsHPROFILE d = cmsOpenProfileFromMem(db.data(), static_cast<cmsUInt32Number>(db.size()));
    if (!s || !d)
        return false;
    const int in = channels(s), out = channels(d);
    cmsHTRANSFORM t = cmsCreateTransform(s, format(in, c.is_float), d, format(out, c.is_float),
                                         static_cast<cmsUInt32Number>(c.intent), 0);
    if (!t)
        return false;
    // 17^3 for RGB input (13^3 for float CMYK output, to keep the file small), 9^4 for CMYK.
    const int g = in == 4 ? 9 : (c.is_float && out == 4 ? 13 : 17);
    const int nodes = in == 4 ? g * g * g * g : g * g * g;
    std::FILE* f = std::fopen((dir + "/" + c.name + ".hex").c_str(), "w");
    std::fprintf(f, "%s %s %d %d %d %d %s\n", c.src.c_str(), c.dst.c_str(), c.intent, in, out, g,
                 c.is_float ? "f32" : "u8");
    for (int n = 0; n < nodes; ++n) {
        int rest = n;
        int idx[4] = {};
        for (int i = in - 1; i >= 0; --i)
            idx[i] = rest % g, rest /= g;
        if (c.is_float) {
            float x[4], y[4];
            const float scale = in == 4 ? 100.0f : 1.0f;  // LittleCMS float CMYK is 0..100
            for (int i = 0; i < in; ++i)
                x[i] = scale * idx[i] / float(g - 1);
            cmsDoTransform(t, x, y, 1);
            for (int o = 0; o < out; ++o) {
                const double v = y[o] / (out == 4 ? 100.0 : 1.0);
                const double q = std::floor(std::fmin(std::fmax(v, 0.0), 1.0) * 65535.0 + 0.5);
                std::fprintf(f, "%04x", static_cast<unsigned>(q));
            }
        } else {
            std::uint8_t x[4], y[4];
            for (int i = 0; i < in; ++i)
                x[i] = static_cast<std::uint8_t>(std::lround(idx[i] * 255.0 / (g - 1)));
            cmsDoTransform(t, x, y, 1);
            for (int o = 0; o < out; ++o)
                std::fprintf(f, "%02x", y[o]);
        }
        std::fprintf(f, (n + 1) % g == 0 ? "\n" : "");
    }
    std::fprintf(f, "\n");
    std::fclose(f);
    cmsDeleteTransform(t);
    cmsCloseProfile(s);
    cmsCloseProfile(d);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string adobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
    const std::string srgb_v2 = "/usr/share/color/icc/sRGB.icc";
    const Case cases[] = {
        {"srgb_prophoto_rel_u8", "srgb", "prophoto-compat", 1, false},
        {"srgb_coated_rel_u8", "srgb", "coated-cmyk", 1, false},
        {"srgb_coated_perc_u8", "srgb", "coated-cmyk", 0, false},
        {"coated_srgb_rel_u8", "coated-cmyk", "srgb", 1, false},
        {"adobe_srgbv2_rel_u8", adobe, srgb_v2, 1, false},
        {"srgb_prophoto_rel_f32", "srgb", "prophoto-compat", 1, true},
        {"srgb_coated_rel_f32", "srgb", "coated-cmyk", 1, true},
    };
    for (const Case& c : cases) {
        if (!write_case(c, argv[1])) {
            std::fprintf(stderr, "failed: %s\n", c.name);
            return 1;
        }
    }
    return 0;
}
