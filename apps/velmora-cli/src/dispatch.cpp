// Dispatch from the parsed command line to one subcommand body.
#include "dispatch.hpp"

#include <ostream>
#include <variant>

#include "command_line.hpp"
#include "subcommands.hpp"

namespace velmora::cli {
namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

CliResult run_subcommand(const Cli& cli, std::ostream& out, std::ostream& err) {
    return std::visit(Overloaded{
                          [&](const ConvertArgs& a) { return run_convert(a, out, err); },
                          [&](const InfoArgs& a) { return run_info(a, out); },
                          [&](const RunArgs& a) { return run_run(a, out, err); },
                          [&](const BatchArgs& a) { return run_cli_batch(a, out, err); },
                          [&](const DropletArgs& a) { return run_droplet(a, out, err); },
                          [&](const CommandsArgs& a) { return run_commands(a, out); },
                          [&](const McpArgs& a) { return run_mcp(a, err); },
                          [&](const McpKestrinArgs& a) { return run_mcp_kestrin(a); },
                          [&](const ServeArgs& a) { return run_serve(a, err); },
                      },
                      cli);
}

}  // namespace

int cli_dispatch(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    const auto cli = cli_command(args);
    if (!cli) {
        const bool help = cli.error().kind == ArgErrorKind::DisplayHelp;
        std::ostream& to = help ? out : err;
        to << cli.error().text << std::flush;
        return help ? kExitSuccess : kExitArgError;
    }
    const auto result = run_subcommand(*cli, out, err);
    out.flush();
    if (!result) {
        err << "error: " << result.error().to_string() << '\n' << std::flush;
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace velmora::cli
