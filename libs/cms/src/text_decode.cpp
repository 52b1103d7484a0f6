// Text elements: invalid UTF-8 and unpaired UTF-16 surrogates become U+FFFD, and the result
// is trimmed of white space at both ends.
#include "text_decode.hpp"

#include <vector>

#include "icc_elements.hpp"

namespace velmora::cms::detail {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

void append_utf8(std::string& s, char32_t c) {
    if (c < 0x80) {
        s.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        s.push_back(static_cast<char>(0xC0 | (c >> 6)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        s.push_back(static_cast<char>(0xE0 | (c >> 12)));
        s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        s.push_back(static_cast<char>(0xF0 | (c >> 18)));
        s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string trimmed(const std::vector<char32_t>& cps) {
    std::size_t b = 0, e = cps.size();
    while (b < e && is_space(cps[b]))
        ++b;
    while (e > b && is_space(cps[e - 1]))
        --e;
    std::string s;
    for (std::size_t i = b; i < e; ++i)
        append_utf8(s, cps[i]);
    return s;
}

// Lossy UTF-8 decoding: each maximal invalid subsequence becomes one U+FFFD.
std::vector<char32_t> decode_utf8(std::span<const std::uint8_t> b) {
    std::vector<char32_t> out;
    std::size_t i = 0;
    while (i < b.size()) {
        const std::uint8_t c = b[i];
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        int len = 0;
        char32_t cp = 0;
        std::uint8_t lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp = c & 0x0F;
            if (c == 0xE0)
                lo = 0xA0;
            if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp = c & 0x07;
            if (c == 0xF0)
                lo = 0x90;
            if (c == 0xF4)
                hi = 0x8F;
        }
        if (len == 0) {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        for (int k = 1; k < len; ++k, ++j) {
            const std::uint8_t lo_k = k == 1 ? lo : 0x80, hi_k = k == 1 ? hi : 0xBF;
            if (j >= b.size() || b[j] < lo_k || b[j] > hi_k)
                break;
            cp = (cp << 6) | (b[j] & 0x3F);
        }
        if (j - i == static_cast<std::size_t>(len)) {
            out.push_back(cp);
        } else {
            out.push_back(kReplacement);
        }
        i = j;
    }
    return out;
}

std::string latin_text(std::span<const std::uint8_t> b) {
    std::size_t n = 0;
    while (n < b.size() && b[n] != 0)
        ++n;
    return trimmed(decode_utf8(b.first(n)));
}

std::string mluc_text(std::span<const std::uint8_t> t) {
    if (t.size() < 16)
        return {};
    const std::uint32_t r = be32(t.data() + 8);
    const std::uint64_t s = be32(t.data() + 12);
    if (r == 0 || t.size() < 28)
        return {};
    std::optional<std::uint64_t> chosen;
    for (std::uint64_t k = 0; k < std::min<std::uint32_t>(r, 256); ++k) {
        if (28 + k * s > t.size())
            break;
        const std::uint64_t at = 16 + k * s;
        if (!chosen)
            chosen = at;
        if (t[at] == 'e' && t[at + 1] == 'n') {
            chosen = at;
            break;
        }
    }
    if (!chosen)
        return {};
    const std::uint64_t len = be32(t.data() + *chosen + 4);
    const std::uint64_t off = be32(t.data() + *chosen + 8);
    if (off > t.size() || len > t.size() - off)
        return {};
    std::vector<char32_t> cps;
    const std::uint64_t units = len / 2;
    for (std::uint64_t u = 0; u < units; ++u) {
        const char32_t c = be16(t.data() + off + 2 * u);
        if (c >= 0xD800 && c <= 0xDBFF && u + 1 < units) {
            const char32_t d = be16(t.data() + off + 2 * (u + 1));
            if (d >= 0xDC00 && d <= 0xDFFF) {
                cps.push_back(0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00));
                ++u;
                continue;
            }
        }
        cps.push_back((c >= 0xD800 && c <= 0xDFFF) ? kReplacement : c);
    }
    while (!cps.empty() && cps.back() == 0)
        cps.pop_back();
    return trimmed(cps);
}

}  // namespace

std::string decode_text_element(std::span<const std::uint8_t> tag) {
    if (tag.size() < 4)
        return {};
    const std::uint32_t type = be32(tag.data());
    if (type == sig("desc")) {
        if (tag.size() < 12)
            return {};
        const std::uint64_t k = be32(tag.data() + 8);
        if (12 + k > tag.size())
            return {};
        return latin_text(tag.subspan(12, k));
    }
    if (type == sig("text")) {
        if (tag.size() < 8)
            return {};
        return latin_text(tag.subspan(8));
    }
    if (type == sig("mluc"))
        return mluc_text(tag);
    return {};
}

std::string compact_name(std::string_view text) {
    std::string t;
    for (char ch : text) {
        const unsigned char u = static_cast<unsigned char>(ch);
        if (u >= 'A' && u <= 'Z')
            t.push_back(static_cast<char>(u - 'A' + 'a'));
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
            t.push_back(ch);
    }
    return t;
}

}  // namespace velmora::cms::detail
