// Subcommands whose bodies are not built yet: each refuses to run once its arguments passed.
#include <ostream>

#include "subcommands.hpp"

namespace velmora::cli {
namespace {

CliResult not_built(const char* name) {
    return tl::unexpected(CliError::message(std::string(name) + " is not built yet"));
}

}  // namespace

CliResult run_cli_batch(const BatchArgs&, std::ostream&, std::ostream&) {
    return not_built("batch");
}
CliResult run_droplet(const DropletArgs&, std::ostream&, std::ostream&) {
    return not_built("droplet");
}
CliResult run_mcp(const McpArgs&, std::ostream&) {
    return not_built("mcp");
}
CliResult run_mcp_kestrin(const McpKestrinArgs&) {
    return not_built("mcp-kestrin");
}
CliResult run_serve(const ServeArgs&, std::ostream&) {
    return not_built("serve");
}

}  // namespace velmora::cli
