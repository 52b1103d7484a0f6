// Text chunks of a PNG file (tEXt, zTXt, iTXt) read into the image's metadata within a budget;
// the iTXt chunk "XML:com.adobe.xmp" becomes the XMP packet. Damaged chunks are skipped.
#include <zlib.h>

#include <cstring>
#include <string>

#include "png/png_format.hpp"

namespace velmora::codecs::png {
namespace {

std::string latin1_to_utf8(std::span<const std::uint8_t> s) {
    std::string out;
    out.reserve(s.size());
    for (std::uint8_t c : s) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

bool valid_utf8(std::span<const std::uint8_t> s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const std::uint8_t c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if ((c >> 5) == 6) {
            n = 1, cp = c & 0x1Fu;
        } else if ((c >> 4) == 14) {
            n = 2, cp = c & 0x0Fu;
        } else if ((c >> 3) == 30) {
            n = 3, cp = c & 0x07u;
        } else {
            return false;
        }
        if (i + n >= s.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (s[i + k] & 0x3Fu);
        }
        if ((n == 1 && cp < 0x80) || (n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (n == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
            return false;
        }
        i += n + 1;
    }
    return true;
}

enum class Inflate { Ok, Damaged, OverBudget };

/// Inflates a zlib stream in steps of 8 KiB; the output may not exceed `budget` bytes (which,
/// for Latin-1 text, count double above 127).
Inflate inflate_text(std::span<const std::uint8_t> in, std::uint64_t budget, bool latin1,
                     std::vector<std::uint8_t>& out) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) {
        return Inflate::Damaged;
    }
    zs.next_in = const_cast<std::uint8_t*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    std::uint8_t buf[8192];
    std::uint64_t cost = 0;
    Inflate result = Inflate::Damaged;
    while (true) {
        zs.next_out = buf;
        zs.avail_out = sizeof buf;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const std::size_t got = sizeof buf - zs.avail_out;
        for (std::size_t i = 0; i < got; ++i) {
            cost += latin1 && buf[i] >= 0x80 ? 2 : 1;
        }
        if (cost > budget) {
            result = Inflate::OverBudget;
            break;
        }
        out.insert(out.end(), buf, buf + got);
        if (rc == Z_STREAM_END) {
            result = Inflate::Ok;
            break;
        }
        if (rc != Z_OK || (got == 0 && zs.avail_in == 0)) {
            break;
        }
    }
    inflateEnd(&zs);
    return result;
}

struct Lists {
    std::vector<std::pair<std::string, std::string>> t, z, i;
};

enum class Step { Skip, Keep, OverBudget };

/// Decodes the text after the keyword; fills `text` (UTF-8).
Step decode_text(std::string_view type, std::span<const std::uint8_t> r, std::uint64_t allowance,
                 std::string& text) {
    std::vector<std::uint8_t> raw;
    bool latin1 = true;
    bool compressed = false;
    if (type == "zTXt") {
        if (r.empty() || r[0] != 0) {
            return Step::Skip;
        }
        r = r.subspan(1);
        compressed = true;
    } else if (type == "iTXt") {
        if (r.size() < 2 || r[0] > 1 || (r[0] == 1 && r[1] != 0)) {
            return Step::Skip;
        }
        compressed = r[0] == 1;
        const auto* lang_end =
            static_cast<const std::uint8_t*>(std::memchr(r.data() + 2, 0, r.size() - 2));
        if (lang_end == nullptr) {
            return Step::Skip;
        }
        const std::size_t lang_len = static_cast<std::size_t>(lang_end - (r.data() + 2));
        const std::size_t tk_at = 2 + lang_len + 1;
        const auto* tk_end =
            static_cast<const std::uint8_t*>(std::memchr(r.data() + tk_at, 0, r.size() - tk_at));
        if (tk_end == nullptr) {
            return Step::Skip;
        }
        const auto lang = r.subspan(2, lang_len);
        const auto tk = r.subspan(tk_at, static_cast<std::size_t>(tk_end - (r.data() + tk_at)));
        for (auto c : lang) {
            if (c >= 0x80) {
                return Step::Skip;
            }
        }
        if (!valid_utf8(tk)) {
            return Step::Skip;
        }
        r = r.subspan(tk_at + tk.size() + 1);
        latin1 = false;
    }
    if (compressed) {
        const Inflate rc = inflate_text(r, allowance, latin1, raw);
        if (rc == Inflate::OverBudget) {
            return Step::OverBudget;
        }
        if (rc == Inflate::Damaged) {
            return Step::Skip;
        }
        r = raw;
    }
    if (latin1) {
        text = latin1_to_utf8(r);
    } else {
        if (!valid_utf8(r)) {
            return Step::Skip;
        }
        text.assign(r.begin(), r.end());
    }
    return text.size() > allowance ? Step::OverBudget : Step::Keep;
}

CodecError text_limit_error() {
    return CodecError::limit("PNG decoded text metadata exceeds max_alloc");
}

}  // namespace

tl::expected<void, CodecError> read_png_text_chunks(std::span<const std::uint8_t> f,
                                                    std::uint64_t budget, ImageMetadata& meta) {
    if (f.size() < 8) {
        return {};
    }
    Lists lists;
    std::optional<std::vector<std::uint8_t>> xmp;
    std::size_t pos = 8;
    while (f.size() - pos >= 8) {
        const std::uint32_t len = be32(&f[pos]);
        const std::string_view type(reinterpret_cast<const char*>(&f[pos + 4]), 4);
        const std::size_t rest = f.size() - pos - 8;
        if ((len & 0x80000000u) || len > rest || rest - len < 4 || type == "IEND") {
            break;
        }
        const auto body = f.subspan(pos + 8, len);
        const std::size_t next = pos + 12 + len;
        const bool text_type = type == "tEXt" || type == "zTXt" || type == "iTXt";
        pos = next;
        if (!text_type || len == 0 ||
            crc32_z(0, &f[next - 8 - len], len + 4) != be32(&f[next - 4])) {
            continue;
        }
        const auto* nul =
            static_cast<const std::uint8_t*>(std::memchr(body.data(), 0, body.size()));
        if (nul == nullptr || nul == body.data() || nul - body.data() > 79) {
            continue;
        }
        const auto key_bytes = body.subspan(0, static_cast<std::size_t>(nul - body.data()));
        const std::string key = latin1_to_utf8(key_bytes);
        const std::uint64_t allowance = budget > key.size() ? budget - key.size() : 0;
        std::string text;
        const Step step = decode_text(type, body.subspan(key_bytes.size() + 1), allowance, text);
        if (step == Step::OverBudget) {
            return tl::unexpected(text_limit_error());
        }
        if (step == Step::Skip) {
            continue;
        }
        if (key.size() + text.size() > budget) {
            return tl::unexpected(text_limit_error());
        }
        budget -= key.size() + text.size();
        if (key == kXmpKeyword) {
            xmp = std::vector<std::uint8_t>(text.begin(), text.end());
            continue;
        }
        auto& list = type == "tEXt" ? lists.t : type == "zTXt" ? lists.z : lists.i;
        list.emplace_back(key, std::move(text));
    }
    for (auto* l : {&lists.t, &lists.z, &lists.i}) {
        meta.text.insert(meta.text.end(), l->begin(), l->end());
    }
    if (xmp) {
        meta.xmp = std::move(xmp);
    }
    return {};
}

std::optional<std::vector<std::uint8_t>> read_png_icc_profile(std::span<const std::uint8_t> f,
                                                              std::uint64_t max_alloc) {
    std::size_t pos = 8;
    while (f.size() >= 8 && f.size() - pos >= 12) {
        const std::uint32_t len = be32(&f[pos]);
        const std::string_view type(reinterpret_cast<const char*>(&f[pos + 4]), 4);
        if ((len & 0x80000000u) || len > f.size() - pos - 12 || type == "IDAT" || type == "IEND") {
            return std::nullopt;
        }
        if (type == "iCCP" && crc32_z(0, &f[pos + 4], len + 4) == be32(&f[pos + 8 + len])) {
            const auto body = f.subspan(pos + 8, len);
            const auto* nul =
                static_cast<const std::uint8_t*>(std::memchr(body.data(), 0, body.size()));
            const std::size_t key =
                nul == nullptr ? 0 : static_cast<std::size_t>(nul - body.data());
            if (key == 0 || key > 79 || key + 2 > body.size() || body[key + 1] != 0) {
                return std::nullopt;
            }
            std::vector<std::uint8_t> profile;
            if (inflate_text(body.subspan(key + 2), max_alloc, false, profile) != Inflate::Ok) {
                return std::nullopt;
            }
            return profile;
        }
        pos += 12 + len;
    }
    return std::nullopt;
}

}  // namespace velmora::codecs::png
