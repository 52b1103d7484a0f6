// Builds small ICC profiles byte by byte for tests: a header, a tag table and tag data.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace velmora::cms::test {

using Bytes = std::vector<std::uint8_t>;

inline void put32(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<std::uint8_t>(v >> s));
}
inline void put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
inline void put_sig(Bytes& b, const char* s) {
    b.insert(b.end(), s, s + 4);
}
inline void put_s15(Bytes& b, double v) {
    put32(b, static_cast<std::uint32_t>(
                 static_cast<std::int32_t>(v * 65536.0 + (v < 0 ? -0.5 : 0.5))));
}
inline void set32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

inline Bytes xyz_tag(double x, double y, double z) {
    Bytes b;
    put_sig(b, "XYZ ");
    put32(b, 0);
    put_s15(b, x);
    put_s15(b, y);
    put_s15(b, z);
    return b;
}

inline Bytes curv_tag(const std::vector<std::uint16_t>& v) {
    Bytes b;
    put_sig(b, "curv");
    put32(b, 0);
    put32(b, static_cast<std::uint32_t>(v.size()));
    for (auto x : v)
        put16(b, x);
    return b;
}

inline Bytes text_desc(const std::string& s) {
    Bytes b;
    put_sig(b, "desc");
    put32(b, 0);
    put32(b, static_cast<std::uint32_t>(s.size() + 1));
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return b;
}

struct ProfileSpec {
    const char* cls = "mntr";
    const char* space = "RGB ";
    const char* pcs = "XYZ ";
    std::uint8_t version = 4;
    std::uint32_t intent = 0;
    std::vector<std::pair<std::string, Bytes>> tags;
};

/// A profile whose tags follow the table in order, each 4-byte aligned.
inline Bytes build_profile(const ProfileSpec& s) {
    Bytes b(128, 0);
    b[8] = s.version;
    std::memcpy(&b[12], s.cls, 4);
    std::memcpy(&b[16], s.space, 4);
    std::memcpy(&b[20], s.pcs, 4);
    std::memcpy(&b[36], "acsp", 4);
    set32(b, 64, s.intent);
    put32(b, static_cast<std::uint32_t>(s.tags.size()));
    std::size_t data = 132 + 12 * s.tags.size();
    Bytes body;
    for (const auto& [sig, bytes] : s.tags) {
        put_sig(b, sig.c_str());
        put32(b, static_cast<std::uint32_t>(data + body.size()));
        put32(b, static_cast<std::uint32_t>(bytes.size()));
        body.insert(body.end(), bytes.begin(), bytes.end());
        while (body.size() % 4)
            body.push_back(0);
    }
    b.insert(b.end(), body.begin(), body.end());
    set32(b, 0, static_cast<std::uint32_t>(b.size()));
    return b;
}

}  // namespace velmora::cms::test
