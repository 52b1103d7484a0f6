// The info subcommand: a document as JSON, with its import notes and missing fonts.
#include <nlohmann/json.hpp>

#include "print_json.hpp"
#include "subcommands.hpp"
#include "velmora/automation/headless.hpp"

namespace velmora::cli {

CliResult run_info(const InfoArgs& args, std::ostream& out) {
    automation::HeadlessSession session(automation::AutomationAccess::unrestricted());
    const std::string file = args.file.string();
    auto opened = session.open(file);
    if (!opened) {
        return tl::unexpected(CliError::automation(opened.error().text()));
    }
    auto inspected = session.inspect(std::nullopt);
    if (!inspected) {
        return tl::unexpected(CliError::automation(inspected.error().text()));
    }
    nlohmann::json doc = std::move(*inspected);
    nlohmann::json warnings = nlohmann::json::array();
    if (auto it = opened->find("warnings"); it != opened->end() && it->is_array()) {
        warnings = std::move(*it);
    }
    doc["warnings"] = std::move(warnings);
    doc["file"] = file;
    for (const char* key : {"history", "canUndo", "canRedo", "revision"}) {
        doc.erase(key);
    }
    return print_json(out, doc, args.compact);
}

}  // namespace velmora::cli
