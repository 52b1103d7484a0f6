// Renders help pages and error reports from the argument tables.
#include "help_text.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace velmora::cli {
namespace {

constexpr std::string_view kHelpFlagHelp = "Print help";
constexpr std::string_view kHelpCommandHelp =
    "Print this message or the help of the given subcommand(s)";

// Counts characters (scalar values), not bytes, so names with "…" or "›" align.
std::size_t width(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

constexpr std::size_t kPageWidth = 100;
constexpr std::size_t kWidestNameColumn = 40;  // wider names put their help on the next line
constexpr std::size_t kNextLineIndent = 10;
// Joins words that wrapping must keep on one line; printed as a space.
constexpr char kKeepTogether = '\x1f';

// Appends `text` word-wrapped to the page width; continuation lines start at column `indent`,
// and the first line continues from column `column`.
void append_wrapped(std::string& out, std::string_view text, std::size_t column,
                    std::size_t indent) {
    std::size_t at = column;
    bool first_word = true;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find(' '), text.size());
        const std::string_view word = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!first_word && at + 1 + width(word) > kPageWidth) {
            out += '\n' + std::string(indent, ' ');
            at = indent;
        } else if (!first_word) {
            out += ' ';
            ++at;
        }
        for (char c : word) {
            out += c == kKeepTogether ? ' ' : c;
        }
        at += width(word);
        first_word = false;
    }
}

using Rows = std::vector<std::pair<std::string, std::string>>;

void append_section(std::string& out, std::string_view title, const Rows& rows, std::size_t w) {
    if (rows.empty()) {
        return;
    }
    out += fmt::format("\n{}:\n", title);
    const bool next_line = w > kWidestNameColumn;
    for (const auto& [name, help] : rows) {
        out += "  " + name;
        if (!help.empty() && next_line) {
            out += '\n' + std::string(kNextLineIndent, ' ');
            append_wrapped(out, help, kNextLineIndent, kNextLineIndent);
        } else if (!help.empty()) {
            out += std::string(w - width(name) + 2, ' ');
            append_wrapped(out, help, w + 4, w + 4);
        }
        out += '\n';
    }
}

std::string wrapped(std::string_view paragraph) {
    std::string out;
    append_wrapped(out, paragraph, 0, 0);
    return out;
}

std::string option_row_name(const ArgDef& arg) {
    return "    " + display_form(arg);  // aligned behind the "-h, " of the help option
}

std::string option_row_help(const ArgDef& arg) {
    std::string help(arg.help);
    if (!arg.env.empty()) {
        // The value is never shown: a fallback can hold a secret such as the control token.
        help += fmt::format("{}[env:{}{}]", help.empty() ? "" : " ", kKeepTogether, arg.env);
    }
    return help;
}

}  // namespace

std::string usage_line(const SubcommandDef* def) {
    if (def == nullptr) {
        return fmt::format("{} <COMMAND>", kProgramName);
    }
    std::string line = fmt::format("{} {}", kProgramName, def->name);
    if (!def->usage_tail.empty()) {
        return line + " " + std::string(def->usage_tail);
    }
    bool has_optional = false;
    std::string required_options;
    std::string positionals;
    def->for_each_arg([&](const ArgDef& arg) {
        if (arg.positional()) {
            positionals += " " + display_form(arg);
        } else if (arg.required) {
            required_options += " " + display_form(arg);
        } else {
            has_optional = true;
        }
    });
    return line + (has_optional ? " [OPTIONS]" : "") + required_options + positionals;
}

std::string top_help() {
    std::string out = fmt::format("{}\n\nUsage: {}\n", kProgramAbout, usage_line(nullptr));
    Rows commands;
    for (const auto& def : subcommand_defs()) {
        commands.emplace_back(std::string(def.name), std::string(def.about));
    }
    commands.emplace_back("help", std::string(kHelpCommandHelp));
    std::size_t w = 0;
    for (const auto& row : commands) {
        w = std::max(w, width(row.first));
    }
    append_section(out, "Commands", commands, w);
    append_section(out, "Options", {{"-h, --help", std::string(kHelpFlagHelp)}}, 10);
    return out;
}

std::string subcommand_help(const SubcommandDef& def) {
    std::string out = wrapped(def.about);
    if (!def.long_about.empty()) {
        out += "\n\n" + wrapped(def.long_about);
    }
    out += fmt::format("\n\nUsage: {}\n", usage_line(&def));
    Rows arguments;
    Rows options;
    def.for_each_arg([&](const ArgDef& arg) {
        if (arg.positional()) {
            arguments.emplace_back(display_form(arg), option_row_help(arg));
        } else {
            options.emplace_back(option_row_name(arg), option_row_help(arg));
        }
    });
    options.emplace_back("-h, --help", std::string(kHelpFlagHelp));
    std::size_t w = 0;
    for (const Rows* rows : {&arguments, &options}) {
        for (const auto& row : *rows) {
            w = std::max(w, width(row.first));
        }
    }
    append_section(out, "Arguments", arguments, w);
    append_section(out, "Options", options, w);
    return out;
}

std::string error_report(const SubcommandDef* def, std::string_view message) {
    return fmt::format("error: {}\n\nUsage: {}\n\nFor more information, try '--help'.\n", message,
                       usage_line(def));
}

}  // namespace velmora::cli
