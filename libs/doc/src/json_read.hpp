// Strict readers of records from JSON values, with plain one-line messages: a wrong kind of
// value ("invalid type: integer `3`, expected a boolean"), an out-of-range integer, a wrong
// length, an unknown enumeration variant, or a missing field of a record without defaults.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace velmora::doc::detail {

using json = nlohmann::json;
using ReadError = std::optional<std::string>;  // none: the member was read

/// How a value is described in messages: "null", "boolean `true`", "integer `3`",
/// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe(const json& v);
std::string invalid_type(const json& v, std::string_view expected);
std::string invalid_length(std::size_t n, std::string_view expected);

/// Writes an f32 as the exact widened double, or null when it is not finite.
json write_f32(float f);

ReadError read_string(const json& v, std::string& out);
ReadError read_opt_string(const json& v, std::optional<std::string>& out);
ReadError read_bool(const json& v, bool& out);
ReadError read_f32(const json& v, float& out);
ReadError read_opt_f32(const json& v, std::optional<float>& out);
/// Unsigned integers up to `max`; {expected} names the type ("u16", "u32").
ReadError read_unsigned(const json& v, std::uint64_t max, std::string_view type,
                        std::uint64_t& out);
/// A variant name, or an object with one member whose key names a variant and whose value is
/// null. `names` lists the variants in index order.
ReadError read_enum(const json& v, std::span<const std::string_view> names, std::size_t& out);

template <typename E, std::size_t N>
ReadError read_enum_as(const json& v, const std::string_view (&names)[N], E& out) {
    std::size_t i = 0;
    if (auto e = read_enum(v, std::span<const std::string_view>(names, N), i))
        return e;
    out = static_cast<E>(i);
    return std::nullopt;
}

template <typename R>
struct Member {
    std::string_view key;
    std::function<ReadError(const json&, R&)> read;
};

/// Reads a record from an object (members by key, unknown keys ignored) or an array (members
/// in declaration order). Absent members keep the defaults of `R` when `has_defaults`,
/// otherwise the first absent one fails with "missing field `key`".
template <typename R>
tl::expected<R, std::string> read_record(const json& v, std::string_view name,
                                         const std::vector<Member<R>>& members, bool has_defaults) {
    R r{};
    if (v.is_object()) {
        std::vector<bool> seen(members.size(), false);
        for (auto it = v.begin(); it != v.end(); ++it) {
            for (std::size_t i = 0; i < members.size(); ++i) {
                if (members[i].key != it.key())
                    continue;
                if (auto e = members[i].read(it.value(), r))
                    return tl::unexpected(*e);
                seen[i] = true;
                break;
            }
        }
        if (!has_defaults) {
            for (std::size_t i = 0; i < members.size(); ++i) {
                if (!seen[i]) {
                    return tl::unexpected("missing field `" + std::string(members[i].key) + "`");
                }
            }
        }
        return r;
    }
    if (v.is_array()) {
        const std::size_t n = v.size();
        for (std::size_t i = 0; i < members.size() && i < n; ++i) {
            if (auto e = members[i].read(v[i], r))
                return tl::unexpected(*e);
        }
        if (n < members.size() && !has_defaults) {
            return tl::unexpected(invalid_length(n, "struct " + std::string(name) + " with " +
                                                        std::to_string(members.size()) +
                                                        " elements"));
        }
        if (n > members.size()) {
            return tl::unexpected(invalid_length(n, "fewer elements in array"));
        }
        return r;
    }
    return tl::unexpected(invalid_type(v, "struct " + std::string(name)));
}

}  // namespace velmora::doc::detail
