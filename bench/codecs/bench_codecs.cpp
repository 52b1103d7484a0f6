// Codec throughput on a 6000 × 4000 RGB photo-like image: PNG encode (parallel compression),
// JPEG encode and JPEG decode. With VELMORA_BENCH_DIR set, the inputs are also written there
// (photo.ppm, photo.png, photo.jpg) so that a peer tool can be timed on the same files.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "velmora/codecs/codec.hpp"

namespace {

using velmora::codecs::CodecFormat;
using velmora::codecs::CodecImage;
using velmora::codecs::CodecLayout;
using velmora::codecs::CodecSampleType;
using velmora::codecs::DecodeLimits;
using velmora::codecs::EncodeOptions;

constexpr std::uint32_t kWidth = 6000;
constexpr std::uint32_t kHeight = 4000;

/// Smooth shapes with fine noise, so the compressors see something like a photograph.
const CodecImage& photo() {
    static const CodecImage image = [] {
        std::vector<std::uint8_t> px(std::size_t{kWidth} * kHeight * 3);
        std::uint32_t r = 2463534242u;
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                const float fx = float(x) / kWidth, fy = float(y) / kHeight;
                const float base[3] = {0.5f + 0.4f * std::sin(6.0f * fx + 3.0f * fy),
                                       0.5f + 0.4f * std::cos(5.0f * fy - 2.0f * fx),
                                       0.5f + 0.3f * std::sin(9.0f * fx * fy)};
                for (int c = 0; c < 3; ++c) {
                    r ^= r << 13, r ^= r >> 17, r ^= r << 5;
                    const float v = base[c] * 255.0f + float(int(r & 7) - 3);
                    px[(std::size_t{y} * kWidth + x) * 3 + c] =
                        static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
                }
            }
        }
        return *CodecImage::make(kWidth, kHeight, CodecLayout::Rgb, CodecSampleType::U8,
                                 std::move(px));
    }();
    return image;
}

const std::vector<std::uint8_t>& photo_jpeg() {
    static const std::vector<std::uint8_t> bytes =
        *velmora::codecs::encode_image(photo(), CodecFormat::Jpeg, EncodeOptions{});
    return bytes;
}

void write_inputs() {
    const char* dir = std::getenv("VELMORA_BENCH_DIR");
    if (dir == nullptr) {
        return;
    }
    const std::string d(dir);
    std::ofstream ppm(d + "/photo.ppm", std::ios::binary);
    ppm << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    ppm.write(reinterpret_cast<const char*>(photo().data.data()),
              static_cast<std::streamsize>(photo().data.size()));
    const auto png = *velmora::codecs::encode_image(photo(), CodecFormat::Png, EncodeOptions{});
    std::ofstream(d + "/photo.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    std::ofstream(d + "/photo.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(photo_jpeg().data()),
               static_cast<std::streamsize>(photo_jpeg().size()));
}

void BM_PngEncode(benchmark::State& state) {
    EncodeOptions o;
    o.png_compression = static_cast<std::uint8_t>(state.range(0));
    std::size_t bytes = 0;
    (void)photo();
    for (auto _ : state) {
        auto out = velmora::codecs::encode_image(photo(), CodecFormat::Png, o);
        bytes = out->size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["MB_out"] = double(bytes) / 1e6;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(photo().data.size()));
}
BENCHMARK(BM_PngEncode)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PngDecode(benchmark::State& state) {
    static const auto png = *velmora::codecs::encode_image(photo(), CodecFormat::Png, {});
    for (auto _ : state) {
        auto img = velmora::codecs::decode_image(CodecFormat::Png, png, DecodeLimits{});
        benchmark::DoNotOptimize(img);
    }
}
BENCHMARK(BM_PngDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JpegEncode(benchmark::State& state) {
    EncodeOptions o;
    o.jpeg_format = static_cast<std::uint8_t>(state.range(0));
    (void)photo();
    for (auto _ : state) {
        auto out = velmora::codecs::encode_image(photo(), CodecFormat::Jpeg, o);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_JpegEncode)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JpegDecode(benchmark::State& state) {
    (void)photo_jpeg();
    for (auto _ : state) {
        auto img = velmora::codecs::decode_image(CodecFormat::Jpeg, photo_jpeg(), DecodeLimits{});
        benchmark::DoNotOptimize(img);
    }
}
BENCHMARK(BM_JpegDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    write_inputs();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
