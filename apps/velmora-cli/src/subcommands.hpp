// The bodies of the nine subcommands, one per argument record, with the writers each receives.
// A body that is not built yet is defined in not_built.cpp; building one means moving its
// definition into a file of its own. The parser and the dispatch do not change.
#pragma once

#include <iosfwd>

#include <tl/expected.hpp>

#include "cli_args.hpp"
#include "cli_error.hpp"

namespace velmora::cli {

using CliResult = tl::expected<void, CliError>;

CliResult run_convert(const ConvertArgs& args, std::ostream& out, std::ostream& err);
CliResult run_info(const InfoArgs& args, std::ostream& out);
CliResult run_run(const RunArgs& args, std::ostream& out, std::ostream& err);
CliResult run_cli_batch(const BatchArgs& args, std::ostream& out, std::ostream& err);
CliResult run_droplet(const DropletArgs& args, std::ostream& out, std::ostream& err);
CliResult run_commands(const CommandsArgs& args, std::ostream& out);
CliResult run_mcp(const McpArgs& args, std::ostream& err);
CliResult run_mcp_kestrin(const McpKestrinArgs& args);
CliResult run_serve(const ServeArgs& args, std::ostream& err);

}  // namespace velmora::cli
