// Makes tests/fixtures/v4_lut_output.icc with LittleCMS: a version 4 RGB output profile whose
// AToB0 and BToA0 are lutAtoB and lutBtoA tables (curves, a 5-point CLUT, curves).
//   gcc tools/make_v4_lut_fixture.c -llcms2 -o make_v4_lut_fixture && ./make_v4_lut_fixture OUT.icc
#include <lcms2.h>
static int sample(const cmsUInt16Number in[], cmsUInt16Number out[], void* c) {
    (void)c; out[0] = in[0]; out[1] = (cmsUInt16Number)(in[1] / 2 + 16384); out[2] = (cmsUInt16Number)(65535 - in[2]); return 1;
}
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    cmsHPROFILE p = cmsCreateProfilePlaceholder(NULL);
    cmsSetProfileVersion(p, 4.3);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, cmsSigRgbData);
    cmsSetPCS(p, cmsSigLabData);
    cmsToneCurve* g = cmsBuildGamma(NULL, 2.2);
    cmsToneCurve* c3[3] = {g, g, g};
    for (int dir = 0; dir < 2; ++dir) {
        cmsPipeline* lut = cmsPipelineAlloc(NULL, 3, 3);
        cmsStage* clut = cmsStageAllocCLut16bit(NULL, 5, 3, 3, NULL);
        cmsStageSampleCLut16bit(clut, sample, NULL, 0);
        if (dir == 0) {
            cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(NULL, 3, c3));
            cmsPipelineInsertStage(lut, cmsAT_END, clut);
            cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(NULL, 3, NULL));
            cmsWriteTag(p, cmsSigAToB0Tag, lut);
        } else {
            cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(NULL, 3, NULL));
            cmsPipelineInsertStage(lut, cmsAT_END, clut);
            cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(NULL, 3, c3));
            cmsWriteTag(p, cmsSigBToA0Tag, lut);
        }
        cmsPipelineFree(lut);
    }
    cmsMLU* mlu = cmsMLUalloc(NULL, 1);
    cmsMLUsetASCII(mlu, "en", "US", "lcms v4 LUT output profile");
    cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
    cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    return cmsSaveProfileToFile(p, argv[1]) ? 0 : 1;
}
