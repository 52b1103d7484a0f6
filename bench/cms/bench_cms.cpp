// 8-bit RGB transforms of an 8192x8192 image: ours on all cores (TBB pool) against LittleCMS
// on one thread, for the same profiles, sizes and pixels. Rates are pixels per second.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdint>
#include <vector>

#include "velmora/cms/builtin.hpp"
#include "velmora/cms/transform.hpp"

namespace {

using velmora::cms::BuiltinProfile;
using velmora::cms::ColorTransform;
using velmora::cms::IccProfile;

constexpr std::size_t kSide = 8192;
constexpr std::size_t kPixels = kSide * kSide;

// Deterministic pixels with both smooth and noisy regions, so no implementation's one-pixel
// cache flatters it.
const std::vector<std::uint8_t>& source() {
    static const std::vector<std::uint8_t> s = [] {
        std::vector<std::uint8_t> v(kPixels * 3);
        std::uint32_t x = 2463534242u;
        for (std::size_t i = 0; i < v.size(); ++i) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            const std::size_t px = i / 3;
            const std::uint32_t smooth = static_cast<std::uint32_t>((px % kSide) * 255 / kSide);
            v[i] = static_cast<std::uint8_t>((px / kSide) % 2 ? smooth : (x >> 24));
        }
        return v;
    }();
    return s;
}

const IccProfile& profile(BuiltinProfile id) {
    return *velmora::cms::builtin_profile(id);
}

void run_ours(benchmark::State& state, BuiltinProfile dst, std::size_t out) {
    const auto& src = source();
    std::vector<std::uint8_t> dst_px(kPixels * out);
    auto t =
        ColorTransform::create(profile(BuiltinProfile::Srgb), profile(dst),
                               {velmora::cms::RenderingIntent::RelativeColorimetric, true, true});
    for (auto _ : state) {
        t->apply_u8_strided(src, 3, dst_px, out, false);
        benchmark::DoNotOptimize(dst_px.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPixels));
}

void run_lcms(benchmark::State& state, BuiltinProfile dst, cmsUInt32Number out_format,
              std::size_t out) {
    const auto& src = source();
    std::vector<std::uint8_t> dst_px(kPixels * out);
    const auto& a = *profile(BuiltinProfile::Srgb).icc;
    const auto& b = *profile(dst).icc;
    cmsHPROFILE hs = cmsOpenProfileFromMem(a.data(), static_cast<cmsUInt32Number>(a.size()));
    cmsHPROFILE hd = cmsOpenProfileFromMem(b.data(), static_cast<cmsUInt32Number>(b.size()));
    cmsHTRANSFORM t =
        cmsCreateTransform(hs, TYPE_RGB_8, hd, out_format, INTENT_RELATIVE_COLORIMETRIC,
                           cmsFLAGS_BLACKPOINTCOMPENSATION);
    for (auto _ : state) {
        cmsDoTransform(t, src.data(), dst_px.data(), static_cast<cmsUInt32Number>(kPixels));
        benchmark::DoNotOptimize(dst_px.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPixels));
    cmsDeleteTransform(t);
    cmsCloseProfile(hs);
    cmsCloseProfile(hd);
}

// One thread of ours on the same pixels (the serial run of one call), for the per-core rate.
void run_ours_serial(benchmark::State& state, BuiltinProfile dst, std::size_t out) {
    const auto& src = source();
    constexpr std::size_t kRun = 1 << 20;
    std::vector<std::uint8_t> dst_px(kRun * out);
    auto t =
        ColorTransform::create(profile(BuiltinProfile::Srgb), profile(dst),
                               {velmora::cms::RenderingIntent::RelativeColorimetric, true, true});
    for (auto _ : state) {
        t->run_u8(src.data(), 3, dst_px.data(), out, kRun, 0);
        benchmark::DoNotOptimize(dst_px.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRun));
}

void BM_SrgbToCoatedCmyk8_1T(benchmark::State& s) {
    run_ours_serial(s, BuiltinProfile::CoatedCmyk, 4);
}
void BM_SrgbToProPhoto8_1T(benchmark::State& s) {
    run_ours_serial(s, BuiltinProfile::ProPhotoCompat, 3);
}
BENCHMARK(BM_SrgbToCoatedCmyk8_1T)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SrgbToProPhoto8_1T)->Unit(benchmark::kMillisecond);

void BM_SrgbToCoatedCmyk8_8192(benchmark::State& s) {
    run_ours(s, BuiltinProfile::CoatedCmyk, 4);
}
void BM_SrgbToProPhoto8_8192(benchmark::State& s) {
    run_ours(s, BuiltinProfile::ProPhotoCompat, 3);
}
void BM_LittleCms1T_SrgbToCoatedCmyk8_8192(benchmark::State& s) {
    run_lcms(s, BuiltinProfile::CoatedCmyk, TYPE_CMYK_8, 4);
}
void BM_LittleCms1T_SrgbToProPhoto8_8192(benchmark::State& s) {
    run_lcms(s, BuiltinProfile::ProPhotoCompat, TYPE_RGB_8, 3);
}

BENCHMARK(BM_SrgbToCoatedCmyk8_8192)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SrgbToProPhoto8_8192)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LittleCms1T_SrgbToCoatedCmyk8_8192)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LittleCms1T_SrgbToProPhoto8_8192)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
