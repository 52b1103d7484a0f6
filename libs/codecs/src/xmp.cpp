// XMP packets (resolution properties and tiff:Orientation) and the Photoshop resolution
// resource. Packets are treated as text; nothing here parses XML.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "velmora/codecs/metadata.hpp"

namespace velmora::codecs {
namespace {

std::string_view as_text(ByteSpan b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

bool is_space(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
        s.remove_suffix(1);
    }
    return s;
}

std::optional<double> parse_double(std::string_view s) {
    if (s.empty()) {
        return std::nullopt;
    }
    if (s.front() == '+') {
        s.remove_prefix(1);
    }
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) {
        return std::nullopt;
    }
    return v;
}

std::optional<double> parse_xmp_rational(std::string_view s) {
    s = trim(s);
    const auto slash = s.find('/');
    if (slash == std::string_view::npos) {
        return parse_double(s);
    }
    const auto n = parse_double(trim(s.substr(0, slash)));
    const auto d = parse_double(trim(s.substr(slash + 1)));
    if (!n || !d || *d == 0.0) {
        return std::nullopt;
    }
    return *n / *d;
}

using Range = std::pair<std::size_t, std::size_t>;

std::vector<Range> find_values(std::string_view p, std::string_view name) {
    std::vector<Range> out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t at = p.find(name, pos);
        if (at == std::string_view::npos) {
            return out;
        }
        pos = at + name.size();
        if (at == 0 || !(is_space(p[at - 1]) || p[at - 1] == '<')) {
            continue;
        }
        std::size_t i = pos;
        char term = 0;
        std::size_t start = 0;
        while (i < p.size() && is_space(p[i])) {
            ++i;
        }
        if (i < p.size() && p[i] == '=') {
            ++i;
            while (i < p.size() && is_space(p[i])) {
                ++i;
            }
            if (i >= p.size() || (p[i] != '"' && p[i] != '\'')) {
                continue;
            }
            term = p[i];
            start = i + 1;
        } else if (pos < p.size() && p[pos] == '>') {
            term = '<';
            start = pos + 1;
        } else {
            continue;
        }
        const std::size_t end = p.find(term, start);
        if (end == std::string_view::npos) {
            return out;
        }
        out.emplace_back(start, end);
        pos = end;
    }
}

std::string rational_text(double v) {
    const double r = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
    if (std::fabs(v - r) < 0.001) {
        return fmt::format("{}/1", static_cast<std::uint32_t>(std::clamp(r, 0.0, 4294967295.0)));
    }
    const double n = std::floor(v * 1000.0 + 0.5);
    return fmt::format("{}/1000", static_cast<std::uint32_t>(std::clamp(n, 0.0, 4294967295.0)));
}

bool usable(double v) {
    return std::isfinite(v) && v > 0.0 && v <= 1000000.0;
}

}  // namespace

std::optional<Resolution> read_xmp_resolution(ByteSpan packet) {
    const std::string_view p = as_text(packet);
    double factor = 1.0;
    const auto unit = find_values(p, "tiff:ResolutionUnit");
    if (!unit.empty()) {
        const auto u = parse_xmp_rational(p.substr(unit[0].first, unit[0].second - unit[0].first));
        if (!u || (*u != 2.0 && *u != 3.0)) {
            return std::nullopt;
        }
        factor = *u == 3.0 ? 2.54 : 1.0;
    }
    const auto xs = find_values(p, "tiff:XResolution");
    const auto ys = find_values(p, "tiff:YResolution");
    if (xs.empty() || ys.empty()) {
        return std::nullopt;
    }
    const auto x = parse_xmp_rational(p.substr(xs[0].first, xs[0].second - xs[0].first));
    const auto y = parse_xmp_rational(p.substr(ys[0].first, ys[0].second - ys[0].first));
    if (!x || !y) {
        return std::nullopt;
    }
    const double xv = *x * factor, yv = factor * *y;
    if (!usable(xv) || !usable(yv)) {
        return std::nullopt;
    }
    return Resolution{static_cast<float>(xv), static_cast<float>(yv)};
}

std::optional<Bytes> xmp_with_resolution(ByteSpan packet, double x, double y) {
    if (!usable(x) || !usable(y)) {
        return std::nullopt;
    }
    if (auto now = read_xmp_resolution(packet); now && std::fabs(double(now->x_dpi) - x) < 0.001 &&
                                                std::fabs(double(now->y_dpi) - y) < 0.001) {
        return std::nullopt;
    }
    const std::string_view p = as_text(packet);
    struct Edit {
        Range range;
        std::string text;
    };
    std::vector<Edit> edits;
    for (auto r : find_values(p, "tiff:XResolution")) {
        edits.push_back({r, rational_text(x)});
    }
    for (auto r : find_values(p, "tiff:YResolution")) {
        edits.push_back({r, rational_text(y)});
    }
    for (auto r : find_values(p, "tiff:ResolutionUnit")) {
        edits.push_back({r, "2"});
    }
    if (edits.empty()) {
        return std::nullopt;
    }
    std::stable_sort(edits.begin(), edits.end(),
                     [](const Edit& a, const Edit& b) { return a.range.first < b.range.first; });
    std::string out;
    std::size_t at = 0;
    for (const auto& e : edits) {
        if (e.range.first < at) {
            continue;
        }
        out.append(p.substr(at, e.range.first - at));
        out.append(e.text);
        at = e.range.second;
    }
    out.append(p.substr(at));
    if (out == p) {
        return std::nullopt;
    }
    return Bytes(out.begin(), out.end());
}

std::optional<Bytes> xmp_reset_orientation(ByteSpan packet) {
    const std::string_view p = as_text(packet);
    constexpr std::string_view kName = "tiff:Orientation";
    if (p.find(kName) == std::string_view::npos) {
        return std::nullopt;
    }
    std::string out;
    std::size_t pos = 0;
    bool changed = false;
    while (true) {
        const std::size_t at = p.find(kName, pos);
        if (at == std::string_view::npos) {
            break;
        }
        std::size_t i = at + kName.size();
        out.append(p.substr(pos, i - pos));
        pos = i;
        while (i < p.size() &&
               (is_space(p[i]) || p[i] == '"' || p[i] == '\'' || p[i] == '=' || p[i] == '>')) {
            ++i;
        }
        if (i == pos || (p[i - 1] != '"' && p[i - 1] != '\'' && p[i - 1] != '>')) {
            continue;
        }
        std::size_t d = i;
        while (d < p.size() && p[d] >= '0' && p[d] <= '9') {
            ++d;
        }
        const std::string_view digits = p.substr(i, d - i);
        if (digits.empty() || digits == "1") {
            continue;
        }
        out.append(p.substr(pos, i - pos));
        out.push_back('1');
        pos = d;
        changed = true;
    }
    if (!changed) {
        return std::nullopt;
    }
    out.append(p.substr(pos));
    return Bytes(out.begin(), out.end());
}

std::optional<Bytes> prepare_export_xmp(ByteSpan packet, const std::optional<Resolution>& res) {
    std::optional<Bytes> cur = xmp_reset_orientation(packet);
    if (res) {
        if (auto next =
                xmp_with_resolution(cur ? ByteSpan(*cur) : packet, res->x_dpi, res->y_dpi)) {
            cur = std::move(next);
        }
    }
    return cur;
}

std::optional<Resolution> read_photoshop_resolution(ByteSpan r) {
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t{r[at]} << 24) | (r[at + 1] << 16) | (r[at + 2] << 8) | r[at + 3];
    };
    std::size_t pos = 0;
    while (r.size() >= 7 && pos <= r.size() - 7) {
        const bool sig = std::memcmp(&r[pos], "8BIM", 4) == 0;
        const unsigned id = (unsigned{r[pos + 4]} << 8) | r[pos + 5];
        const std::size_t name_len = r[pos + 6];
        const std::size_t name_total = (name_len + 2) & ~std::size_t{1};
        const std::size_t size_at = pos + 6 + name_total;
        if (size_at + 4 > r.size()) {
            return std::nullopt;
        }
        const std::uint64_t size = be32(size_at);
        const std::uint64_t data_at = size_at + 4;
        if (sig && id == 1005) {
            if (size < 16 || data_at + size > r.size()) {
                return std::nullopt;
            }
            const double x = be32(data_at) / 65536.0, y = be32(data_at + 8) / 65536.0;
            if (!usable(x) || !usable(y)) {
                return std::nullopt;
            }
            return Resolution{static_cast<float>(x), static_cast<float>(y)};
        }
        const std::uint64_t next = data_at + ((size + 1) & ~std::uint64_t{1});
        if (next > r.size()) {
            return std::nullopt;
        }
        pos = static_cast<std::size_t>(next);
    }
    return std::nullopt;
}

}  // namespace velmora::codecs
