// The declared command line: every subcommand with its arguments, help texts and fallbacks.
// The parser, the help renderer and the error reports all read these tables.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmora::cli {

enum class ArgKind : std::uint8_t {
    Flag,  // takes no value
    Text,  // one value that must be valid UTF-8
    Path,  // one value kept as the operating system gave it
};

/// One argument: a long option when `long_name` is set, else a positional.
struct ArgDef {
    std::string_view id;          // the record field it fills
    std::string_view long_name;   // without the leading "--"; empty for a positional
    std::string_view value_name;  // shown as <VALUE>; empty for a flag
    std::string_view help;
    std::string_view env = {};  // environment fallback; empty for none
    ArgKind kind = ArgKind::Text;
    bool required = false;
    bool repeats = false;

    bool positional() const { return long_name.empty(); }
};

/// One subcommand: its arguments come in up to three groups, listed in help order.
struct SubcommandDef {
    std::string_view name;
    std::string_view about;
    std::string_view long_about;  // the paragraph after `about` in help; empty for none
    std::string_view usage_tail;  // replaces the computed usage after the name; empty: computed
    std::array<std::span<const ArgDef>, 3> groups;

    /// Every argument, in help order.
    template <class F>
    void for_each_arg(F&& f) const {
        for (const auto& group : groups) {
            for (const auto& arg : group) {
                f(arg);
            }
        }
    }
    const ArgDef* find(std::string_view id) const;
};

inline constexpr std::string_view kProgramName = "velmora-cli";
inline constexpr std::string_view kProgramAbout = "velmora-cli: headless Velmora";

/// The nine subcommands, in declaration order.
std::span<const SubcommandDef> subcommand_defs();
/// The subcommand named `name`, or null.
const SubcommandDef* find_subcommand(std::string_view name);

/// How help and error reports show an argument: "--port <PORT>", "--in-place", "<IN>", "[FILE]",
/// "[FILE-OR-DIR]...".
std::string display_form(const ArgDef& arg);

}  // namespace velmora::cli
