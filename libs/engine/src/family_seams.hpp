// Calls the executor makes into command families that own the rule. Each answers the neutral
// outcome until its family lands and fills it in; the executor's order of steps does not change.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/engine/session.hpp"

namespace velmora::engine::detail {

/// Channel and colour-mode commands: adds the document's channel targeting as `target` for a
/// command that accepts one and has none.
void inject_channel_target_param(const Session& s, std::string_view id, nlohmann::json& params);
/// What a pixel command edits, by its `target` parameter.
struct PaintTarget {
    enum class Kind : std::uint8_t { Pixels, Mask, FilterMask, Channel, QuickMask };
    Kind kind = Kind::Pixels;
    std::uint64_t channel = 0;
};
PaintTarget parse_paint_target(const nlohmann::json& params);
/// Whether the command can edit a targeted channel (filters, adjustments, fills, copy and
/// paste, plug-ins and the painting tools).
bool paints_channel_targets(std::string_view id);
/// The targeted colour channel for a command that paints into it.
std::optional<std::uint64_t> check_target_param(const Session& s, std::string_view id,
                                                const nlohmann::json& params);
/// The layer whose smart-filter mask the command targets.
std::optional<std::uint64_t> resolve_filter_mask_layer(const Session& s, std::string_view id,
                                                       const nlohmann::json& params);
/// Preferences: the schema check of filter parameters.
std::optional<CommandError> check_filter_params(std::string_view id, const nlohmann::json& p);
/// Assorted menu commands: commits or cancels floating pixels before another command. A JSON
/// value answers the command; an error refuses it; nothing lets it run.
std::optional<tl::expected<nlohmann::json, CommandError>> settle_floating_selection(
    Session& s, std::string_view id);
/// Filter and adjustment commands: painting on a hidden layer.
std::optional<CommandError> check_hidden_layer(const Session& s, std::string_view id,
                                               const nlohmann::json& params);
/// Preset libraries: the checks of "file.new" parameters.
std::optional<CommandError> parse_new_document_params(const Session& s,
                                                      const nlohmann::json& params);
/// The newest logged filter command with its parameters minus `layer`.
std::optional<std::pair<std::string, nlohmann::json>> last_filter(const Session& s);
/// The layer a command works on: the `layer` parameter, else the active layer.
std::optional<std::uint64_t> target_layer_id(const Session& s, const nlohmann::json& params);
/// Whether a layer of the active document carries layer effects.
bool layer_has_effects(const Session& s, std::uint64_t layer);

}  // namespace velmora::engine::detail
