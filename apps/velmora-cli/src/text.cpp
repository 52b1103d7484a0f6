// UTF-8 decoding for the command line's checks of argument and environment values.
#include "text.hpp"

#include <cstdint>

namespace velmora::cli {
namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one scalar value at `i`, advancing `i`; ill-formed input gives kInvalid and advances by
// the longest ill-formed prefix (at least one byte).
char32_t decode(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    char32_t lo = 0x80;
    char32_t hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        lo = b0 == 0xE0 ? 0xA0 : 0x80;
        hi = b0 == 0xED ? 0x9F : 0xBF;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        lo = b0 == 0xF0 ? 0x90 : 0x80;
        hi = b0 == 0xF4 ? 0x8F : 0xBF;
    } else {
        ++i;
        return kInvalid;
    }
    std::size_t j = i + 1;
    for (int k = 1; k < len; ++k, ++j) {
        if (j >= s.size()) {
            i = j;
            return kInvalid;
        }
        const auto b = static_cast<std::uint8_t>(s[j]);
        const char32_t min = k == 1 ? lo : 0x80;
        const char32_t max = k == 1 ? hi : 0xBF;
        if (b < min || b > max) {
            i = j;
            return kInvalid;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i = j;
    return cp;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (decode(s, i) == kInvalid) {
            return false;
        }
    }
    return true;
}

std::string_view trim_unicode_space(std::string_view s) {
    if (!is_valid_utf8(s)) {
        return s;
    }
    std::size_t begin = 0;
    std::size_t end = 0;
    bool seen = false;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t at = i;
        if (!is_unicode_space(decode(s, i))) {
            if (!seen) {
                begin = at;
                seen = true;
            }
            end = i;
        }
    }
    return seen ? s.substr(begin, end - begin) : s.substr(0, 0);
}

bool is_blank(std::string_view s) {
    return is_valid_utf8(s) && trim_unicode_space(s).empty();
}

std::string to_display(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t at = i;
        if (decode(s, i) == kInvalid) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(s.substr(at, i - at));
        }
    }
    return out;
}

}  // namespace velmora::cli
