// Cross-check of the separable blend modes against ImageMagick's compose operators: one call
// blends a 256 x 256 backdrop ramp (value = column) with a source ramp (value = row) under every
// operator, and each result must lie within 1/255 of ours, except at the modes' own guard cases,
// which the formula tests assert.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "velmora/color/blend.hpp"

namespace velmora::color {
namespace {

namespace fs = std::filesystem;

struct PeerMode {
    BlendMode mode;
    const char* op;
    // Points where our guards decide differently from the peer by design.
    std::function<bool(int b, int s)> guard;
};

bool none(int, int) {
    return false;
}

void write_pgm(const fs::path& p, bool by_column) {
    std::ofstream f(p, std::ios::binary);
    f << "P5\n256 256\n255\n";
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            f.put(static_cast<char>(by_column ? x : y));
}

TEST(BlendPeer, SeparableModesMatchImageMagickCompose) {
    const std::vector<PeerMode> modes = {
        {BlendMode::Darken, "Darken", none},
        {BlendMode::Multiply, "Multiply", none},
        {BlendMode::ColorBurn, "ColorBurn", none},
        {BlendMode::LinearBurn, "LinearBurn", none},
        {BlendMode::Lighten, "Lighten", none},
        {BlendMode::Screen, "Screen", none},
        // Backdrop 0 under a full source: the guard tests the backdrop first and gives 0.
        {BlendMode::ColorDodge, "ColorDodge", [](int b, int s) { return b == 0 && s == 255; }},
        {BlendMode::LinearDodge, "LinearDodge", none},
        {BlendMode::Overlay, "Overlay", none},
        {BlendMode::SoftLight, "SoftLight", none},
        {BlendMode::HardLight, "HardLight", none},
        // A zero source gives 0 before the full backdrop is looked at.
        {BlendMode::VividLight, "VividLight", [](int b, int s) { return b == 255 && s == 0; }},
        {BlendMode::LinearLight, "LinearLight", none},
        {BlendMode::PinLight, "PinLight", none},
        // The guard b <= 0.0001 for a source above one half gives 0 where b + s reaches 1.
        {BlendMode::HardMix, "HardMix", [](int b, int s) { return b == 0 && s == 255; }},
        {BlendMode::Difference, "Difference", none},
        {BlendMode::Exclusion, "Exclusion", none},
        {BlendMode::Subtract, "MinusSrc", none},
        {BlendMode::Divide, "DivideSrc", none},
    };
    const fs::path dir =
        fs::temp_directory_path() / ("velmora_blend_peer_" + std::to_string(getpid()));
    fs::create_directories(dir);
    write_pgm(dir / "b.pgm", true);
    write_pgm(dir / "s.pgm", false);
    std::string cmd = "convert-im6.q16 -depth 16 -endian LSB";
    for (const auto& m : modes)
        cmd += " '(' '" + (dir / "b.pgm").string() + "' '" + (dir / "s.pgm").string() +
               "' -compose " + m.op +
               " -composite -depth 16 -write 'gray:" + (dir / m.op).string() + ".raw' ')' +delete";
    cmd += " -size 1x1 xc:black null: 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    for (const auto& m : modes) {
        std::ifstream f(dir / (std::string(m.op) + ".raw"), std::ios::binary);
        std::vector<unsigned char> raw((std::istreambuf_iterator<char>(f)), {});
        ASSERT_EQ(raw.size(), 256u * 256u * 2u) << m.op;
        int bad = 0;
        for (int s = 0; s < 256; ++s) {
            for (int b = 0; b < 256; ++b) {
                if (m.guard(b, s))
                    continue;
                const std::size_t i = (static_cast<std::size_t>(s) * 256 + b) * 2;
                const float peer = static_cast<float>(raw[i] | (raw[i + 1] << 8)) / 65535.0f;
                const float ours = blend_rgb(m.mode, {b / 255.0f, b / 255.0f, b / 255.0f},
                                             {s / 255.0f, s / 255.0f, s / 255.0f}, 1.0f)[0];
                if (std::abs(peer - ours) > 1.0f / 255.0f && bad++ < 5)
                    ADD_FAILURE() << m.op << " b=" << b << " s=" << s << " ours=" << ours
                                  << " peer=" << peer;
            }
        }
        EXPECT_EQ(bad, 0) << m.op;
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace velmora::color
