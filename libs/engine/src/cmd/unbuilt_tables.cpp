// Tables of the command families whose code has not landed yet. Each is empty; when a family
// lands, its function moves from here into that family's own `<family>_cmds.cpp`.
#include "cmd/command_tables.hpp"

namespace velmora::engine::detail {

std::vector<CommandSpec> layer_style_command_table() {
    return {};
}
std::vector<CommandSpec> contour_lib_command_table() {
    return {};
}
std::vector<CommandSpec> filter_command_table() {
    return {};
}
std::vector<CommandSpec> filter_ext_command_table() {
    return {};
}
std::vector<CommandSpec> gallery_command_table() {
    return {};
}
std::vector<CommandSpec> gradient_fill_command_table() {
    return {};
}
std::vector<CommandSpec> type_command_table() {
    return {};
}
std::vector<CommandSpec> vector_command_table() {
    return {};
}
std::vector<CommandSpec> smartselect_command_table() {
    return {};
}
std::vector<CommandSpec> edit_command_table() {
    return {};
}
std::vector<CommandSpec> color_command_table() {
    return {};
}
std::vector<CommandSpec> brush_command_table() {
    return {};
}
std::vector<CommandSpec> brush_preset_command_table() {
    return {};
}
std::vector<CommandSpec> atn_command_table() {
    return {};
}
std::vector<CommandSpec> actions_edit_command_table() {
    return {};
}
std::vector<CommandSpec> swatch_command_table() {
    return {};
}
std::vector<CommandSpec> retouch_command_table() {
    return {};
}
std::vector<CommandSpec> image_command_table() {
    return {};
}
std::vector<CommandSpec> selection_command_table() {
    return {};
}
std::vector<CommandSpec> extra_command_table() {
    return {};
}
std::vector<CommandSpec> file_command_table() {
    return {};
}
std::vector<CommandSpec> type_extra_command_table() {
    return {};
}
std::vector<CommandSpec> type_styles_command_table() {
    return {};
}
std::vector<CommandSpec> layer_multi_command_table() {
    return {};
}
std::vector<CommandSpec> prefs_command_table() {
    return {};
}
std::vector<CommandSpec> edit_menu_command_table() {
    return {};
}
std::vector<CommandSpec> fill_color_command_table() {
    return {};
}
std::vector<CommandSpec> sampler_command_table() {
    return {};
}
std::vector<CommandSpec> brush_tool_keys_command_table() {
    return {};
}
std::vector<CommandSpec> lens_command_table() {
    return {};
}
std::vector<CommandSpec> channel_command_table() {
    return {};
}
std::vector<CommandSpec> adjust_command_table() {
    return {};
}
std::vector<CommandSpec> layer_menu_command_table() {
    return {};
}
std::vector<CommandSpec> mode_command_table() {
    return {};
}
std::vector<CommandSpec> pattern_command_table() {
    return {};
}
std::vector<CommandSpec> warp_command_table() {
    return {};
}
std::vector<CommandSpec> comps_command_table() {
    return {};
}
std::vector<CommandSpec> artboard_command_table() {
    return {};
}
std::vector<CommandSpec> distort_command_table() {
    return {};
}
std::vector<CommandSpec> analysis_command_table() {
    return {};
}
std::vector<CommandSpec> notes_command_table() {
    return {};
}
std::vector<CommandSpec> proof_setup_command_table() {
    return {};
}
std::vector<CommandSpec> gradient_presets_command_table() {
    return {};
}
std::vector<CommandSpec> pattern_presets_command_table() {
    return {};
}
std::vector<CommandSpec> style_presets_command_table() {
    return {};
}
std::vector<CommandSpec> shape_presets_command_table() {
    return {};
}
std::vector<CommandSpec> tool_presets_command_table() {
    return {};
}
std::vector<CommandSpec> clone_source_presets_command_table() {
    return {};
}
std::vector<CommandSpec> document_preset_command_table() {
    return {};
}
std::vector<CommandSpec> export_preset_command_table() {
    return {};
}
std::vector<CommandSpec> slice_command_table() {
    return {};
}
std::vector<CommandSpec> web_command_table() {
    return {};
}
std::vector<CommandSpec> automate_command_table() {
    return {};
}
std::vector<CommandSpec> print_command_table() {
    return {};
}
std::vector<CommandSpec> layer_nav_command_table() {
    return {};
}
std::vector<CommandSpec> plugin_command_table() {
    return {};
}
std::vector<CommandSpec> actions_command_table() {
    return {};
}

}  // namespace velmora::engine::detail
