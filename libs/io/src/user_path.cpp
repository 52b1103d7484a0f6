// File URLs and typed paths as local POSIX paths: URL decoding, host and scheme refusals,
// device names, and '.'/'..' normalisation without climbing above the root.
#include "velmora/io/user_path.hpp"

#include <array>
#include <filesystem>
#include <vector>

namespace velmora::io {
namespace {

using Result = tl::expected<std::string, UserPathError>;

constexpr std::array<std::string_view, 4> kSlashLookAlikes = {"\xE2\x88\x95", "\xE2\xA7\xB5",
                                                              "\xEF\xBC\x8F", "\xEF\xBC\xBC"};

bool has_refused_character(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) {
            return true;
        }
        if (c == 0xC2 && i + 1 < s.size()) {
            const auto d = static_cast<unsigned char>(s[i + 1]);
            if (d >= 0x80 && d <= 0x9F) {
                return true;
            }
        }
    }
    for (auto look : kSlashLookAlikes) {
        if (s.find(look) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

int hex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80         ? 0
                              : (c >> 5) == 6  ? 1
                              : (c >> 4) == 14 ? 2
                              : (c >> 3) == 30 ? 3
                                               : 9;
        if (n == 9 || (n == 1 && c < 0xC2) || i + n >= s.size() + (n == 0 ? 1 : 0)) {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += n + 1;
    }
    return true;
}

void append_code_point(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

/// Bytes 0x80-0x9F of Windows-1252; its five undefined positions map to themselves.
constexpr std::array<std::uint16_t, 32> kCp1252 = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

/// Percent-decoding: each run of %XX bytes is UTF-8 when valid, else Windows-1252.
std::string percent_decode(std::string_view s) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        std::string run;
        while (i + 2 < s.size() + 0 && s[i] == '%' && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            run.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
            i += 3;
        }
        if (!run.empty()) {
            if (valid_utf8(run)) {
                out += run;
            } else {
                for (char ch : run) {
                    const auto b = static_cast<unsigned char>(ch);
                    append_code_point(out, b >= 0x80 && b <= 0x9F ? kCp1252[b - 0x80] : b);
                }
            }
            continue;
        }
        out.push_back(s[i++]);
    }
    return out;
}

std::vector<std::string> split(std::string_view s) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= s.size()) {
        const auto cut = s.find('/', at);
        const auto piece =
            s.substr(at, cut == std::string_view::npos ? std::string_view::npos : cut - at);
        if (!piece.empty()) {
            parts.emplace_back(piece);
        }
        if (cut == std::string_view::npos) {
            break;
        }
        at = cut + 1;
    }
    return parts;
}

tl::expected<void, UserPathError> check_components(const std::vector<std::string>& parts) {
    for (const auto& p : parts) {
        if (p == "." || p == "..") {
            continue;
        }
        if (is_reserved_device_name(p)) {
            return tl::unexpected(UserPathError::Device);
        }
        if (p.find_first_not_of(". ") == std::string::npos) {
            return tl::unexpected(UserPathError::Invalid);
        }
    }
    return {};
}

/// The URL's path, or the text itself when it is no file: URL.
Result url_path(std::string_view text) {
    if (text.size() < 5 || !iequals(text.substr(0, 5), "file:")) {
        return std::string(text);
    }
    std::string_view rest = text.substr(5);
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string decoded = percent_decode(rest);
    if (decoded.empty() || has_refused_character(decoded)) {
        return tl::unexpected(UserPathError::Invalid);
    }
    if (decoded.size() >= 2 && decoded[0] == '/' && decoded[1] == '/') {
        const auto slash = decoded.find('/', 2);
        const std::string host =
            decoded.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        if (!host.empty() && !iequals(host, "localhost")) {
            return tl::unexpected(UserPathError::OnAnotherComputer);
        }
        decoded = slash == std::string::npos ? std::string() : decoded.substr(slash);
        if (decoded.empty()) {
            return tl::unexpected(UserPathError::Invalid);
        }
    }
    return decoded;
}

}  // namespace

std::string_view user_path_error_text(UserPathError e) {
    switch (e) {
        case UserPathError::OnAnotherComputer:
            return "the path is on another computer";
        case UserPathError::Device:
            return "the path names a device, not a file";
        case UserPathError::NotAFilePath:
            return "the link is not a file path";
        case UserPathError::Invalid:
            return "the path is not valid";
        case UserPathError::RelativeWithoutDocument:
            return "the path is relative and the document has not been saved";
    }
    return "the path is not valid";
}

bool is_reserved_device_name(std::string_view name) {
    name = name.substr(0, name.find_first_of(":."));
    while (!name.empty() && name.back() == ' ') {
        name.remove_suffix(1);
    }
    for (auto r : {"AUX", "CON", "NUL", "PRN", "CONIN$", "CONOUT$"}) {
        if (iequals(name, r)) {
            return true;
        }
    }
    if (name.size() < 4 ||
        !(iequals(name.substr(0, 3), "COM") || iequals(name.substr(0, 3), "LPT"))) {
        return false;
    }
    const std::string_view tail = name.substr(3);
    return (tail.size() == 1 && tail[0] >= '0' && tail[0] <= '9') || tail == "\xC2\xB9" ||
           tail == "\xC2\xB2" || tail == "\xC2\xB3";
}

Result file_url_to_path(std::string_view text, const std::optional<std::string>& base) {
    if (text.empty() || has_refused_character(text)) {
        return tl::unexpected(UserPathError::Invalid);
    }
    auto path = url_path(text);
    if (!path) {
        return path;
    }
    if (const auto colon = path->find(':'); colon != std::string::npos && colon >= 1) {
        const std::string scheme = path->substr(0, colon);
        const bool is_scheme =
            std::isalpha(static_cast<unsigned char>(scheme[0])) &&
            scheme.find_first_not_of(
                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") ==
                std::string::npos &&
            scheme.find('/') == std::string::npos;
        if (is_scheme && colon >= 2) {
            return tl::unexpected(is_reserved_device_name(scheme) ? UserPathError::Device
                                                                  : UserPathError::NotAFilePath);
        }
    }
    const bool absolute = !path->empty() && (*path)[0] == '/';
    std::vector<std::string> parts = split(*path);
    if (auto ok = check_components(parts); !ok) {
        return tl::unexpected(ok.error());
    }
    std::vector<std::string> out;
    bool rooted = absolute;
    if (!absolute && base && !base->empty() && (*base)[0] == '/') {
        out = split(*base);
        if (!out.empty()) {
            out.pop_back();  // the document's file name
        }
        rooted = true;
    }
    for (const auto& p : parts) {
        if (p == ".") {
            continue;
        }
        if (p == ".." && !out.empty() && out.back() != "..") {
            out.pop_back();
        } else if (p == ".." && rooted) {
            return tl::unexpected(UserPathError::Invalid);
        } else {
            out.push_back(p);
        }
    }
    if (rooted && !out.empty() && out.front() == "dev") {
        return tl::unexpected(UserPathError::Device);
    }
    std::string result = rooted ? "/" : "";
    for (std::size_t i = 0; i < out.size(); ++i) {
        result += (i == 0 ? "" : "/") + out[i];
    }
    return result.empty() ? std::string(".") : result;
}

Result file_url_to_absolute_path(std::string_view text, const std::optional<std::string>& base) {
    auto p = file_url_to_path(text, base);
    if (p && (p->empty() || (*p)[0] != '/')) {
        return tl::unexpected(UserPathError::Invalid);
    }
    return p;
}

Result resolve_user_path(std::string_view text, const std::optional<std::string>& document_path) {
    std::optional<std::string> base;
    if (document_path) {
        base = *document_path;
        if (!base->empty() && (*base)[0] != '/') {
            std::error_code ec;
            auto abs = std::filesystem::absolute(*base, ec);
            if (!ec) {
                base = abs.string();
            }
        }
    }
    auto p = file_url_to_absolute_path(text, base);
    if (!p && !base && p.error() == UserPathError::Invalid &&
        file_url_to_path(text, std::nullopt)) {
        return tl::unexpected(UserPathError::RelativeWithoutDocument);
    }
    return p;
}

}  // namespace velmora::io
