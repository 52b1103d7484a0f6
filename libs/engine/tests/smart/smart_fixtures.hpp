// Small smart-object fixtures: Targa files written at test time into a scratch folder, and
// documents holding linked or embedded smart-object layers.
#pragma once

#include <unistd.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "velmora/doc/doc.hpp"

namespace velmora::engine::smart_fixtures {

/// An uncompressed 32-bit top-left Targa of one colour (r, g, b, a as bytes).
inline std::vector<std::uint8_t> tga_bytes(int w, int h, std::array<std::uint8_t, 4> rgba) {
    std::vector<std::uint8_t> b(18, 0);
    b[2] = 2;
    b[12] = std::uint8_t(w & 0xff);
    b[13] = std::uint8_t(w >> 8);
    b[14] = std::uint8_t(h & 0xff);
    b[15] = std::uint8_t(h >> 8);
    b[16] = 32;
    b[17] = 0x28;
    for (int i = 0; i < w * h; ++i) {
        b.insert(b.end(), {rgba[2], rgba[1], rgba[0], rgba[3]});
    }
    return b;
}

namespace detail {
inline std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) {
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
    }
    return c ^ 0xffffffffu;
}
inline void be32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.insert(b.end(),
             {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}
inline void chunk(std::vector<std::uint8_t>& out, const char* type,
                  const std::vector<std::uint8_t>& data) {
    be32(out, std::uint32_t(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    be32(out, crc32(body.data(), body.size()));
}
}  // namespace detail

/// An 8-bit RGBA PNG of one colour, its pixels in stored (uncompressed) deflate blocks.
inline std::vector<std::uint8_t> png_bytes(int w, int h, std::array<std::uint8_t, 4> rgba) {
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);
        for (int x = 0; x < w; ++x) {
            raw.insert(raw.end(), rgba.begin(), rgba.end());
        }
    }
    std::vector<std::uint8_t> z{0x78, 0x01};
    std::size_t at = 0;
    do {
        const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.insert(z.end(),
                 {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(~n), std::uint8_t(~n >> 8)});
        z.insert(z.end(), raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + n));
        at += n;
    } while (at < raw.size());
    std::uint32_t s1 = 1, s2 = 0;
    for (std::uint8_t v : raw) {
        s1 = (s1 + v) % 65521;
        s2 = (s2 + s1) % 65521;
    }
    detail::be32(z, (s2 << 16) | s1);
    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> ihdr;
    detail::be32(ihdr, std::uint32_t(w));
    detail::be32(ihdr, std::uint32_t(h));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    detail::chunk(out, "IHDR", ihdr);
    detail::chunk(out, "IDAT", z);
    detail::chunk(out, "IEND", {});
    return out;
}

inline void write_file(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

/// A fresh scratch folder, removed with the object.
struct ScratchDir {
    std::filesystem::path path;
    ScratchDir() {
        static std::atomic<int> counter{0};
        path = std::filesystem::temp_directory_path() /
               ("velmora-smart-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

inline doc::Layer smart_layer(const char* name, doc::SmartSource source,
                              doc::Affine placement = doc::Affine::identity()) {
    doc::SmartObject so;
    so.source = std::move(source);
    so.transform = placement;
    return doc::Layer::make(name, doc::Content{std::move(so)});
}

inline doc::Layer linked_layer(const char* name, std::string path,
                               doc::Affine placement = doc::Affine::identity()) {
    return smart_layer(name, doc::SmartSource{doc::SmartSource::Linked{std::move(path)}},
                       placement);
}

inline doc::Layer embedded_layer(const char* name, std::string file_name,
                                 std::vector<std::uint8_t> bytes,
                                 doc::Affine placement = doc::Affine::identity()) {
    return smart_layer(name,
                       doc::SmartSource{doc::SmartSource::Embedded{
                           std::move(file_name), doc::SharedBytes(std::move(bytes))}},
                       placement);
}

}  // namespace velmora::engine::smart_fixtures
