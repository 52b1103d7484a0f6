// Handlers and availability checks of the core entries that the engine core itself serves.
// Private to the engine: only the core table refers to them.
#pragma once

#include "velmora/engine/command_spec.hpp"

namespace velmora::engine::detail {

CommandResult jobs_list_handler(Session& s, const nlohmann::json& p);
CommandResult jobs_cancel_handler(Session& s, const nlohmann::json& p);

std::optional<std::string> requires_document(const Session& s);
std::optional<std::string> requires_active_layer(const Session& s);

}  // namespace velmora::engine::detail
