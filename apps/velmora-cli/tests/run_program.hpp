// Runs a program with arguments and environment changes, capturing its output and status.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmora::cli::testing {

struct EnvChange {
    std::string name;
    std::optional<std::string> value;  // nullopt: unset
};

struct ProgramResult {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
};

/// Starts `path` with `args`, the test's environment changed by `env`, standard input from
/// /dev/null, and waits for it. With `broken_stdout`, standard output is a pipe whose reader has
/// already gone, so every write to it fails.
ProgramResult run_program(const std::string& path, const std::vector<std::string>& args,
                          const std::vector<EnvChange>& env = {}, bool broken_stdout = false);

}  // namespace velmora::cli::testing
