// Loading LUT files: text decoding, format detection by name and content, and the .look and
// .3dl readers. Every reader ends in the shared validation.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "lut_text.hpp"
#include "velmora/cms/lut_file.hpp"

namespace velmora::cms {

using namespace detail;

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string decode_utf16(std::span<const std::uint8_t> b, bool big_endian) {
    std::string out;
    const std::size_t units = b.size() / 2;  // a trailing odd byte is dropped
    const auto unit = [&](std::size_t i) -> char32_t {
        return big_endian ? (char32_t(b[2 * i]) << 8) | b[2 * i + 1]
                          : (char32_t(b[2 * i + 1]) << 8) | b[2 * i];
    };
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char32_t lo = unit(i + 1);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
    }
    return out;
}

// Length of the valid UTF-8 sequence at `i`, or the length of its maximal invalid prefix as a
// negative number (each such prefix becomes one replacement character).
int utf8_sequence(std::span<const std::uint8_t> b, std::size_t i) {
    const unsigned c = b[i];
    if (c < 0x80)
        return 1;
    int need = 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    } else {
        return -1;
    }
    for (int k = 1; k <= need; ++k) {
        if (i + k >= b.size())
            return -k;
        const unsigned t = b[i + k];
        const bool ok = k == 1 ? (t >= lo && t <= hi) : (t >= 0x80 && t <= 0xBF);
        if (!ok)
            return -k;
    }
    return need + 1;
}

std::string decode_utf8_lossy(std::span<const std::uint8_t> b) {
    std::string out;
    out.reserve(b.size());
    std::size_t i = 0;
    while (i < b.size()) {
        const int n = utf8_sequence(b, i);
        if (n > 0) {
            out.append(reinterpret_cast<const char*>(b.data() + i), static_cast<std::size_t>(n));
            i += static_cast<std::size_t>(n);
        } else {
            append_utf8(out, kReplacement);
            i += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

// ---- .look ------------------------------------------------------------------------------

std::string strip_xml_comments(std::string_view s) {
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t open = s.find("<!--", at);
        if (open == std::string_view::npos) {
            out.append(s.substr(at));
            return out;
        }
        out.append(s.substr(at, open - at));
        const std::size_t close = s.find("-->", open + 4);
        if (close == std::string_view::npos)
            return out;
        at = close + 3;
    }
}

std::optional<std::string_view> element_text(std::string_view text, std::string_view tag) {
    const std::string open = fmt::format("<{}>", tag);
    const std::string close = fmt::format("</{}>", tag);
    const std::size_t a = text.find(open);
    if (a == std::string_view::npos)
        return std::nullopt;
    const std::size_t start = a + open.size();
    const std::size_t b = text.find(close, start);
    if (b == std::string_view::npos)
        return std::nullopt;
    std::string_view v = trim(text.substr(start, b - start));
    while (!v.empty() && v.front() == '"')
        v.remove_prefix(1);
    while (!v.empty() && v.back() == '"')
        v.remove_suffix(1);
    return trim(v);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

LutResult<std::vector<float>> look_data(std::string_view text) {
    std::string hex;
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r')
            hex += c;
    if (!std::all_of(hex.begin(), hex.end(), [](char c) { return hex_value(c) >= 0; }))
        return tl::unexpected(std::string("invalid hexadecimal <data> in .look"));
    if (hex.size() % 8 != 0)
        return tl::unexpected(std::string("incomplete float in .look <data>"));
    std::vector<float> values(hex.size() / 8);
    for (std::size_t v = 0; v < values.size(); ++v) {
        std::uint32_t bits = 0;
        for (int k = 0; k < 4; ++k) {
            const std::size_t at = 8 * v + 2 * static_cast<std::size_t>(k);
            const auto byte =
                static_cast<std::uint32_t>(hex_value(hex[at]) * 16 + hex_value(hex[at + 1]));
            bits |= byte << (8 * k);
        }
        std::memcpy(&values[v], &bits, 4);
    }
    return values;
}

// ---- .3dl -------------------------------------------------------------------------------

double three_dl_divisor(double m, bool header) {
    if (m <= 1.0)
        return 1.0;
    static constexpr double kWithHeader[] = {1023.0, 4095.0, 16383.0, 65535.0};
    static constexpr double kWithout[] = {4095.0, 16383.0, 65535.0};
    const std::span<const double> list =
        header ? std::span<const double>(kWithHeader) : std::span<const double>(kWithout);
    for (const double d : list)
        if (d >= m)
            return d;
    return m;
}

}  // namespace

std::string decode_lut_text(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
        return decode_utf16(bytes.subspan(2), true);
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        return decode_utf16(bytes.subspan(2), false);
    return decode_utf8_lossy(bytes);
}

LutFormat lut_format_from_extension(std::string_view file_name,
                                    std::span<const std::uint8_t> bytes) {
    std::string lower(file_name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    const auto ends = [&](std::string_view s) {
        return lower.size() >= s.size() && lower.compare(lower.size() - s.size(), s.size(), s) == 0;
    };
    if (ends(".3dl"))
        return LutFormat::ThreeDl;
    if (ends(".look"))
        return LutFormat::Look;
    const std::string text = decode_lut_text(bytes);
    const std::string_view rest = trim_start(text);
    return !rest.empty() && rest.front() == '<' ? LutFormat::Look : LutFormat::Cube;
}

LutResult<CubeLut> load_lut(LutFormat format, std::span<const std::uint8_t> bytes) {
    const std::string text = decode_lut_text(bytes);
    switch (format) {
        case LutFormat::ThreeDl:
            return read_3dl_lut(text);
        case LutFormat::Look:
            return read_look_lut(text);
        case LutFormat::Cube:
            break;
    }
    return read_cube_lut(text);
}

LutResult<CubeLut> load_lut_file(std::string_view file_name, std::span<const std::uint8_t> bytes) {
    return load_lut(lut_format_from_extension(file_name, bytes), bytes);
}

LutResult<CubeLut> read_look_lut(std::string_view raw) {
    const std::string text = strip_xml_comments(raw);
    const auto size_text = element_text(text, "size");
    const auto size = size_text ? parse_u64(*size_text) : std::nullopt;
    if (!size)
        return tl::unexpected(std::string("no <size> in .look"));
    if (*size < kMinLutSize || *size > kMaxLutSize)
        return tl::unexpected(fmt::format("unsupported LUT size {}", *size));
    const auto data_text = element_text(text, "data");
    if (!data_text)
        return tl::unexpected(std::string("no <data> in .look"));
    auto values = look_data(*data_text);
    if (!values)
        return tl::unexpected(values.error());
    const std::uint64_t cells = *size * *size * *size;
    if (values->size() == 4 * cells) {
        std::vector<float> rgb;
        rgb.reserve(3 * cells);
        for (std::size_t i = 0; i < values->size(); i += 4)
            rgb.insert(rgb.end(), values->begin() + static_cast<std::ptrdiff_t>(i),
                       values->begin() + static_cast<std::ptrdiff_t>(i + 3));
        *values = std::move(rgb);
    }
    const auto title = element_text(text, "title");
    return finish_cube_lut(CubeLut{title ? std::string(*title) : std::string(),
                                   std::move(*values),
                                   *size,
                                   {},
                                   {1.0f, 1.0f, 1.0f}});
}

LutResult<CubeLut> read_3dl_lut(std::string_view text) {
    std::vector<std::array<double, 3>> rows;
    bool header = false;
    for (const std::string_view raw : split_lines(text)) {
        const std::string_view line = trim(raw.substr(0, raw.find('#')));
        if (line.empty())
            continue;
        const char c0 = line[0];
        if ((c0 >= 'A' && c0 <= 'Z') || (c0 >= 'a' && c0 <= 'z')) {
            header = true;
            continue;
        }
        std::vector<double> v;
        for (const auto token : split_white(line))
            if (auto d = parse_f64(token))
                v.push_back(*d);
        if (v.size() == 3)
            rows.push_back({v[0], v[1], v[2]});
    }
    const std::uint64_t n = rows.size();
    const auto s = static_cast<std::uint64_t>(std::llround(std::cbrt(static_cast<double>(n))));
    if (s < 2 || s * s * s != n)
        return tl::unexpected(fmt::format("{} rows is not a cube", n));
    double m = 0.0;
    for (const auto& r : rows)
        for (const double v : r)
            if (!std::isnan(v))
                m = std::max(m, v);
    const double divisor = three_dl_divisor(m, header);
    CubeLut lut;
    lut.size = s;
    lut.data.resize(3 * n);
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t r = i / (s * s), g = (i / s) % s, b = i % s;
        const std::uint64_t node = r + s * g + s * s * b;
        for (int c = 0; c < 3; ++c)
            lut.data[3 * node + c] = static_cast<float>(rows[i][c] / divisor);
    }
    return finish_cube_lut(std::move(lut));
}

}  // namespace velmora::cms
