// The palette of an indexed PNG, read from its PLTE and tRNS chunks.
#include <cstring>

#include "png/png_format.hpp"
#include "velmora/codecs/codec.hpp"

namespace velmora::codecs {
namespace {

using png::be32;

std::optional<Palette> with_transparency(Palette p, std::span<const std::uint8_t> trns) {
    for (std::size_t i = 0; i < trns.size(); ++i) {
        if (trns[i] == 255) {
            continue;
        }
        if (trns[i] != 0 || p.transparent || i >= p.colors.size()) {
            return std::nullopt;
        }
        p.transparent = static_cast<std::uint8_t>(i);
    }
    return p;
}

}  // namespace

std::optional<Palette> read_png_palette(std::span<const std::uint8_t> f) {
    if (f.size() < 33 || std::memcmp(f.data(), png::kSignature, 8) != 0 ||
        std::memcmp(&f[12], "IHDR", 4) != 0 || f[25] != 3) {
        return std::nullopt;
    }
    Palette palette;
    std::span<const std::uint8_t> trns;
    std::size_t pos = 8;
    while (f.size() - pos >= 12) {
        const std::uint32_t len = be32(&f[pos]);
        const std::string_view type(reinterpret_cast<const char*>(&f[pos + 4]), 4);
        if ((len & 0x80000000u) || len > f.size() - pos - 12 || type == "IDAT" || type == "IEND") {
            break;
        }
        const auto body = f.subspan(pos + 8, len);
        if (type == "PLTE" && palette.colors.empty()) {
            for (std::size_t i = 0; i + 2 < body.size() && palette.colors.size() < 256; i += 3) {
                palette.colors.push_back({body[i], body[i + 1], body[i + 2]});
            }
        } else if (type == "tRNS") {
            trns = body;
        }
        pos += 12 + len;
    }
    if (palette.colors.empty()) {
        return std::nullopt;
    }
    return with_transparency(std::move(palette), trns);
}

}  // namespace velmora::codecs
