// Raw values of one parsed subcommand, shared by the parser and the record binders.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "arg_defs.hpp"
#include "command_line.hpp"

namespace velmora::cli::detail {

struct RawValue {
    std::string text;
    bool from_env = false;  // read from the argument's environment fallback
};

/// The values each argument of a subcommand received, before typing.
class ParsedArgs {
public:
    explicit ParsedArgs(const SubcommandDef& def);

    const SubcommandDef& def() const { return def_; }
    const std::vector<const ArgDef*>& args() const { return args_; }

    std::vector<RawValue>& values_at(std::size_t index) { return values_[index]; }
    const std::vector<RawValue>& values(std::string_view id) const;
    const RawValue* first(std::string_view id) const;
    bool flag(std::string_view id) const { return !values(id).empty(); }
    bool present(std::string_view id) const { return !values(id).empty(); }
    bool from_command_line(std::string_view id) const;

    /// Argument indices of the option values in command-line order.
    std::vector<std::size_t> order;

    /// A report with this subcommand's usage.
    ArgError error(ArgErrorKind kind, std::string_view message) const;
    /// "invalid value '{}' for '{}': {}", naming the environment variable when the value came
    /// from it.
    ArgError invalid_value(std::string_view id, const RawValue& value,
                           std::string_view reason) const;
    /// "the argument '{}' cannot be used with '{}'" with the display forms of the two.
    ArgError conflict(std::string_view id_a, std::string_view id_b) const;

    /// Reads the argument's single value with `parse` (text -> tl::expected<T, E>), turning a
    /// refusal into an invalid-value report; absent gives an empty optional.
    template <class F, class Reason>
    auto typed(std::string_view id, F&& parse, Reason&& reason) const
        -> tl::expected<std::optional<typename decltype(parse(std::string_view{}))::value_type>,
                        ArgError> {
        const RawValue* raw = first(id);
        if (raw == nullptr) {
            return std::nullopt;
        }
        auto parsed = parse(std::string_view(raw->text));
        if (!parsed) {
            return tl::unexpected(invalid_value(id, *raw, reason(parsed.error())));
        }
        return std::optional(std::move(*parsed));
    }

private:
    std::size_t index_of(std::string_view id) const;

    const SubcommandDef& def_;
    std::vector<const ArgDef*> args_;
    std::vector<std::vector<RawValue>> values_;
};

/// Types the values into the subcommand's record.
tl::expected<Cli, ArgError> bind_record(const ParsedArgs& parsed);
/// The checks that span several arguments: run's argument groups, the control-token and
/// automation-root rules of mcp and serve, and where their values came from.
tl::expected<void, ArgError> check_cross_options(Cli& cli, const ParsedArgs& parsed);

}  // namespace velmora::cli::detail
