// Parameter readers and the schema elements of the filter parameter check.
#include "velmora/engine/params.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace velmora::engine {

using nlohmann::json;

namespace {

// Counts nesting while the text is scanned, so a hostile depth is refused before any tree is
// built.
struct DepthSax : nlohmann::json_sax<json> {
    int depth = 0;
    bool too_deep = false;
    bool error = false;

    bool push() {
        if (++depth > kMaxParamDepth) {
            too_deep = true;
            return false;
        }
        return true;
    }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return push(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return --depth, true; }
    bool start_array(std::size_t) override { return push(); }
    bool end_array() override { return --depth, true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        error = true;
        return false;
    }
};

const json* member(const json& p, std::string_view key) {
    if (!p.is_object()) {
        return nullptr;
    }
    auto it = p.find(key);
    if (it == p.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

CommandError bad(std::string_view id, std::string message) {
    return CommandError::invalid_params(std::string(id), std::move(message));
}

bool is_unicode_space(char32_t c) {
    return (c >= 9 && c <= 13) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Decodes one UTF-8 sequence at `i`; returns its length (1 for a stray byte).
std::size_t utf8_at(std::string_view s, std::size_t i, char32_t& out) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    if (i + n > s.size()) {
        n = 1;
    }
    out = n == 1 ? b : (b & (0x7F >> n));
    for (std::size_t k = 1; k < n; ++k) {
        out = (out << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    return n;
}

std::string_view trim_unicode(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        char32_t c;
        std::size_t n = utf8_at(s, start, c);
        if (!is_unicode_space(c)) {
            break;
        }
        start += n;
    }
    std::size_t end = start;
    for (std::size_t i = start; i < s.size();) {
        char32_t c;
        std::size_t n = utf8_at(s, i, c);
        i += n;
        if (!is_unicode_space(c)) {
            end = i;
        }
    }
    return s.substr(start, end - start);
}

}  // namespace

tl::expected<json, std::string> parse_params_text(std::string_view text) {
    DepthSax sax;
    json::sax_parse(text, &sax, json::input_format_t::json, true, false);
    if (sax.too_deep) {
        return tl::unexpected(fmt::format("params nest deeper than {}", kMaxParamDepth));
    }
    if (sax.error) {
        return tl::unexpected(std::string("params are not valid JSON"));
    }
    json v = json::parse(text, nullptr, false);
    if (v.is_discarded()) {
        return tl::unexpected(std::string("params are not valid JSON"));
    }
    return v;
}

tl::expected<double, CommandError> read_number(std::string_view id, const json& p,
                                               std::string_view key, double lo, double hi,
                                               double def) {
    const json* v = member(p, key);
    if (v == nullptr) {
        return def;
    }
    if (!v->is_number() || !std::isfinite(v->get<double>()) || v->get<double>() < lo ||
        v->get<double>() > hi) {
        return tl::unexpected(bad(
            id, fmt::format("`{}` must be a number in {}..{}, got {}", key, lo, hi, v->dump())));
    }
    return v->get<double>();
}

tl::expected<std::int64_t, CommandError> read_int(std::string_view id, const json& p,
                                                  std::string_view key, std::int64_t lo,
                                                  std::int64_t hi, std::int64_t def) {
    const json* v = member(p, key);
    if (v == nullptr) {
        return def;
    }
    bool ok = false;
    std::int64_t n = 0;
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        ok = u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        n = static_cast<std::int64_t>(u);
    } else if (v->is_number_integer()) {
        ok = true;
        n = v->get<std::int64_t>();
    }
    if (!ok || n < lo || n > hi) {
        return tl::unexpected(bad(
            id, fmt::format("`{}` must be an integer in {}..{}, got {}", key, lo, hi, v->dump())));
    }
    return n;
}

tl::expected<bool, CommandError> read_bool(std::string_view id, const json& p, std::string_view key,
                                           bool def) {
    const json* v = member(p, key);
    if (v == nullptr) {
        return def;
    }
    if (!v->is_boolean()) {
        return tl::unexpected(
            bad(id, fmt::format("`{}` must be true or false, got {}", key, v->dump())));
    }
    return v->get<bool>();
}

tl::expected<std::optional<std::string>, CommandError> read_string(std::string_view id,
                                                                   const json& p,
                                                                   std::string_view key) {
    const json* v = member(p, key);
    if (v == nullptr) {
        return std::optional<std::string>{};
    }
    if (!v->is_string()) {
        return tl::unexpected(
            bad(id, fmt::format("`{}` must be a string, got {}", key, v->dump())));
    }
    return std::optional<std::string>(v->get<std::string>());
}

tl::expected<std::optional<std::uint64_t>, CommandError> read_index(std::string_view id,
                                                                    const json& p,
                                                                    std::string_view key) {
    const json* v = member(p, key);
    if (v == nullptr) {
        return std::optional<std::uint64_t>{};
    }
    if (!is_index_value(*v)) {
        return tl::unexpected(
            bad(id, fmt::format("`{}` must be a non-negative integer, got {}", key, v->dump())));
    }
    return std::optional<std::uint64_t>(v->get<std::uint64_t>());
}

tl::expected<std::string, CommandError> require_string_param(const json& p, std::string_view key,
                                                             std::string_view id) {
    if (p.is_object()) {
        auto it = p.find(key);
        if (it != p.end() && it->is_string()) {
            std::string_view t = trim_unicode(it->get_ref<const std::string&>());
            if (!t.empty()) {
                return std::string(t);
            }
        }
    }
    return tl::unexpected(bad(id, fmt::format("missing `{}`", key)));
}

bool is_index_value(const json& v) {
    return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

bool param_value_matches(const ParamSchemaElement& e, const json& v) {
    switch (e.kind) {
        case ParamSchemaElement::Kind::Number: {
            if (!v.is_number()) {
                return false;
            }
            double d = v.get<double>();
            return std::isfinite(d) && d >= e.min && d <= e.max;
        }
        case ParamSchemaElement::Kind::Index:
            return is_index_value(v) && v.get<std::uint64_t>() <= e.index_max;
        case ParamSchemaElement::Kind::Choice: {
            if (!v.is_string()) {
                return false;
            }
            const auto& s = v.get_ref<const std::string&>();
            std::string_view rest = e.choices;
            while (true) {
                std::size_t bar = rest.find('|');
                if (rest.substr(0, bar) == s) {
                    return true;
                }
                if (bar == std::string_view::npos) {
                    return false;
                }
                rest.remove_prefix(bar + 1);
            }
        }
        case ParamSchemaElement::Kind::Bool:
            return v.is_boolean();
    }
    return false;
}

std::string describe_param_mismatch(const ParamSchemaElement& e) {
    switch (e.kind) {
        case ParamSchemaElement::Kind::Number:
            if (e.min == std::numeric_limits<double>::lowest() &&
                e.max == std::numeric_limits<double>::max()) {
                return "a finite number";
            }
            return fmt::format("a number in {}..{}", e.min, e.max);
        case ParamSchemaElement::Kind::Index:
            return fmt::format("an integer in 0..{}", e.index_max);
        case ParamSchemaElement::Kind::Choice:
            return fmt::format("one of {}", e.choices);
        case ParamSchemaElement::Kind::Bool:
            return "a boolean";
    }
    return {};
}

}  // namespace velmora::engine
