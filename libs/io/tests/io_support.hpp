// Helpers for io tests: synthetic images and encoded files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "velmora/codecs/codec.hpp"

namespace velmora::io::test {

using Bytes = std::vector<std::uint8_t>;

/// A deterministic image with varied samples (alpha varied too when the layout has it).
inline codecs::CodecImage make_image(std::uint32_t w, std::uint32_t h, codecs::CodecLayout l,
                                     codecs::CodecSampleType t, bool opaque = false) {
    const int ch = codecs::channels(l);
    std::vector<float> s(std::size_t{w} * h * ch);
    std::uint32_t r = 12345;
    for (std::size_t i = 0; i < s.size(); ++i) {
        r = r * 1664525u + 1013904223u;
        s[i] = float(r >> 8) / float(1u << 24);
        if (opaque && codecs::has_alpha(l) && int(i % ch) == ch - 1) {
            s[i] = 1.0f;
        }
    }
    return *codecs::CodecImage::from_f32_samples(w, h, l, t, s);
}

inline Bytes encode(const codecs::CodecImage& img, codecs::CodecFormat f,
                    codecs::EncodeOptions o = {}) {
    return *codecs::encode_image(img, f, o);
}

/// Appends bytes one by one.
inline void append(Bytes& b, std::initializer_list<std::uint8_t> more) {
    for (auto v : more) {
        b.push_back(v);
    }
}

/// Runs a shell command and returns its exit status.
int run(const std::string& command, std::string* output = nullptr);
/// Writes bytes to a scratch file that is removed when the program ends.
std::string write_temp(const Bytes& bytes, const std::string& name);

}  // namespace velmora::io::test
