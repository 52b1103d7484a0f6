// The parse step: from the user's arguments to one typed subcommand record, or an argument error
// rendered the way the program prints it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <tl/expected.hpp>

#include "cli_args.hpp"

namespace velmora::cli {

enum class ArgErrorKind : std::uint8_t {
    DisplayHelp,                               // -h, --help or help: printed on stdout, status 0
    DisplayHelpOnMissingArgumentOrSubcommand,  // a bare call: the top-level help as an error
    InvalidValue,
    ArgumentConflict,
    MissingRequiredArgument,
    UnknownArgument,
    InvalidSubcommand,
    InvalidUtf8,
    ArgumentUsedMultipleTimes,
    MissingValue,
    UnexpectedValue,
};

/// A refused command line or a help request, with the text to print (ending with a line break).
struct ArgError {
    ArgErrorKind kind;
    std::string text;
};

/// Parses the user's arguments (without the program's own name). `--help` or `-h` anywhere
/// before a `--` wins over argument errors. Environment fallbacks are read from the process
/// environment; a blank value counts as unset.
tl::expected<Cli, ArgError> cli_command(std::span<const std::string> args);

}  // namespace velmora::cli
