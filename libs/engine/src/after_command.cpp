// Bookkeeping after every successful command. The masked-layer link, fade state, layer-based
// slices, script events and brush-preset sync belong to their command families and join here
// when they land; the command log, from which the last filter repeats and actions record, is
// kept here.
#include <nlohmann/json.hpp>

#include "engine_internal.hpp"
#include "velmora/engine/registry.hpp"

namespace velmora::engine::detail {

void after_command(Session& s, std::string_view id, const nlohmann::json& params,
                   bool edits_document, std::size_t log_length_before,
                   const std::optional<std::vector<std::uint64_t>>&) {
    if (!edits_document) {
        return;
    }
    const CommandSpec* spec = lookup_command(id);
    if (spec != nullptr && spec->recordable && s.command_log.size() > log_length_before) {
        // Steps that nested commands logged while this one ran are folded into it.
        s.command_log.resize(log_length_before);
    }
    s.command_log.emplace_back(std::string(id), std::make_shared<nlohmann::json>(params));
}

}  // namespace velmora::engine::detail
