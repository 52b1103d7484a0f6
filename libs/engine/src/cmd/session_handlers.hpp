// Handlers of the session, document, history and basic layer commands of the core list and of
// the history list. Private to the engine: the tables refer to them.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "velmora/engine/command_spec.hpp"

namespace velmora::engine::detail {

#define VELMORA_HANDLER(name) CommandResult name(Session& s, const nlohmann::json& p)

VELMORA_HANDLER(file_new_handler);
VELMORA_HANDLER(file_close_handler);
VELMORA_HANDLER(session_inspect_handler);
VELMORA_HANDLER(document_inspect_handler);
VELMORA_HANDLER(document_activate_handler);
VELMORA_HANDLER(document_move_handler);
VELMORA_HANDLER(command_list_handler);
VELMORA_HANDLER(document_pixel_handler);

VELMORA_HANDLER(undo_handler);
VELMORA_HANDLER(redo_handler);
VELMORA_HANDLER(step_forward_handler);
VELMORA_HANDLER(step_backward_handler);
VELMORA_HANDLER(select_state_handler);
VELMORA_HANDLER(delete_state_handler);
VELMORA_HANDLER(clear_history_handler);
VELMORA_HANDLER(history_new_document_handler);
VELMORA_HANDLER(new_snapshot_handler);
VELMORA_HANDLER(select_snapshot_handler);
VELMORA_HANDLER(rename_snapshot_handler);
VELMORA_HANDLER(delete_snapshot_handler);
VELMORA_HANDLER(set_source_handler);
VELMORA_HANDLER(history_options_handler);

VELMORA_HANDLER(set_colors_handler);
VELMORA_HANDLER(swap_colors_handler);
VELMORA_HANDLER(default_colors_handler);

VELMORA_HANDLER(select_all_handler);
VELMORA_HANDLER(deselect_handler);
VELMORA_HANDLER(select_inverse_handler);
VELMORA_HANDLER(select_rect_handler);

VELMORA_HANDLER(flip_horizontal_handler);
VELMORA_HANDLER(flip_vertical_handler);
VELMORA_HANDLER(rotate_180_handler);
VELMORA_HANDLER(rotate_90cw_handler);
VELMORA_HANDLER(rotate_90ccw_handler);

VELMORA_HANDLER(new_group_handler);
VELMORA_HANDLER(duplicate_layer_handler);
VELMORA_HANDLER(delete_layer_handler);
VELMORA_HANDLER(set_props_handler);
VELMORA_HANDLER(merge_down_handler);
VELMORA_HANDLER(merge_group_handler);
VELMORA_HANDLER(flatten_handler);
VELMORA_HANDLER(bring_forward_handler);
VELMORA_HANDLER(send_backward_handler);
VELMORA_HANDLER(bring_to_front_handler);
VELMORA_HANDLER(send_to_back_handler);
VELMORA_HANDLER(create_clipping_handler);
VELMORA_HANDLER(release_clipping_handler);
VELMORA_HANDLER(mask_reveal_all_handler);
VELMORA_HANDLER(mask_hide_all_handler);
VELMORA_HANDLER(mask_reveal_selection_handler);
VELMORA_HANDLER(mask_delete_handler);
VELMORA_HANDLER(solid_fill_layer_handler);
VELMORA_HANDLER(clear_handler);
VELMORA_HANDLER(gradient_fill_layer_handler);

#undef VELMORA_HANDLER

/// Fills in the handlers of the core entries this file family serves.
void attach_core_handlers(std::vector<CommandSpec>& table);

/// "#rrggbb" or "#rrggbbaa" (either case) as four values 0..1, alpha 1 when absent; with
/// `many_hashes` any number of leading '#' is passed over, else at most one.
std::optional<std::array<float, 4>> parse_hex_rgba(std::string_view s, bool many_hashes);

}  // namespace velmora::engine::detail
