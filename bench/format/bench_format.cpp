// Native bundle save and open of a 16-layer 8192 x 8192 RGBA8 document with compressible
// content, beside libvips writing and reading the same pixels as a zstd TIFF (one page per
// layer). Every timing is one run of the whole operation; the summary prints the ratios.
//
//   velmora_bench_format [--layers=N] [--side=S]   (defaults 16 and 8192)
#include "velmora/format/bundle.hpp"

#include "velmora/doc/doc.hpp"

#include <benchmark/benchmark.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using velmora::doc::Doc;

int g_layers = 16;
int g_side = 8192;
std::map<std::string, double> g_seconds;

fs::path work_dir() {
    static const fs::path dir = [] {
        fs::path d =
            fs::temp_directory_path() / ("velmora-bench-format-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Compressible pixels (flat 8 x 8 patches with a faint texture) that differ in every tile of
// every layer, so that no tile is stored twice.
void fill_tile(std::uint8_t* p, int layer, int tx, int ty) {
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x, p += 4) {
            const int patch = (x / 8) * 5 + (y / 8) * 3;
            p[0] = static_cast<std::uint8_t>(patch + 3 * layer + ((x ^ y) & 1));
            p[1] = static_cast<std::uint8_t>(patch / 2 + tx);
            p[2] = static_cast<std::uint8_t>(patch / 3 + ty + 7 * layer);
            p[3] = 255;
        }
    }
}

std::optional<Doc>& document() {
    static std::optional<Doc> doc;
    return doc;
}

Doc make_document() {
    Doc d =
        Doc::make("bench", {static_cast<std::uint32_t>(g_side), static_cast<std::uint32_t>(g_side)},
                  velmora::ColorMode::Rgb, velmora::SampleFormat::U8);
    const int tiles = g_side / 256;
    for (int l = 0; l < g_layers; ++l) {
        auto s = velmora::raster::Surface::new_transparent(
            velmora::PixelFormat{velmora::ColorMode::Rgb, velmora::SampleFormat::U8, true});
        // Create the tiles serially, fill them in parallel.
        std::vector<std::uint8_t*> ptrs;
        for (int ty = 0; ty < tiles; ++ty) {
            for (int tx = 0; tx < tiles; ++tx)
                ptrs.push_back(s.tile_mut(tx, ty).data());
        }
        tbb::parallel_for(0, tiles * tiles,
                          [&](int i) { fill_tile(ptrs[i], l, i % tiles, i / tiles); });
        d.layers.push_back(velmora::doc::Layer::make("layer " + std::to_string(l),
                                                     velmora::doc::Content{std::move(s)}));
    }
    return d;
}

// The same pixels as one tall raw image (layers stacked), converted to a vips image.
void prepare_vips_input() {
    const fs::path raw = work_dir() / "layers.raw";
    {
        std::ofstream out(raw, std::ios::binary);
        const Doc& d = *document();
        std::vector<std::uint8_t> row(static_cast<std::size_t>(g_side) * 4);
        for (const auto& layer : d.layers) {
            const auto& s = *layer.content.raster();
            for (int y = 0; y < g_side; ++y) {
                for (int tx = 0; tx < g_side / 256; ++tx) {
                    const auto& tile = *s.tile(tx, y / 256);
                    std::memcpy(row.data() + tx * 1024, tile->data() + (y % 256) * 1024, 1024);
                }
                out.write(reinterpret_cast<const char*>(row.data()),
                          static_cast<std::streamsize>(row.size()));
            }
        }
    }
    const std::string cmd = "vips rawload " + raw.string() + " " +
                            (work_dir() / "layers.v").string() + " " + std::to_string(g_side) +
                            " " + std::to_string(g_side * g_layers) + " 4";
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "vips rawload failed\n");
    fs::remove(raw);
}

double timed(const std::function<bool()>& fn, bool& ok) {
    const auto t0 = std::chrono::steady_clock::now();
    ok = fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void record(benchmark::State& state, const std::string& name, double seconds, bool ok) {
    state.SetIterationTime(seconds);
    if (!ok)
        state.SkipWithError("operation failed");
    g_seconds[name] = seconds;
}

void BM_VelmSave(benchmark::State& state) {
    if (!document())
        document() = make_document();
    for (auto _ : state) {
        bool ok = false;
        const double s = timed(
            [&] {
                velmora::format::BundleSaveState fresh;
                auto r =
                    velmora::format::save_bundle(fresh, *document(), work_dir() / "doc.velm", {});
                if (!r)
                    std::fprintf(stderr, "%s\n", r.error().message().c_str());
                return r.has_value();
            },
            ok);
        record(state, "velm save", s, ok);
    }
    state.counters["file_MB"] = static_cast<double>(fs::file_size(work_dir() / "doc.velm")) / 1e6;
}

void BM_VelmEncode(benchmark::State& state) {
    if (!document())
        document() = make_document();
    for (auto _ : state) {
        bool ok = false;
        const double s = timed(
            [&] { return velmora::format::encode_bundle_zip(*document(), {}).has_value(); }, ok);
        record(state, "velm encode", s, ok);
    }
}

void BM_VelmOpen(benchmark::State& state) {
    if (document()) {
        prepare_vips_input();  // needs the pixels; done before they are released
        document().reset();
    }
    for (auto _ : state) {
        bool ok = false;
        std::optional<Doc> opened;
        const double s = timed(
            [&] {
                auto r = velmora::format::load_bundle_from_path(work_dir() / "doc.velm");
                if (!r)
                    std::fprintf(stderr, "%s\n", r.error().message().c_str());
                if (r)
                    opened = std::move(*r);
                return r.has_value();
            },
            ok);
        record(state, "velm open", s, ok);
    }
}

void BM_VipsTiffSaveZstd(benchmark::State& state) {
    for (auto _ : state) {
        bool ok = false;
        const std::string cmd = "vips tiffsave " + (work_dir() / "layers.v").string() + " " +
                                (work_dir() / "layers.tif").string() + " --compression zstd" +
                                " --page-height " + std::to_string(g_side);
        const double s = timed([&] { return std::system(cmd.c_str()) == 0; }, ok);
        record(state, "vips save", s, ok);
    }
    state.counters["file_MB"] = static_cast<double>(fs::file_size(work_dir() / "layers.tif")) / 1e6;
}

void BM_VipsTiffLoadZstd(benchmark::State& state) {
    for (auto _ : state) {
        bool ok = false;
        // Decodes every page; the average forces each pixel to be read.
        const std::string cmd =
            "vips avg '" + (work_dir() / "layers.tif").string() + "[n=-1]' > /dev/null";
        const double s = timed([&] { return std::system(cmd.c_str()) == 0; }, ok);
        record(state, "vips open", s, ok);
    }
}

}  // namespace

BENCHMARK(BM_VelmEncode)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VelmSave)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VelmOpen)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VipsTiffSaveZstd)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VipsTiffLoadZstd)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--layers=", 0) == 0) {
            g_layers = std::atoi(a.c_str() + 9);
        } else if (a.rfind("--side=", 0) == 0) {
            g_side = std::atoi(a.c_str() + 7) / 256 * 256;
        } else {
            rest.push_back(argv[i]);
        }
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto ratio = [](const char* a, const char* b) {
        if (!g_seconds.count(a) || !g_seconds.count(b) || g_seconds[b] <= 0)
            return;
        std::printf("%-10s %8.3f s   %-10s %8.3f s   ratio %.2f\n", a, g_seconds[a], b,
                    g_seconds[b], g_seconds[a] / g_seconds[b]);
    };
    std::printf("\n%d layers of %dx%d RGBA8\n", g_layers, g_side, g_side);
    ratio("velm save", "vips save");
    ratio("velm open", "vips open");
    std::error_code ec;
    fs::remove_all(work_dir(), ec);
    return 0;
}
