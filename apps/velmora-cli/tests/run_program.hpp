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
/// /dev/null, and waits for it.
ProgramResult run_program(const std::string& path, const std::vector<std::string>& args,
                          const std::vector<EnvChange>& env = {});

}  // namespace velmora::cli::testing
