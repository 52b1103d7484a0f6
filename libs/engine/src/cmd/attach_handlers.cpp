// The handlers of the core entries served by the session, document, history and basic layer
// families, attached to their rows of the core list by id.
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "cmd/core_handlers.hpp"
#include "cmd/session_handlers.hpp"

namespace velmora::engine::detail {

void attach_core_handlers(std::vector<CommandSpec>& table) {
    static const std::pair<std::string_view, Handler> kHandlers[] = {
        {"file.new", file_new_handler},
        {"file.close", file_close_handler},
        {"session.inspect", session_inspect_handler},
        {"document.inspect", document_inspect_handler},
        {"document.activate", document_activate_handler},
        {"document.move", document_move_handler},
        {"command.list", command_list_handler},
        {"document.pixel", document_pixel_handler},
        {"edit.undo", undo_handler},
        {"edit.redo", redo_handler},
        {"history.stepForward", step_forward_handler},
        {"history.stepBackward", step_backward_handler},
        {"history.selectState", select_state_handler},
        {"history.clear", clear_history_handler},
        {"history.setSource", set_source_handler},
        {"history.options", history_options_handler},
        {"tools.setColors", set_colors_handler},
        {"tools.swapColors", swap_colors_handler},
        {"tools.defaultColors", default_colors_handler},
        {"select.all", select_all_handler},
        {"select.deselect", deselect_handler},
        {"select.inverse", select_inverse_handler},
        {"select.rect", select_rect_handler},
        {"image.imageRotation.flipCanvasHorizontal", flip_horizontal_handler},
        {"image.imageRotation.flipCanvasVertical", flip_vertical_handler},
        {"image.imageRotation.180", rotate_180_handler},
        {"image.imageRotation.90cw", rotate_90cw_handler},
        {"image.imageRotation.90ccw", rotate_90ccw_handler},
        {"layer.new.group", new_group_handler},
        {"layer.duplicate", duplicate_layer_handler},
        {"layer.delete", delete_layer_handler},
        {"layer.setProps", set_props_handler},
        {"layer.mergeDown", merge_down_handler},
        {"layer.mergeGroup", merge_group_handler},
        {"layer.flattenImage", flatten_handler},
        {"layer.arrange.bringForward", bring_forward_handler},
        {"layer.arrange.sendBackward", send_backward_handler},
        {"layer.arrange.bringToFront", bring_to_front_handler},
        {"layer.arrange.sendToBack", send_to_back_handler},
        {"layer.createClippingMask", create_clipping_handler},
        {"layer.releaseClippingMask", release_clipping_handler},
        {"layer.layerMask.revealAll", mask_reveal_all_handler},
        {"layer.layerMask.hideAll", mask_hide_all_handler},
        {"layer.layerMask.revealSelection", mask_reveal_selection_handler},
        {"layer.layerMask.delete", mask_delete_handler},
        {"layer.newFillLayer.solidColor", solid_fill_layer_handler},
        {"edit.clear", clear_handler},
        {"layer.newFillLayer.gradient", gradient_fill_layer_handler},
        {"layer.setAdjustment", set_adjustment_handler},
    };
    for (auto& spec : table) {
        for (const auto& [id, h] : kHandlers) {
            if (spec.id == id) {
                spec.handler = h;
            }
        }
    }
}

}  // namespace velmora::engine::detail
