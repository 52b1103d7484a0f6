// Value readers and message texts of the manifest's record readers.
#include "json/record_reader.hpp"

#include "json/manifest_writer.hpp"

#include <cmath>
#include <limits>

namespace velmora::format {

std::string describe_json(const Json& v) {
    using T = Json::value_t;
    switch (v.type()) {
        case T::null:
            return "null";
        case T::boolean:
            return v.get<bool>() ? "boolean `true`" : "boolean `false`";
        case T::number_unsigned:
            return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case T::number_integer:
            return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case T::number_float:
            return "floating point `" + manifest_f64_text(v.get<double>()) + "`";
        case T::string: {
            std::string out = "string ";
            append_json_string(out, v.get_ref<const std::string&>());
            return out;
        }
        case T::array:
            return "sequence";
        case T::object:
            return "map";
        case T::binary:
        case T::discarded:
            return "bytes";
    }
    return "value";
}

std::string invalid_type(const Json& v, std::string_view expected) {
    return "invalid type: " + describe_json(v) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& v, std::string_view expected) {
    return "invalid value: " + describe_json(v) + ", expected " + std::string(expected);
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
    std::string out = "unknown variant `" + std::string(name) + "`, expected ";
    if (names.size() == 1)
        return out + "`" + std::string(names[0]) + "`";
    if (names.size() == 2) {
        return out + "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    }
    out += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i)
            out += ", ";
        out += "`" + std::string(names[i]) + "`";
    }
    return out;
}

namespace {

// Unsigned integer of at most `max`, named `type` in messages.
ReadResult<std::uint64_t> read_unsigned(const Json& v, std::uint64_t max, std::string_view type) {
    if (v.is_number_unsigned()) {
        const auto x = v.get<std::uint64_t>();
        if (x > max)
            return tl::unexpected(invalid_value(v, type));
        return x;
    }
    if (v.is_number_integer()) {
        const auto x = v.get<std::int64_t>();
        if (x < 0 || static_cast<std::uint64_t>(x) > max) {
            return tl::unexpected(invalid_value(v, type));
        }
        return static_cast<std::uint64_t>(x);
    }
    return tl::unexpected(invalid_type(v, type));
}

}  // namespace

ReadResult<std::uint64_t> read_u64(const Json& v) {
    return read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "u64");
}

ReadResult<std::uint32_t> read_u32(const Json& v) {
    return read_unsigned(v, 0xFFFFFFFFu, "u32").map([](auto x) {
        return static_cast<std::uint32_t>(x);
    });
}

ReadResult<std::uint8_t> read_u8(const Json& v) {
    return read_unsigned(v, 255, "u8").map([](auto x) { return static_cast<std::uint8_t>(x); });
}

ReadResult<std::int32_t> read_i32(const Json& v) {
    if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() > 0x7FFFFFFFu)
            return tl::unexpected(invalid_value(v, "i32"));
        return static_cast<std::int32_t>(v.get<std::uint64_t>());
    }
    if (v.is_number_integer()) {
        const auto x = v.get<std::int64_t>();
        if (x < std::numeric_limits<std::int32_t>::min() ||
            x > std::numeric_limits<std::int32_t>::max()) {
            return tl::unexpected(invalid_value(v, "i32"));
        }
        return static_cast<std::int32_t>(x);
    }
    return tl::unexpected(invalid_type(v, "i32"));
}

ReadResult<float> read_f32(const Json& v) {
    if (!v.is_number())
        return tl::unexpected(invalid_type(v, "f32"));
    if (v.is_number_unsigned())
        return static_cast<float>(v.get<std::uint64_t>());
    if (v.is_number_integer())
        return static_cast<float>(v.get<std::int64_t>());
    // Narrowing keeps the sign; a magnitude past the f32 range becomes infinite.
    return static_cast<float>(v.get<double>());
}

ReadResult<double> read_f64(const Json& v) {
    if (!v.is_number())
        return tl::unexpected(invalid_type(v, "f64"));
    if (v.is_number_unsigned())
        return static_cast<double>(v.get<std::uint64_t>());
    if (v.is_number_integer())
        return static_cast<double>(v.get<std::int64_t>());
    return v.get<double>();
}

ReadResult<bool> read_bool(const Json& v) {
    if (!v.is_boolean())
        return tl::unexpected(invalid_type(v, "a boolean"));
    return v.get<bool>();
}

ReadResult<std::string> read_string(const Json& v) {
    if (!v.is_string())
        return tl::unexpected(invalid_type(v, "a string"));
    return v.get<std::string>();
}

ReadResult<std::array<double, 2>> read_f64_pair(const Json& v) {
    if (!v.is_array())
        return tl::unexpected(invalid_type(v, "an array of length 2"));
    if (v.size() < 2) {
        return tl::unexpected("invalid length " + std::to_string(v.size()) +
                              ", expected an array of length 2");
    }
    std::array<double, 2> out{};
    for (std::size_t i = 0; i < 2; ++i) {
        auto x = read_f64(v[i]);
        if (!x)
            return tl::unexpected(x.error());
        out[i] = *x;
    }
    if (v.size() > 2) {
        return tl::unexpected("invalid length " + std::to_string(v.size()) +
                              ", expected fewer elements in array");
    }
    return out;
}

ReadResult<std::vector<double>> read_f64_list(const Json& v) {
    return read_list<double>(v, [](const Json& x) { return read_f64(x); });
}

ReadResult<std::size_t> match_variant(std::string_view name,
                                      std::span<const std::string_view> names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name)
            return i;
    }
    return tl::unexpected(unknown_variant(name, names));
}

ReadResult<std::size_t> read_unit_variant(const Json& v, std::span<const std::string_view> names) {
    if (v.is_string())
        return match_variant(v.get_ref<const std::string&>(), names);
    if (v.is_object()) {
        if (v.size() != 1) {
            return tl::unexpected(
                std::string("invalid value: map, expected map with a single key"));
        }
        const auto it = v.begin();
        auto idx = match_variant(it.key(), names);
        if (!idx)
            return idx;
        const Json& content = it.value();
        if (!content.is_null() && !(content.is_object() && content.empty())) {
            return tl::unexpected(invalid_type(content, "unit"));
        }
        return idx;
    }
    return tl::unexpected(invalid_type(v, "string or map"));
}

std::size_t match_field(const RecordSpec& spec, std::string_view key) {
    for (std::size_t i = 0; i < spec.keys.size(); ++i) {
        if (spec.keys[i] == key)
            return i;
    }
    return spec.keys.size();
}

}  // namespace velmora::format
