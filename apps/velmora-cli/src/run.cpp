// The run subcommand: open a file or start a new document, run engine commands in order with
// one JSON line each, and save the result.
#include <ostream>

#include <nlohmann/json.hpp>

#include "output_not_input.hpp"
#include "print_json.hpp"
#include "run_warnings.hpp"
#include "subcommands.hpp"
#include "velmora/automation/document_rules.hpp"
#include "velmora/automation/headless.hpp"
#include "velmora/engine/session.hpp"

namespace velmora::cli {
namespace {

struct RunCommand {
    std::string id;
    nlohmann::json params;
};

std::vector<std::string> string_list(const nlohmann::json& object) {
    std::vector<std::string> out;
    const auto it = object.find("warnings");
    if (it == object.end() || !it->is_array()) {
        return out;
    }
    for (const auto& w : *it) {
        if (!w.is_string()) {
            return {};
        }
        out.push_back(w.get<std::string>());
    }
    return out;
}

std::vector<std::string> active_missing_fonts(automation::HeadlessSession& session) {
    const engine::Document* d = session.session().active_document();
    if (d == nullptr) {
        return {};
    }
    return automation::format_missing_font_warnings(automation::collect_missing_fonts(*d->content));
}

CliResult start_document(const RunArgs& args, automation::HeadlessSession& session,
                         WarningStream& warnings) {
    if (args.new_doc) {
        auto created = session.run_command("file.new", *args.new_doc, true);
        if (!created) {
            return tl::unexpected(CliError::new_document(created.error().text()));
        }
        return {};
    }
    if (args.out) {
        if (auto refused = check_output_not_input(args.in_place, *args.file, *args.out); !refused) {
            return refused;
        }
    }
    auto opened = session.open(args.file->string());
    if (!opened) {
        return tl::unexpected(CliError::automation(opened.error().text()));
    }
    warnings.print_all(string_list(*opened));
    return {};
}

tl::expected<std::vector<RunCommand>, CliError> pair_steps(const std::vector<RunStep>& steps) {
    std::vector<RunCommand> commands;
    for (const RunStep& step : steps) {
        if (step.kind == RunStep::Kind::Cmd) {
            commands.push_back({step.cmd, nlohmann::json::object()});
        } else if (commands.empty()) {
            return tl::unexpected(CliError::params_without_cmd());
        } else {
            commands.back().params = step.params ? *step.params : nlohmann::json::object();
        }
    }
    return commands;
}

CliResult run_one(const RunCommand& command, automation::HeadlessSession& session,
                  WarningStream& warnings, std::ostream& out) {
    nlohmann::json line = {{"command", command.id}, {"result", nullptr}};
    if (automation::arrange_is_noop(session.session(), command.id, command.params)) {
        return print_json(out, line, true);
    }
    auto result = session.run_command(command.id, command.params, true);
    if (!result) {
        return tl::unexpected(CliError::command_failed(command.id, result.error().text()));
    }
    if (auto failed = automation::describe_failed_action_step(command.id, *result)) {
        return tl::unexpected(CliError::step_failed(command.id, *failed));
    }
    const auto kept = warnings.print_new(active_missing_fonts(session));
    line["result"] = std::move(*result);
    if (!kept.empty()) {
        line["warnings"] = kept;
    }
    return print_json(out, line, true);
}

}  // namespace

CliResult run_run(const RunArgs& args, std::ostream& out, std::ostream& err) {
    const automation::SaveOptions options = args.export_args.save_options();
    automation::HeadlessSession session(automation::AutomationAccess::unrestricted());
    WarningStream warnings(err);
    if (auto started = start_document(args, session, warnings); !started) {
        return started;
    }
    auto commands = pair_steps(args.steps);
    if (!commands) {
        return tl::unexpected(std::move(commands.error()));
    }
    for (const RunCommand& command : *commands) {
        if (auto done = run_one(command, session, warnings, out); !done) {
            return done;
        }
    }
    warnings.print_new(active_missing_fonts(session));
    if (args.out) {
        auto saved =
            session.save(std::nullopt, args.out->string(), args.export_args.format, options);
        if (!saved) {
            return tl::unexpected(CliError::automation(saved.error().text()));
        }
        warnings.print_new(string_list(*saved));
    }
    return {};
}

}  // namespace velmora::cli
