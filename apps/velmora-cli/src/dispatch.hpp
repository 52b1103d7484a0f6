// The program's main routine: parse, run one subcommand, print a failure, return the status.
#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace velmora::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;   // the subcommand failed
inline constexpr int kExitArgError = 2;  // the command line was refused

/// Parses `args` (without the program's name) and runs the chosen subcommand. Help requests go
/// to `out` (status 0); argument errors, and the help of a bare call, to `err` (status 2); a
/// subcommand failure is printed to `err` as "error: {}" (status 1). Failed writes are ignored.
int cli_dispatch(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace velmora::cli
