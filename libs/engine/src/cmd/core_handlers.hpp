// Handlers and availability checks of the core entries that the engine core itself serves.
// Private to the engine: only the core table refers to them.
#pragma once

#include "velmora/engine/command_spec.hpp"

namespace velmora::engine::detail {

CommandResult jobs_list_handler(Session& s, const nlohmann::json& p);
CommandResult jobs_cancel_handler(Session& s, const nlohmann::json& p);
/// `layer.setAdjustment`: new settings for an adjustment layer within its kind.
CommandResult set_adjustment_handler(Session& s, const nlohmann::json& p);

std::optional<std::string> requires_document(const Session& s);
std::optional<std::string> requires_active_layer(const Session& s);
std::optional<std::string> requires_selection(const Session& s);
std::optional<std::string> undo_check(const Session& s);
std::optional<std::string> redo_check(const Session& s);
std::optional<std::string> clear_history_check(const Session& s);
std::optional<std::string> step_forward_check(const Session& s);
std::optional<std::string> step_back_check(const Session& s);
std::optional<std::string> select_state_check(const Session& s);
std::optional<std::string> delete_state_check(const Session& s);
std::optional<std::string> fill_availability(const Session& s);
std::optional<std::string> desaturate_availability(const Session& s);
std::optional<std::string> stamp_down_availability(const Session& s);
std::optional<std::string> vanishing_point_availability(const Session& s);
std::optional<std::string> mask_overlay_availability(const Session& s);

}  // namespace velmora::engine::detail
