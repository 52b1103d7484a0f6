// Hex text of bytes.
#include "velmora/format/hex.hpp"

#include <fmt/format.h>

namespace velmora::format {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string hex_encode(std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.resize(bytes.size() * 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = kHex[bytes[i] >> 4];
        out[2 * i + 1] = kHex[bytes[i] & 15];
    }
    return out;
}

tl::expected<std::vector<std::uint8_t>, BundleError> hex_decode(std::string_view text) {
    auto bad = [&] {
        return tl::unexpected(BundleError::corrupt(fmt::format("bad hex `{}`", text)));
    };
    if (text.size() % 2 != 0)
        return bad();
    std::vector<std::uint8_t> out(text.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = hex_digit(text[2 * i]);
        const int lo = hex_digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return bad();
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return out;
}

tl::expected<std::array<std::uint8_t, 4>, BundleError> hex_key4(std::string_view text) {
    auto bytes = hex_decode(text);
    if (!bytes)
        return tl::unexpected(bytes.error());
    if (bytes->size() != 4) {
        return tl::unexpected(BundleError::corrupt(fmt::format("bad 4-byte key `{}`", text)));
    }
    return std::array<std::uint8_t, 4>{(*bytes)[0], (*bytes)[1], (*bytes)[2], (*bytes)[3]};
}

}  // namespace velmora::format
