// The parse step. CLI11 reads the long options, flags, help flags and environment fallbacks of
// the chosen subcommand; this file adds what the program's command line needs beyond it: blank
// fallbacks counting as unset, the help rescue, positionals after "--", strict one-value options,
// error reports that name an environment variable, and the order of --cmd and --params.
#include "command_line.hpp"

#include <algorithm>
#include <cstdlib>
#include <ranges>
#include <unordered_set>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "help_text.hpp"
#include "parsed_args.hpp"
#include "text.hpp"

namespace velmora::cli {
namespace {

using detail::ParsedArgs;
using detail::RawValue;

// What CLI11 records for an option that was given without a value.
constexpr std::string_view kMissingValue = "\x01missing value\x01";
// CLI11 reads a bare "++" as the end of a subcommand; it reaches CLI11 in this disguise so that
// it stays an ordinary word (a file name or an option value).
constexpr std::string_view kPlusPlus = "\x01++\x01";

std::string undisguise(std::string word) {
    return word == kPlusPlus ? std::string("++") : word;
}

tl::unexpected<ArgError> fail(ArgErrorKind kind, std::string text) {
    return tl::unexpected(ArgError{kind, std::move(text)});
}

bool valid_first_char(char c) {
    return c != '-' && c != '!' && c != ' ' && c != '\n';
}

// The words CLI11 reads as options: "--name[=value]", or "-x..." with x not a digit.
bool looks_like_option(std::string_view s) {
    if (s.size() > 2 && s.starts_with("--") && valid_first_char(s[2])) {
        return true;
    }
    return s.size() > 1 && s[0] == '-' && valid_first_char(s[1]) && !(s[1] >= '0' && s[1] <= '9');
}

bool asks_for_help(std::span<const std::string> args) {
    for (const auto& arg : args) {
        if (arg == "--") {
            return false;
        }
        if (arg == "--help" || arg == "-h") {
            return true;
        }
    }
    return false;
}

// An empty value written as "--name=" becomes "--name" "" so that it stays the option's value.
std::vector<std::string> split_empty_equals(const SubcommandDef& def,
                                            std::span<const std::string> head) {
    std::vector<std::string> out;
    out.reserve(head.size() + 1);
    for (const auto& arg : head) {
        const ArgDef* match = nullptr;
        if (arg.size() > 3 && arg.starts_with("--") && arg.back() == '=') {
            const std::string_view name = std::string_view(arg).substr(2, arg.size() - 3);
            def.for_each_arg([&](const ArgDef& a) {
                if (!a.positional() && a.kind != ArgKind::Flag && a.long_name == name) {
                    match = &a;
                }
            });
        }
        if (match != nullptr) {
            out.push_back(arg.substr(0, arg.size() - 1));
            out.emplace_back();
        } else {
            out.push_back(arg);
        }
    }
    return out;
}

// Declares one subcommand's options to CLI11. Values are kept as raw text; typing, repeat and
// required checks happen afterwards so that their reports read as the program's own.
std::vector<CLI::Option*> declare_options(CLI::App& sub, const SubcommandDef& def) {
    std::vector<CLI::Option*> options;
    def.for_each_arg([&](const ArgDef& arg) {
        if (arg.positional()) {
            options.push_back(nullptr);
            return;
        }
        const std::string name = fmt::format("--{}", arg.long_name);
        CLI::Option* opt =
            arg.kind == ArgKind::Flag
                ? sub.add_flag(name)
                : sub.add_option(name)->expected(0, 1)->default_str(std::string(kMissingValue));
        opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        if (!arg.env.empty()) {
            // A fallback that is set but blank counts as unset for this run.
            const char* value = std::getenv(std::string(arg.env).c_str());
            if (value == nullptr || !is_blank(value)) {
                opt->envname(std::string(arg.env));
            }
        }
        options.push_back(opt);
    });
    return options;
}

// Moves CLI11's results into `parsed`; returns the words CLI11 did not take, in order.
std::vector<std::string> collect(CLI::App& app, CLI::App& sub,
                                 const std::vector<CLI::Option*>& options, ParsedArgs& parsed) {
    const auto order = sub.parse_order();
    const std::unordered_set<const CLI::Option*> seen(order.begin(), order.end());
    for (std::size_t i = 0; i < options.size(); ++i) {
        const CLI::Option* opt = options[i];
        if (opt == nullptr) {
            continue;
        }
        for (const auto& result : opt->results()) {
            parsed.values_at(i).push_back({undisguise(result), !seen.contains(opt)});
        }
    }
    for (const CLI::Option* opt : order) {
        const auto it = std::find(options.begin(), options.end(), opt);
        if (it != options.end()) {
            parsed.order.push_back(static_cast<std::size_t>(it - options.begin()));
        }
    }
    std::vector<std::string> rest;
    for (auto& word : sub.remaining()) {
        rest.push_back(undisguise(std::move(word)));
    }
    for (auto& word : app.remaining()) {
        rest.push_back(undisguise(std::move(word)));
    }
    return rest;
}

tl::expected<void, ArgError> check_values(const ParsedArgs& parsed) {
    for (std::size_t i = 0; i < parsed.args().size(); ++i) {
        const ArgDef& arg = *parsed.args()[i];
        const auto& values = parsed.values(arg.id);
        for (const auto& value : values) {
            if (arg.kind == ArgKind::Text && !is_valid_utf8(value.text)) {
                return tl::unexpected(
                    parsed.error(ArgErrorKind::InvalidUtf8,
                                 "invalid UTF-8 was detected in one or more arguments"));
            }
            if (arg.positional()) {
                continue;
            }
            if (value.text == kMissingValue) {
                return tl::unexpected(
                    parsed.error(ArgErrorKind::MissingValue,
                                 fmt::format("a value is required for '{}' but none was supplied",
                                             display_form(arg))));
            }
            if (arg.kind == ArgKind::Flag && value.text != "true") {
                return tl::unexpected(parsed.error(
                    ArgErrorKind::UnexpectedValue,
                    fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                to_display(value.text), display_form(arg))));
            }
        }
        if (values.size() > 1 && !arg.repeats) {
            return tl::unexpected(parsed.error(
                ArgErrorKind::ArgumentUsedMultipleTimes,
                fmt::format("the argument '{}' cannot be used multiple times", display_form(arg))));
        }
    }
    return {};
}

// Hands the free words to the positionals in order; a repeating positional takes the rest.
tl::expected<void, ArgError> assign_positionals(ParsedArgs& parsed,
                                                const std::vector<std::string>& words) {
    std::size_t next = 0;
    for (std::size_t i = 0; i < parsed.args().size() && next < words.size(); ++i) {
        const ArgDef& arg = *parsed.args()[i];
        if (!arg.positional()) {
            continue;
        }
        do {
            parsed.values_at(i).push_back({words[next++], false});
        } while (arg.repeats && next < words.size());
    }
    if (next < words.size()) {
        return tl::unexpected(
            parsed.error(ArgErrorKind::UnknownArgument,
                         fmt::format("unexpected argument '{}' found", to_display(words[next]))));
    }
    return {};
}

tl::expected<void, ArgError> check_required(const ParsedArgs& parsed) {
    std::string missing;
    for (const ArgDef* arg : parsed.args()) {
        if (arg->required && !parsed.present(arg->id)) {
            missing += "\n  " + display_form(*arg);
        }
    }
    if (missing.empty()) {
        return {};
    }
    return tl::unexpected(
        parsed.error(ArgErrorKind::MissingRequiredArgument,
                     "the following required arguments were not provided:" + missing));
}

// Runs CLI11 over the words before "--" (the top level with all nine subcommands, `def` chosen)
// and fills `parsed` with the option values; returns the words it left free, in order.
tl::expected<std::vector<std::string>, ArgError> scan_options(const SubcommandDef& def,
                                                              std::span<const std::string> head,
                                                              ParsedArgs& parsed) {
    CLI::App app{std::string(kProgramAbout), std::string(kProgramName)};
    app.allow_extras();
    // Exactly one subcommand: once it is chosen, other subcommand names are ordinary words.
    app.require_subcommand(1);
    std::vector<CLI::Option*> options;
    CLI::App* chosen = nullptr;
    for (const auto& sd : subcommand_defs()) {
        CLI::App* sub = app.add_subcommand(std::string(sd.name), std::string(sd.about));
        sub->allow_extras();
        auto declared = declare_options(*sub, sd);
        if (&sd == &def) {
            options = std::move(declared);
            chosen = sub;
        }
    }
    std::vector<std::string> reversed;
    for (const auto& word : split_empty_equals(def, head) | std::views::reverse) {
        reversed.push_back(word == "++" ? std::string(kPlusPlus) : word);
    }
    reversed.emplace_back(def.name);
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return fail(ArgErrorKind::DisplayHelp, subcommand_help(def));
    } catch (const CLI::ParseError& e) {
        return fail(ArgErrorKind::UnknownArgument, error_report(&def, e.what()));
    }
    return collect(app, *chosen, options, parsed);
}

tl::expected<Cli, ArgError> parse_subcommand(const SubcommandDef& def,
                                             std::span<const std::string> rest) {
    const auto dashes = std::find(rest.begin(), rest.end(), "--");
    ParsedArgs parsed(def);
    auto free_words = scan_options(def, {rest.begin(), dashes}, parsed);
    if (!free_words) {
        return tl::unexpected(free_words.error());
    }
    std::vector<std::string> words;
    for (auto& word : *free_words) {
        if (looks_like_option(word)) {
            return tl::unexpected(
                parsed.error(ArgErrorKind::UnknownArgument,
                             fmt::format("unexpected argument '{}' found", to_display(word))));
        }
        words.push_back(std::move(word));
    }
    if (dashes != rest.end()) {
        words.insert(words.end(), std::next(dashes), rest.end());
    }
    if (auto ok = assign_positionals(parsed, words); !ok) {
        return tl::unexpected(ok.error());
    }
    if (auto ok = check_values(parsed); !ok) {
        return tl::unexpected(ok.error());
    }
    auto cli = detail::bind_record(parsed);
    if (!cli) {
        return cli;
    }
    if (auto ok = check_required(parsed); !ok) {
        return tl::unexpected(ok.error());
    }
    if (auto ok = detail::check_cross_options(*cli, parsed); !ok) {
        return tl::unexpected(ok.error());
    }
    return cli;
}

tl::expected<Cli, ArgError> parse_help_command(std::span<const std::string> rest) {
    if (rest.empty() || rest[0] == "-h" || rest[0] == "--help") {
        return fail(ArgErrorKind::DisplayHelp, top_help());
    }
    const SubcommandDef* def = find_subcommand(rest[0]);
    if (def == nullptr || rest.size() > 1) {
        const std::string& word = def == nullptr ? rest[0] : rest[1];
        return fail(
            ArgErrorKind::InvalidSubcommand,
            error_report(def, fmt::format("unrecognized subcommand '{}'", to_display(word))));
    }
    return fail(ArgErrorKind::DisplayHelp, subcommand_help(*def));
}

tl::expected<Cli, ArgError> parse_once(std::span<const std::string> args) {
    if (args.empty()) {
        return fail(ArgErrorKind::DisplayHelpOnMissingArgumentOrSubcommand, top_help());
    }
    const std::string& first = args[0];
    if (first == "-h" || first == "--help") {
        return fail(ArgErrorKind::DisplayHelp, top_help());
    }
    if (first == "help") {
        return parse_help_command(args.subspan(1));
    }
    if (const SubcommandDef* def = find_subcommand(first)) {
        return parse_subcommand(*def, args.subspan(1));
    }
    // The top level takes nothing but a subcommand and its help options.
    if (looks_like_option(first) || first == "--") {
        return fail(ArgErrorKind::UnknownArgument,
                    error_report(nullptr,
                                 fmt::format("unexpected argument '{}' found", to_display(first))));
    }
    return fail(
        ArgErrorKind::InvalidSubcommand,
        error_report(nullptr, fmt::format("unrecognized subcommand '{}'", to_display(first))));
}

}  // namespace

tl::expected<Cli, ArgError> cli_command(std::span<const std::string> args) {
    auto result = parse_once(args);
    if (result || result.error().kind == ArgErrorKind::DisplayHelp || !asks_for_help(args)) {
        return result;
    }
    // --help before any "--" wins: show the help of the subcommand named first, or the report
    // on that first word when it names none.
    const std::string rescue[] = {args[0], "--help"};
    auto second = parse_once(rescue);
    if (!second) {
        return second;
    }
    return result;
}

}  // namespace velmora::cli
