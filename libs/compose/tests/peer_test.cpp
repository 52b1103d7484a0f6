// Normal blending of two layers with alpha against ImageMagick's Over compositing of the same
// pixels (PAM files in, PAM out): every channel within one 8-bit step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "velmora/color/pixel.hpp"

namespace velmora::compose {
namespace {

constexpr int kSide = 48;

void write_pam(const std::filesystem::path& p, const std::vector<std::uint8_t>& rgba) {
    std::ofstream f(p, std::ios::binary);
    f << "P7\nWIDTH " << kSide << "\nHEIGHT " << kSide
      << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    f.write(reinterpret_cast<const char*>(rgba.data()), static_cast<std::streamsize>(rgba.size()));
}

std::vector<std::uint8_t> read_pam(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::string line;
    int depth = 0;
    while (std::getline(f, line) && line != "ENDHDR")
        if (line.rfind("DEPTH ", 0) == 0)
            depth = std::stoi(line.substr(6));
    if (depth != 4)
        return {};
    std::vector<std::uint8_t> out(kSide * kSide * 4);
    f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return f ? out : std::vector<std::uint8_t>{};
}

// Colour and alpha patterns that cross each other, alpha from 0 to 255 on both layers.
std::vector<std::uint8_t> pattern(int seed) {
    std::vector<std::uint8_t> px(kSide * kSide * 4);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            auto* p = &px[(y * kSide + x) * 4];
            p[0] = static_cast<std::uint8_t>((x * 37 + y * 11 + seed * 50) % 256);
            p[1] = static_cast<std::uint8_t>((x * 5 + y * 71 + seed * 90) % 256);
            p[2] = static_cast<std::uint8_t>((x * y + seed * 30) % 256);
            p[3] =
                static_cast<std::uint8_t>(seed ? (y * 255) / (kSide - 1) : (x * 255) / (kSide - 1));
        }
    return px;
}

doc::Layer layer_of(const std::vector<std::uint8_t>& px) {
    return test::raster_layer(
        raster::Surface::from_samples(test::kRgba8, {0, 0, kSide, kSide}, px));
}

TEST(Peer, NormalAgreesWithImageMagickOver) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("velmora_compose_peer_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto back = pattern(0), top = pattern(1);
    write_pam(dir / "back.pam", back);
    write_pam(dir / "top.pam", top);
    const std::string cmd = "convert-im6.q16 " + (dir / "back.pam").string() + " " +
                            (dir / "top.pam").string() + " -compose Over -composite " +
                            (dir / "out.pam").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const auto im = read_pam(dir / "out.pam");
    std::filesystem::remove_all(dir);
    ASSERT_EQ(im.size(), back.size());

    auto d = test::make_doc(kSide, kSide);
    d.layers.push_back(layer_of(back));
    d.layers.push_back(layer_of(top));
    const auto img = render_document(d);
    int worst = 0;
    for (std::size_t i = 0; i < img.pixels.size(); ++i) {
        const int a = color::encode_u8(img.pixels[i][3]);
        worst = std::max(worst, std::abs(a - im[4 * i + 3]));
        if (a < 8)  // colour of a nearly transparent 8-bit pixel carries no meaning
            continue;
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(color::encode_u8(img.pixels[i][c]) - im[4 * i + c]));
    }
    EXPECT_LE(worst, 1);
}

}  // namespace
}  // namespace velmora::compose
