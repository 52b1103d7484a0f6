// The command catalogue and its process-wide registry: built once at the first lookup or
// listing, read-only afterwards and shared by every thread without locking.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/engine/command_spec.hpp"

namespace velmora::engine {

/// Builds the whole catalogue in its fixed order: the core list and the family tables, with the
/// 32 generated adjustment entries and the 6 path-editing entries in their places.
std::vector<CommandSpec> build_command_catalogue();

/// The registry's catalogue (built on first use).
const std::vector<CommandSpec>& command_catalogue();

/// The entry whose id equals `id` byte for byte, or null. With repeated ids the first wins.
const CommandSpec* lookup_command(std::string_view id);

/// A path-editing entry: the shared path-selector members, then `extra`, then " → {name,path}";
/// no menu, needs an open document, no shortcut, recordable.
CommandSpec path_command_spec(std::string id, std::string title, Handler handler,
                              std::string_view extra);

/// The listed-command object of one entry, given the outcome of its availability check.
nlohmann::json command_availability(const Session& s, const CommandSpec& spec,
                                    const std::optional<std::string>& reason);

/// True when the listed object's "id" or "label" contains `filter`, ignoring case.
bool list_commands_matching(const nlohmann::json& listed, std::string_view filter);

/// Runs another command by id after its own availability check only (no hook, busy check or
/// bookkeeping): "unknown command `{}`", the not-available error, or the handler's result.
CommandResult run_command_if_enabled(Session& s, std::string_view id, const nlohmann::json& params);

}  // namespace velmora::engine
