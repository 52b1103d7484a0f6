// JSON output of the one-shot subcommands.
#include "print_json.hpp"

#include <ostream>

#include <nlohmann/json.hpp>

namespace velmora::cli {

CliResult print_json(std::ostream& out, const nlohmann::json& value, bool compact) {
    std::string text;
    try {
        text = value.dump(compact ? -1 : 2);
    } catch (const nlohmann::json::type_error& e) {
        // dump() reports ill-formed UTF-8 in a string only by throwing.
        return tl::unexpected(CliError::json(e.what(), 0, 0));
    }
    text += '\n';
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
        return tl::unexpected(CliError::io(std::make_error_code(std::errc::io_error)));
    }
    return {};
}

}  // namespace velmora::cli
