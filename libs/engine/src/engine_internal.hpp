// Engine-internal steps shared by the executor, the job machinery and the edit step.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "velmora/engine/session.hpp"

namespace velmora::doc {
struct Layer;
}

namespace velmora::engine::detail {

/// The bookkeeping after every successful command (and every applied job).
void after_command(Session& s, std::string_view id, const nlohmann::json& params,
                   bool edits_document, std::size_t log_length_before,
                   const std::optional<std::vector<std::uint64_t>>& selected_before);

/// True when the layer's pixels are unchanged since `before` but its layer mask is not.
bool mask_only_changed(const std::vector<doc::Layer>& layers, std::uint64_t id,
                       const DocHandle& before);

/// True when a layer with the id exists anywhere in the content's tree.
bool layer_exists(const doc::Doc& d, std::uint64_t id);

/// The handler under the crash guard; "`{}` is not built yet" for an empty handler.
CommandResult run_guarded(const CommandSpec& spec, Session& s, const nlohmann::json& params);

/// The unknown-key check of the hide and show layer commands.
std::optional<CommandError> check_unknown_keys(const CommandSpec& spec,
                                               const nlohmann::json& params);

/// "`{}` failed with an internal error (logged); the document is unchanged".
CommandError internal_error(std::string_view name);

}  // namespace velmora::engine::detail
