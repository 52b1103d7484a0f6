// Reading manifest records from the parsed JSON value: the value readers of numbers, texts and
// names, the generic record reader (object and array forms), and the reader's message texts.
// Every reader returns the value or the first error as plain text; the caller wraps it.
#pragma once

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::format {

using Json = nlohmann::json;
template <typename T>
using ReadResult = tl::expected<T, std::string>;
using ReadStatus = tl::expected<void, std::string>;

/// How the reader names a value in its messages: null, boolean `true`, integer `5`,
/// floating point `1.5`, string "text", sequence, map.
std::string describe_json(const Json& v);
std::string invalid_type(const Json& v, std::string_view expected);
std::string invalid_value(const Json& v, std::string_view expected);
/// "unknown variant `{}`, expected {}" with the names listed in table order.
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);

ReadResult<std::uint64_t> read_u64(const Json& v);
ReadResult<std::uint32_t> read_u32(const Json& v);
ReadResult<std::uint8_t> read_u8(const Json& v);
ReadResult<std::int32_t> read_i32(const Json& v);
ReadResult<float> read_f32(const Json& v);
ReadResult<double> read_f64(const Json& v);
ReadResult<bool> read_bool(const Json& v);
ReadResult<std::string> read_string(const Json& v);
/// A fixed array of exactly two f64 ("an array of length 2").
ReadResult<std::array<double, 2>> read_f64_pair(const Json& v);
/// A list of f64 ("a sequence").
ReadResult<std::vector<double>> read_f64_list(const Json& v);

/// Index of `name` in `names`, or the unknown-variant error.
ReadResult<std::size_t> match_variant(std::string_view name,
                                      std::span<const std::string_view> names);
/// A name-only enumeration value: a string, or an object whose only member is the name with a
/// null (or empty object) value. Returns the variant's index in `names`.
ReadResult<std::size_t> read_unit_variant(const Json& v, std::span<const std::string_view> names);

/// What a record member needs when the record leaves it out.
enum class Need : std::uint8_t {
    Required,  // error in both forms
    Optional,  // absent in the object form; required in the array form
    Default,   // takes its value when missing, in both forms
};

struct RecordSpec {
    std::string_view
        name;  // expecting text, e.g. "struct LayerM" or "struct variant ContentM::Raster"
    std::span<const std::string_view> keys;
    std::span<const Need> needs;
    bool buffered = false;  // members of a tagged variant: too-long arrays name the member count
};

/// Position of `key` in the record's member table, or keys.size() (ignore).
std::size_t match_field(const RecordSpec& spec, std::string_view key);

/// Reads a record from an object (members in ascending key order, unknown keys skipped) or an
/// array (members in declared order). `read_member(pos, value)` reads one present member; the
/// caller has set every member to its missing value beforehand.
template <typename Fn>
ReadStatus read_record(const Json& v, const RecordSpec& spec, Fn&& read_member) {
    const std::size_t n = spec.keys.size();
    if (v.is_object()) {
        std::vector<bool> seen(n, false);
        for (const auto& [k, item] : v.items()) {
            const std::size_t pos = match_field(spec, k);
            if (pos >= n)
                continue;
            if (seen[pos])
                return tl::unexpected("duplicate field `" + k + "`");
            ReadStatus s = read_member(pos, item);
            if (!s)
                return s;
            seen[pos] = true;
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (!seen[i] && spec.needs[i] == Need::Required) {
                return tl::unexpected("missing field `" + std::string(spec.keys[i]) + "`");
            }
        }
        return {};
    }
    if (v.is_array()) {
        const std::size_t len = v.size();
        for (std::size_t i = 0; i < n && i < len; ++i) {
            ReadStatus s = read_member(i, v[i]);
            if (!s)
                return s;
        }
        for (std::size_t i = len; i < n; ++i) {
            if (spec.needs[i] != Need::Default) {
                return tl::unexpected("invalid length " + std::to_string(i) + ", expected " +
                                      std::string(spec.name) + " with " + std::to_string(n) +
                                      (n == 1 ? " element" : " elements"));
            }
        }
        if (len > n) {
            if (spec.buffered) {
                return tl::unexpected("invalid length " + std::to_string(len) + ", expected " +
                                      std::to_string(n) +
                                      (n == 1 ? " element in sequence" : " elements in sequence"));
            }
            return tl::unexpected("invalid length " + std::to_string(len) +
                                  ", expected fewer elements in array");
        }
        return {};
    }
    return tl::unexpected(invalid_type(v, spec.name));
}

/// Reads a list with `read_one` for each element ("a sequence" when not an array).
template <typename T, typename Fn>
ReadResult<std::vector<T>> read_list(const Json& v, Fn&& read_one) {
    if (!v.is_array())
        return tl::unexpected(invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) {
        auto r = read_one(item);
        if (!r)
            return tl::unexpected(std::move(r.error()));
        out.push_back(std::move(*r));
    }
    return out;
}

}  // namespace velmora::format
