// LittleCMS reads the profiles our writer produces and finds the same colorants, curves,
// white point, description and look-up tables.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>

#include "velmora/cms/builtin.hpp"
#include "velmora/cms/icc_writer.hpp"

namespace velmora::cms {
namespace {

struct Handle {
    cmsHPROFILE h;
    ~Handle() {
        if (h)
            cmsCloseProfile(h);
    }
};

TEST(LittleCmsReadsOurProfiles, SameColorantsAndCurves) {
    for (std::size_t i = 0; i < kBuiltinProfileCount; ++i) {
        const IccProfile& p = *builtin_profile(static_cast<BuiltinProfile>(i));
        const auto bytes = write_icc_profile(p);
        EXPECT_EQ(write_icc_profile(p), bytes);  // writing twice gives identical bytes
        Handle h{cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()))};
        ASSERT_TRUE(h.h) << p.description;
        char desc[256] = {};
        cmsGetProfileInfoASCII(h.h, cmsInfoDescription, "en", "US", desc, sizeof desc);
        EXPECT_EQ(std::string(desc), p.description);
        auto* wtpt = static_cast<cmsCIEXYZ*>(cmsReadTag(h.h, cmsSigMediaWhitePointTag));
        ASSERT_TRUE(wtpt);
        EXPECT_NEAR(wtpt->X, p.white_point[0], 1e-4);
        if (p.colorant_matrix) {
            const cmsTagSignature sigs[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                             cmsSigBlueColorantTag};
            for (int c = 0; c < 3; ++c) {
                auto* xyz = static_cast<cmsCIEXYZ*>(cmsReadTag(h.h, sigs[c]));
                ASSERT_TRUE(xyz);
                EXPECT_NEAR(xyz->X, (*p.colorant_matrix)[c], 1.0 / 65536) << p.description;
                EXPECT_NEAR(xyz->Y, (*p.colorant_matrix)[3 + c], 1.0 / 65536);
                EXPECT_NEAR(xyz->Z, (*p.colorant_matrix)[6 + c], 1.0 / 65536);
            }
            auto* trc = static_cast<cmsToneCurve*>(cmsReadTag(h.h, cmsSigRedTRCTag));
            ASSERT_TRUE(trc);
            for (double x : {0.01, 0.2, 0.5, 0.9}) {
                EXPECT_NEAR(cmsEvalToneCurveFloat(trc, static_cast<float>(x)),
                            (*p.rgb_trc)[0].eval(x), 1e-4);
            }
        }
        if (p.gray_trc) {
            auto* trc = static_cast<cmsToneCurve*>(cmsReadTag(h.h, cmsSigGrayTRCTag));
            ASSERT_TRUE(trc);
            EXPECT_NEAR(cmsEvalToneCurveFloat(trc, 0.5f), p.gray_trc->eval(0.5), 1e-4);
        }
        for (int slot = 0; slot < 3; ++slot) {
            const cmsTagSignature a2b = static_cast<cmsTagSignature>(cmsSigAToB0Tag + slot);
            EXPECT_EQ(cmsIsTag(h.h, a2b) != 0, p.a_to_b[slot].has_value()) << p.description;
        }
    }
}

TEST(LittleCmsReadsOurProfiles, CoatedForwardTableEvaluatesTheSame) {
    const IccProfile& p = *builtin_profile(BuiltinProfile::CoatedCmyk);
    Handle h{cmsOpenProfileFromMem(p.icc->data(), static_cast<cmsUInt32Number>(p.icc->size()))};
    Handle lab{cmsCreateLab4Profile(nullptr)};
    cmsHTRANSFORM t = cmsCreateTransform(h.h, TYPE_CMYK_DBL, lab.h, TYPE_Lab_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    ASSERT_TRUE(t);
    auto ours = p.a_to_b_pipeline(RenderingIntent::RelativeColorimetric);
    ASSERT_TRUE(ours);
    const Pipeline pipe = Pipeline::make(ours->stages, 4);
    for (double c : {0.0, 0.3, 1.0}) {
        for (double k : {0.0, 0.55, 1.0}) {
            double in[4] = {c * 100, 20, 70, k * 100};
            cmsCIELab l;
            cmsDoTransform(t, in, &l, 1);
            const float fin[4] = {float(c), 0.2f, 0.7f, float(k)};
            float out[3];
            pipe.eval(fin, out);
            EXPECT_NEAR(out[0], l.L, 0.01);
            EXPECT_NEAR(out[1], l.a, 0.01);
            EXPECT_NEAR(out[2], l.b, 0.01);
        }
    }
    cmsDeleteTransform(t);
}

}  // namespace
}  // namespace velmora::cms
