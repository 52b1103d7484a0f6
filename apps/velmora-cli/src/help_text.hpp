// Help pages, usage lines and argument-error reports of the command line, as plain text.
#pragma once

#include <string>
#include <string_view>

#include "arg_defs.hpp"

namespace velmora::cli {

/// The top-level help: about, usage, the subcommands in order, the help options.
std::string top_help();
/// The help of one subcommand: about, long about, usage, arguments and options.
std::string subcommand_help(const SubcommandDef& def);

/// "velmora-cli <COMMAND>" or "velmora-cli convert [OPTIONS] <IN> <OUT>" (null: the top level).
std::string usage_line(const SubcommandDef* def);

/// "error: {message}", a blank line, "Usage: {usage}", a blank line and the --help hint; ends
/// with a line break.
std::string error_report(const SubcommandDef* def, std::string_view message);

}  // namespace velmora::cli
