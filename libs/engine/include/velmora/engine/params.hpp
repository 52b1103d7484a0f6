// Non-throwing readers of command parameters. Each reader checks one member of the parameter
// object against its documented range and default and answers the value or the command's
// standard "invalid parameters" error; none of them throws on hostile input.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "velmora/engine/command_error.hpp"

namespace velmora::engine {

/// Deepest nesting accepted in parameter JSON read from outside.
inline constexpr int kMaxParamDepth = 64;

/// Parses untrusted JSON text without exceptions; refuses malformed text and nesting deeper
/// than `kMaxParamDepth` with "params are not valid JSON" or "params nest deeper than {}".
tl::expected<nlohmann::json, std::string> parse_params_text(std::string_view text);

/// `key` as a finite number in lo..hi; absent or null gives `def`. Errors name the command `id`.
tl::expected<double, CommandError> read_number(std::string_view id, const nlohmann::json& p,
                                               std::string_view key, double lo, double hi,
                                               double def);
/// `key` as an integer in lo..hi (no fraction); absent or null gives `def`.
tl::expected<std::int64_t, CommandError> read_int(std::string_view id, const nlohmann::json& p,
                                                  std::string_view key, std::int64_t lo,
                                                  std::int64_t hi, std::int64_t def);
/// `key` as a boolean; absent or null gives `def`.
tl::expected<bool, CommandError> read_bool(std::string_view id, const nlohmann::json& p,
                                           std::string_view key, bool def);
/// `key` as a string; absent or null gives nothing.
tl::expected<std::optional<std::string>, CommandError> read_string(std::string_view id,
                                                                   const nlohmann::json& p,
                                                                   std::string_view key);
/// `key` as a non-negative integer written without fraction; absent or null gives nothing.
tl::expected<std::optional<std::uint64_t>, CommandError> read_index(std::string_view id,
                                                                    const nlohmann::json& p,
                                                                    std::string_view key);

/// The member's string trimmed of white space at both ends; a missing, non-string or blank
/// member gives invalid parameters "missing `{}`".
tl::expected<std::string, CommandError> require_string_param(const nlohmann::json& p,
                                                             std::string_view key,
                                                             std::string_view id);

/// One schema element of the filter parameter check.
struct ParamSchemaElement {
    enum class Kind : std::uint8_t { Number, Index, Choice, Bool };
    Kind kind = Kind::Bool;
    double min = 0.0;
    double max = 0.0;
    std::uint64_t index_max = 0;
    std::string choices;  ///< Choice: allowed strings separated by "|"

    static ParamSchemaElement number(double lo, double hi) { return {Kind::Number, lo, hi, 0, {}}; }
    static ParamSchemaElement index(std::uint64_t hi) { return {Kind::Index, 0, 0, hi, {}}; }
    static ParamSchemaElement choice(std::string c) {
        return {Kind::Choice, 0, 0, 0, std::move(c)};
    }
    static ParamSchemaElement boolean() { return {}; }
};

bool param_value_matches(const ParamSchemaElement& e, const nlohmann::json& v);
/// "a finite number", "a number in {}..{}", "an integer in 0..{}", "one of {}", "a boolean".
std::string describe_param_mismatch(const ParamSchemaElement& e);

/// True for a JSON integer >= 0 (never a float such as 3.0).
bool is_index_value(const nlohmann::json& v);

}  // namespace velmora::engine
