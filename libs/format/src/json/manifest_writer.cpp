// Pretty JSON text of the manifest: layout, number text and string escapes.
#include "json/manifest_writer.hpp"

#include "json/utf8.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace velmora::format {

namespace {

// Lays out shortest digits `digits` whose first digit has decimal exponent `exp`.
std::string layout_number(bool negative, std::string_view digits, int exp, int plain_lo,
                          int plain_hi) {
    std::string out;
    if (negative)
        out += '-';
    if (exp >= plain_lo && exp <= plain_hi) {
        if (exp >= 0) {
            const auto int_len = static_cast<std::size_t>(exp) + 1;
            if (digits.size() <= int_len) {
                out += digits;
                out.append(int_len - digits.size(), '0');
                out += ".0";
            } else {
                out += digits.substr(0, int_len);
                out += '.';
                out += digits.substr(int_len);
            }
        } else {
            out += "0.";
            out.append(static_cast<std::size_t>(-exp - 1), '0');
            out += digits;
        }
        return out;
    }
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += exp < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(exp));
    return out;
}

template <typename T>
std::string number_text(T v, int plain_lo, int plain_hi) {
    if (!std::isfinite(v))
        return "null";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    bool negative = false;
    if (!s.empty() && s[0] == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    const auto e_pos = s.find('e');
    std::string digits;
    for (char c : s.substr(0, e_pos)) {
        if (c != '.')
            digits += c;
    }
    int exp = 0;
    std::string_view e = s.substr(e_pos + 1);
    const bool exp_neg = e[0] == '-';
    std::from_chars(e.data() + 1, e.data() + e.size(), exp);
    if (exp_neg)
        exp = -exp;
    // Shortest digits never carry trailing zeros, except the single "0" of zero.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    return layout_number(negative, digits, exp, plain_lo, plain_hi);
}

}  // namespace

std::string manifest_f32_text(float v) {
    return number_text(v, -6, 12);
}
std::string manifest_f64_text(double v) {
    return number_text(v, -5, 15);
}

void append_json_string(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            // Text that is not well-formed UTF-8 would make the manifest unreadable: each
            // invalid sequence becomes U+FFFD.
            std::size_t bad = 1;
            const std::size_t len = utf8_sequence(s, i, bad);
            if (len) {
                out.append(s.substr(i, len));
                i += len;
            } else {
                out += "\xEF\xBF\xBD";
                i += bad;
            }
            continue;
        }
        ++i;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case 0x08:
                out += "\\b";
                break;
            case 0x09:
                out += "\\t";
                break;
            case 0x0A:
                out += "\\n";
                break;
            case 0x0C:
                out += "\\f";
                break;
            case 0x0D:
                out += "\\r";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

void ManifestWriter::newline_indent() {
    out_ += '\n';
    out_.append(has_members_.size() * 2, ' ');
}

void ManifestWriter::separator() {
    if (!has_members_.empty()) {
        if (has_members_.back())
            out_ += ',';
        has_members_.back() = true;
    }
    newline_indent();
}

ManifestWriter& ManifestWriter::key(std::string_view k) {
    separator();
    append_json_string(out_, k);
    out_ += ": ";
    return *this;
}

ManifestWriter& ManifestWriter::element() {
    separator();
    return *this;
}

void ManifestWriter::open_object() {
    out_ += '{';
    has_members_.push_back(false);
}

void ManifestWriter::close_object() {
    const bool had = has_members_.back();
    has_members_.pop_back();
    if (had)
        newline_indent();
    out_ += '}';
}

void ManifestWriter::open_array() {
    out_ += '[';
    has_members_.push_back(false);
}

void ManifestWriter::close_array() {
    const bool had = has_members_.back();
    has_members_.pop_back();
    if (had)
        newline_indent();
    out_ += ']';
}

void ManifestWriter::u64(std::uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void ManifestWriter::i64(std::int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void ManifestWriter::raw(const nlohmann::json& v) {
    using T = nlohmann::json::value_t;
    switch (v.type()) {
        case T::object:
            // nlohmann's object map keeps its keys in ascending byte order.
            open_object();
            for (const auto& [k, item] : v.items()) {
                key(k);
                raw(item);
            }
            close_object();
            return;
        case T::array:
            open_array();
            for (const auto& item : v) {
                element();
                raw(item);
            }
            close_array();
            return;
        case T::string:
            string(v.get_ref<const std::string&>());
            return;
        case T::boolean:
            boolean(v.get<bool>());
            return;
        case T::number_unsigned:
            u64(v.get<std::uint64_t>());
            return;
        case T::number_integer:
            i64(v.get<std::int64_t>());
            return;
        case T::number_float:
            f64(v.get<double>());
            return;
        case T::null:
        case T::binary:
        case T::discarded:
            null();
            return;
    }
}

}  // namespace velmora::format
