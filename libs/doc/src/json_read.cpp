#include "json_read.hpp"

#include <cmath>
#include <limits>

#include "debug_writer.hpp"
#include "velmora/base/types.hpp"

namespace velmora::doc::detail {

std::string describe(const json& v) {
    switch (v.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return v.get<bool>() ? "boolean `true`" : "boolean `false`";
        case json::value_t::number_unsigned:
            return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case json::value_t::number_integer:
            return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case json::value_t::number_float:
            return "floating point `" + format_real(v.get<double>()) + "`";
        case json::value_t::string:
            return "string " + quote(v.get_ref<const std::string&>());
        case json::value_t::array:
            return "sequence";
        case json::value_t::object:
            return "map";
        default:
            return "bytes";
    }
}

std::string invalid_type(const json& v, std::string_view expected) {
    return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t n, std::string_view expected) {
    return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

json write_f32(float f) {
    if (!std::isfinite(f))
        return json(nullptr);
    return json(static_cast<double>(f));
}

ReadError read_string(const json& v, std::string& out) {
    if (!v.is_string())
        return invalid_type(v, "a string");
    out = v.get<std::string>();
    return std::nullopt;
}

ReadError read_opt_string(const json& v, std::optional<std::string>& out) {
    if (v.is_null()) {
        out.reset();
        return std::nullopt;
    }
    std::string s;
    if (auto e = read_string(v, s))
        return e;
    out = std::move(s);
    return std::nullopt;
}

ReadError read_bool(const json& v, bool& out) {
    if (!v.is_boolean())
        return invalid_type(v, "a boolean");
    out = v.get<bool>();
    return std::nullopt;
}

namespace {

// Rounds a double to single precision; beyond the single-precision range it becomes infinite
// (a value past FLT_MAX by half an ulp or more rounds away).
float to_f32(double d) {
    constexpr double kOverflow = 3.4028235677973366e38;  // FLT_MAX + half an ulp
    if (std::isfinite(d) && std::fabs(d) >= kOverflow) {
        return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(d));
    }
    return static_cast<float>(d);
}

}  // namespace

ReadError read_f32(const json& v, float& out) {
    switch (v.type()) {
        case json::value_t::number_unsigned:
            out = static_cast<float>(v.get<std::uint64_t>());
            return std::nullopt;
        case json::value_t::number_integer:
            out = static_cast<float>(v.get<std::int64_t>());
            return std::nullopt;
        case json::value_t::number_float:
            out = to_f32(v.get<double>());
            return std::nullopt;
        default:
            return invalid_type(v, "f32");
    }
}

ReadError read_opt_f32(const json& v, std::optional<float>& out) {
    if (v.is_null()) {
        out.reset();
        return std::nullopt;
    }
    float f = 0.0f;
    if (auto e = read_f32(v, f))
        return e;
    out = f;
    return std::nullopt;
}

ReadError read_unsigned(const json& v, std::uint64_t max, std::string_view type,
                        std::uint64_t& out) {
    if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
        const auto n = v.is_number_unsigned() ? v.get<std::uint64_t>()
                                              : static_cast<std::uint64_t>(v.get<std::int64_t>());
        if (n > max)
            return "invalid value: " + describe(v) + ", expected " + std::string(type);
        out = n;
        return std::nullopt;
    }
    if (v.is_number_integer()) {
        return "invalid value: " + describe(v) + ", expected " + std::string(type);
    }
    return invalid_type(v, type);
}

ReadError read_enum(const json& v, std::span<const std::string_view> names, std::size_t& out) {
    auto find = [&](const std::string& name) -> ReadError {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) {
                out = i;
                return std::nullopt;
            }
        }
        std::string msg = "unknown variant `" + name + "`, expected one of ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i)
                msg += ", ";
            msg += "`" + std::string(names[i]) + "`";
        }
        return msg;
    };
    if (v.is_string())
        return find(v.get<std::string>());
    if (v.is_object()) {
        if (v.size() != 1)
            return std::string("invalid value: map, expected map with a single key");
        if (auto e = find(v.begin().key()))
            return e;
        if (!v.begin().value().is_null())
            return invalid_type(v.begin().value(), "unit");
        return std::nullopt;
    }
    return invalid_type(v, "string or map");
}

}  // namespace velmora::doc::detail
