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
        // dump() reports ill-formed UTF-8 in a string only by throwing. The message goes out
        // without the library's "[json.exception.type_error.316] " tag.
        std::string_view what = e.what();
        if (const auto tag_end = what.find("] "); what.starts_with('[') && tag_end != what.npos) {
            what.remove_prefix(tag_end + 2);
        }
        return tl::unexpected(CliError::json(std::string(what), 0, 0));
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
