// Helpers for the headless session tests: a scratch folder and small encoded pictures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "velmora/codecs/codec.hpp"

namespace velmora::automation::test {

using Bytes = std::vector<std::uint8_t>;

/// A folder of its own for one test, removed at the end.
class ScratchDir {
public:
    ScratchDir() {
        static int counter = 0;
        path_ =
            std::filesystem::temp_directory_path() /
            ("velmora-headless-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

/// An opaque RGB picture with varied samples, encoded in `format`.
inline Bytes picture(std::uint32_t w, std::uint32_t h, codecs::CodecFormat format) {
    std::vector<float> s(std::size_t{w} * h * 3);
    std::uint32_t r = 12345;
    for (auto& v : s) {
        r = r * 1664525u + 1013904223u;
        v = float(r >> 8) / float(1u << 24);
    }
    auto image = codecs::CodecImage::from_f32_samples(w, h, codecs::CodecLayout::Rgb,
                                                      codecs::CodecSampleType::U8, s);
    return *codecs::encode_image(*image, format, codecs::EncodeOptions{});
}

inline void write_bytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace velmora::automation::test
