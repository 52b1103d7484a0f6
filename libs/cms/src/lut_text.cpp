#include "lut_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

namespace velmora::cms::detail {

std::size_t white_space_at(std::string_view s, std::size_t i) {
    if (i >= s.size())
        return 0;
    const auto b = [&](std::size_t k) {
        return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
    };
    const unsigned c = b(0);
    if (c == 0x20 || (c >= 0x09 && c <= 0x0D))
        return 1;
    if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0))
        return 2;
    if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80)
        return 3;
    if (c == 0xE2 && b(1) == 0x80) {
        const unsigned t = b(2);
        if ((t >= 0x80 && t <= 0x8A) || t == 0xA8 || t == 0xA9 || t == 0xAF)
            return 3;
    }
    if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F)
        return 3;
    if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80)
        return 3;
    return 0;
}

std::string_view trim_start(std::string_view s) {
    std::size_t i = 0;
    while (std::size_t n = white_space_at(s, i))
        i += n;
    return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
    for (;;) {
        const std::size_t n = s.size();
        if (n >= 1 && white_space_at(s, n - 1) == 1)
            s.remove_suffix(1);
        else if (n >= 2 && white_space_at(s, n - 2) == 2)
            s.remove_suffix(2);
        else if (n >= 3 && white_space_at(s, n - 3) == 3)
            s.remove_suffix(3);
        else
            return s;
    }
}

std::vector<std::string_view> split_white(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (std::size_t n = white_space_at(s, i)) {
            i += n;
            continue;
        }
        const std::size_t start = i;
        while (i < s.size() && white_space_at(s, i) == 0)
            ++i;
        out.push_back(s.substr(start, i - start));
    }
    return out;
}

std::vector<std::string_view> split_lines(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t lf = s.find('\n', start);
        std::string_view line = s.substr(start, lf == std::string_view::npos ? s.npos : lf - start);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        out.push_back(line);
        if (lf == std::string_view::npos)
            return out;
        start = lf + 1;
    }
}

namespace {

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i])
            return false;
    }
    return true;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Checks the syntax; on success `body` is the token without a leading "+".
bool float_syntax(std::string_view token, std::string_view& body, bool& special) {
    std::size_t i = 0;
    const bool signed_ = !token.empty() && (token[0] == '+' || token[0] == '-');
    if (signed_)
        ++i;
    body = !token.empty() && token[0] == '+' ? token.substr(1) : token;
    const std::string_view rest = token.substr(i);
    special = iequals(rest, "inf") || iequals(rest, "infinity") || iequals(rest, "nan");
    if (special)
        return true;
    std::size_t digits = 0;
    bool point = false;
    for (; i < token.size(); ++i) {
        if (is_digit(token[i]))
            ++digits;
        else if (token[i] == '.' && !point)
            point = true;
        else
            break;
    }
    if (digits == 0)
        return false;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-'))
            ++i;
        const std::size_t exp_start = i;
        while (i < token.size() && is_digit(token[i]))
            ++i;
        if (i == exp_start)
            return false;
    }
    return i == token.size();
}

template <class T>
std::optional<T> parse_real(std::string_view token) {
    std::string_view body;
    bool special = false;
    if (token.empty() || !float_syntax(token, body, special))
        return std::nullopt;
    const bool negative = !token.empty() && token[0] == '-';
    if (special) {
        const std::string_view rest = token.substr(token[0] == '+' || token[0] == '-' ? 1 : 0);
        const T v = iequals(rest, "nan") ? std::numeric_limits<T>::quiet_NaN()
                                         : std::numeric_limits<T>::infinity();
        return negative ? -v : v;
    }
    T value{};
    const auto res = std::from_chars(body.data(), body.data() + body.size(), value);
    if (res.ec == std::errc() && res.ptr == body.data() + body.size())
        return value;
    // Out of range: the C parser gives the correctly rounded infinity, zero or subnormal.
    const std::string copy(body);
    if constexpr (std::is_same_v<T, float>)
        return std::strtof(copy.c_str(), nullptr);
    else
        return std::strtod(copy.c_str(), nullptr);
}

// Shortest round-trip digits and decimal exponent of a finite non-zero magnitude: the value is
// 0.d1d2... * 10^(exp + 1), that is d1.d2... * 10^exp.
void shortest_digits(float v, std::string& digits, int& exp) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e = s.find('e');
    digits.clear();
    for (char c : s.substr(0, e))
        if (is_digit(c))
            digits.push_back(c);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    exp = std::atoi(std::string(s.substr(e + 1)).c_str());
}

void append_fixed(std::string& out, const std::string& digits, int exp, bool keep_fraction) {
    std::size_t frac_from = digits.size();
    if (exp >= 0) {
        const auto n = static_cast<std::size_t>(exp) + 1;
        out.append(digits, 0, std::min(n, digits.size()));
        if (digits.size() < n)
            out.append(n - digits.size(), '0');
        else
            frac_from = n;
    } else {
        out.append("0.");
        out.append(static_cast<std::size_t>(-exp - 1), '0');
        out.append(digits);
        return;
    }
    if (frac_from < digits.size()) {
        out.push_back('.');
        out.append(digits, frac_from, std::string::npos);
    } else if (keep_fraction) {
        out.append(".0");
    }
}

}  // namespace

std::optional<float> parse_f32(std::string_view token) {
    return parse_real<float>(token);
}

std::optional<double> parse_f64(std::string_view token) {
    return parse_real<double>(token);
}

std::optional<std::uint64_t> parse_u64(std::string_view token) {
    if (!token.empty() && token[0] == '+')
        token.remove_prefix(1);
    if (token.empty())
        return std::nullopt;
    for (char c : token)
        if (!is_digit(c))
            return std::nullopt;
    std::uint64_t v = 0;
    const auto res = std::from_chars(token.data(), token.data() + token.size(), v);
    if (res.ec != std::errc())
        return std::nullopt;
    return v;
}

namespace {

/// Writes NaN, the infinities and zero (as `zero` after the sign) whole and returns true; for
/// other values writes only the sign and returns false.
bool special_float(float v, std::string_view zero, std::string& out) {
    if (std::isnan(v)) {
        out = "NaN";
        return true;
    }
    if (std::isinf(v)) {
        out = v < 0 ? "-inf" : "inf";
        return true;
    }
    if (std::signbit(v))
        out.push_back('-');
    if (v == 0.0f) {
        out.append(zero);
        return true;
    }
    return false;
}

}  // namespace

std::string debug_float(float v) {
    std::string out;
    if (special_float(v, "0.0", out))
        return out;
    std::string digits;
    int exp = 0;
    const float a = std::fabs(v);
    shortest_digits(a, digits, exp);
    if (a < 1e-4f || a >= 1e16f) {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out.append(digits, 1, std::string::npos);
        }
        out.push_back('e');
        out.append(std::to_string(exp));
        return out;
    }
    append_fixed(out, digits, exp, true);
    return out;
}

std::string display_float(float v) {
    std::string out;
    if (special_float(v, "0", out))
        return out;
    std::string digits;
    int exp = 0;
    shortest_digits(std::fabs(v), digits, exp);
    append_fixed(out, digits, exp, false);
    return out;
}

}  // namespace velmora::cms::detail
