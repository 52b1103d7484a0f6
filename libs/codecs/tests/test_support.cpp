#include "test_support.hpp"

#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace velmora::codecs::test {

CodecImage make_image(std::uint32_t w, std::uint32_t h, CodecLayout layout, CodecSampleType type,
                      std::uint32_t seed) {
    const int ch = channels(layout);
    std::vector<float> s(std::size_t{w} * h * ch);
    std::uint32_t r = seed * 2654435761u + 12345;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            for (int c = 0; c < ch; ++c) {
                r = r * 1664525u + 1013904223u;
                const float noise = float((r >> 24) & 15) / 255.0f;
                const float base = (float(x) / float(w) * (c + 1) + float(y) / float(h)) * 0.45f;
                s[(std::size_t{y} * w + x) * ch + c] = std::min(1.0f, base + noise);
            }
        }
    }
    return *CodecImage::from_f32_samples(w, h, layout, type, s);
}

namespace {

/// The test program's scratch folder, removed when the program ends.
struct ScratchDir {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("velmora_codecs_" + std::to_string(::getpid()));
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

const std::filesystem::path& scratch() {
    static ScratchDir dir;
    std::filesystem::create_directories(dir.path);
    return dir.path;
}

}  // namespace

std::string write_temp(const Bytes& bytes, std::string_view name) {
    const auto& dir = scratch();
    const auto path = dir / std::string(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

int run(const std::string& command, std::string* output) {
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) {
        return -1;
    }
    std::array<char, 4096> buf{};
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) {
        if (output != nullptr) {
            output->append(buf.data(), n);
        }
    }
    const int status = ::pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool have_tool(std::string_view program) {
    return run("command -v " + std::string(program) + " >/dev/null") == 0;
}

void png_chunk(Bytes& out, std::string_view type, const Bytes& body) {
    const auto len = static_cast<std::uint32_t>(body.size());
    out.insert(out.end(), {std::uint8_t(len >> 24), std::uint8_t(len >> 16), std::uint8_t(len >> 8),
                           std::uint8_t(len)});
    const std::size_t at = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), body.begin(), body.end());
    const auto crc =
        static_cast<std::uint32_t>(crc32(0, out.data() + at, static_cast<uInt>(body.size() + 4)));
    out.insert(out.end(), {std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8),
                           std::uint8_t(crc)});
}

Bytes ihdr(std::uint32_t w, std::uint32_t h, int depth, int colour_type, int interlace) {
    return {std::uint8_t(w >> 24),
            std::uint8_t(w >> 16),
            std::uint8_t(w >> 8),
            std::uint8_t(w),
            std::uint8_t(h >> 24),
            std::uint8_t(h >> 16),
            std::uint8_t(h >> 8),
            std::uint8_t(h),
            std::uint8_t(depth),
            std::uint8_t(colour_type),
            0,
            0,
            std::uint8_t(interlace)};
}

Bytes zlib(const Bytes& raw) {
    uLongf cap = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(cap);
    compress2(out.data(), &cap, raw.data(), static_cast<uLong>(raw.size()), 6);
    out.resize(cap);
    return out;
}

Bytes make_png(const Bytes& ihdr_body, const Bytes& raw_rows, const Bytes& middle) {
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    png_chunk(out, "IHDR", ihdr_body);
    out.insert(out.end(), middle.begin(), middle.end());
    png_chunk(out, "IDAT", zlib(raw_rows));
    png_chunk(out, "IEND", {});
    return out;
}

Bytes bytes_of(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

}  // namespace velmora::codecs::test
