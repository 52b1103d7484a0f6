// Writes a JSON value to one of the program's writers.
#pragma once

#include <iosfwd>

#include <nlohmann/json_fwd.hpp>

#include "subcommands.hpp"

namespace velmora::cli {

/// Writes `value` and one line break in a single write: on one line when `compact`, otherwise
/// indented by two spaces per level. Object keys come out sorted. Fails with `Json` when the
/// value cannot be serialised (invalid UTF-8 in a string) and `Io` when the write fails.
CliResult print_json(std::ostream& out, const nlohmann::json& value, bool compact);

}  // namespace velmora::cli
