// The refusal of an output path that names the input file.
#pragma once

#include <filesystem>

#include "subcommands.hpp"

namespace velmora::cli {

/// Succeeds when `in_place` is set or `output` names another file than `input`; otherwise fails
/// with `OutputIsInput` carrying `output` as typed. Two paths name one file when their
/// components match, when both exist with the same device and inode (hard links included), or,
/// when either cannot be opened, when their absolute forms match component by component
/// (case-sensitive; "." components and repeated separators do not count, ".." does).
CliResult check_output_not_input(bool in_place, const std::filesystem::path& input,
                                 const std::filesystem::path& output);

}  // namespace velmora::cli
