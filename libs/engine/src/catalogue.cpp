// Assembly of the command catalogue: the core list, the generated entries and the family tables
// in their one fixed order. This is the only place that knows that order.
#include <nlohmann/json.hpp>

#include "cmd/command_tables.hpp"
#include "velmora/engine/registry.hpp"

namespace velmora::engine {

namespace {

struct AdjustmentKind {
    const char* kind;
    const char* title;
    const char* shortcut;  // of image.adjustments.<kind>; null when none
    const char* params;
};

constexpr AdjustmentKind
    kAdjustmentKinds[] =
        {
            {"brightnessContrast", "Brightness/Contrast…", nullptr,
             R"~({"brightness":-150..150=0,"contrast":-50..100=0,"legacy":bool=false})~"},
            {"levels", "Levels…", "Cmd+L",
             R"~({"inBlack":0..253=0,"gamma":0.01..9.99=1,"inWhite":2..255=255,"outBlack":0..255=0,"outWhite":0..255=255,"red":json,"green":json,"blue":json,"eyedropper":json} (top level = composite; per channel {"inBlack","gamma","inWhite","outBlack","outWhite"} under red/green/blue, gray, cyan/magenta/yellow/black or lightness/a/b; eyedropper = the dialog's Set Black/Neutral Gray/White Point picker {"point":"black|gray|white","at":[x,y],"size":1..101=1} or {"point",…,"color":[r,g,b] 0..1}: black/white set each channel's input black/white to the sample, gray each channel's gamma so the sample turns neutral at its luma; RGB and Grayscale (no gray) only, applied over the given levels))~"},
            {"curves", "Curves…", "Cmd+M",
             R"~({"points":json,"red":json,"green":json,"blue":json,"pencil":bool=false,"smooth":0..10=0,"eyedropper":json} (curves as [[in,out],…] in 0..255, 2..19 points: points = composite; red/green/blue, gray, cyan/magenta/yellow/black or lightness/a/b per channel; pencil = drawn curves (Draw to modify the curve): each curve is 256 output levels in 0..255 (point curves given are drawn in, and turning pencil off fits points to the drawing); smooth = Smooth passes over the drawn curves; eyedropper = the dialog's Set Black/Neutral Gray/White Point picker {"point":"black|gray|white","at":[x,y],"size":1..101=1} or {"point",…,"color":[r,g,b] 0..1}, RGB and Grayscale (no gray) only, applied over the given curves))~"},
            {"exposure", "Exposure…", nullptr,
             R"~({"exposure":-20..20=0,"offset":-0.5..0.5=0,"gamma":0.01..9.99=1})~"},
            {"vibrance", "Vibrance…", nullptr,
             R"~({"vibrance":-100..100=0,"saturation":-100..100=0})~"},
            {"hueSaturation", "Hue/Saturation…",
             "Cmd+U", R"~({"hue":-180..180=0,"saturation":-100..100=0,"lightness":-100..100=0,"colorize":bool=false,"reds":json,"yellows":json,"greens":json,"cyans":json,"blues":json,"magentas":json} (per range {"hue","saturation","lightness","range":[4 hue degrees]}; colorize: hue 0..360, saturation 0..100))~"},
            {"colorBalance", "Color Balance…", "Cmd+B",
             R"~({"shadows":json,"midtones":json,"highlights":json,"preserveLuminosity":bool=true} (each tone [cyan-red, magenta-green, yellow-blue] in -100..100))~"},
            {"blackWhite", "Black & White…", "Cmd+Alt+Shift+B",
             R"~({"reds":-200..300=40,"yellows":-200..300=60,"greens":-200..300=40,"cyans":-200..300=60,"blues":-200..300=20,"magentas":-200..300=80,"tint":bool=false,"tintColor":"#rrggbb"})~"},
            {"photoFilter", "Photo Filter…", nullptr,
             R"~({"filter":"warming85|warmingLBA|warming81|cooling80|coolingLBB|cooling82|red|orange|yellow|green|cyan|blue|violet|magenta|sepia|deepRed|deepBlue|deepEmerald|deepYellow|underwater","color":"#rrggbb","density":0..100=25,"preserveLuminosity":bool=true})~"},
            {"channelMixer", "Channel Mixer…", nullptr,
             R"~({"red":json,"green":json,"blue":json,"gray":json,"monochrome":bool=false} (per output channel [red %, green %, blue %, constant %] in -200..200; gray = the monochrome mix))~"},
            {"invert", "Invert", "Cmd+I", R"~({})~"},
            {"posterize", "Posterize…", nullptr, R"~({"levels":2..255=4})~"},
            {"threshold", "Threshold…", nullptr, R"~({"level":1..255=128})~"},
            {"gradientMap", "Gradient Map…", nullptr,
             R"~({"stops":json,"reverse":bool=false,"dither":bool=false} (stops [[location 0..1, "#rrggbb"], …], 2..64))~"},
            {"selectiveColor", "Selective Color…", nullptr,
             R"~({"method":"relative|absolute"="relative","colors":"reds|yellows|greens|cyans|blues|magentas|whites|neutrals|blacks"="reds","cyan":-100..100=0,"magenta":-100..100=0,"yellow":-100..100=0,"black":-100..100=0,"reds":json} (per-range [c,m,y,k] arrays: reds yellows greens cyans blues magentas whites neutrals blacks))~"},
            {"colorLookup", "Color Lookup…", nullptr,
             R"~({"lut":"none|warm|cool|tealOrange|bleachBypass|fadedFilm|dayForNight|monoContrast|crossProcess"="none","file":text,"interpolation":"trilinear|tetrahedral"="trilinear","dither":bool=false,"data":json} (file: .cube/.3dl/.look path; data: file text + "fileName"))~"},
};

constexpr const char* kAdjustmentPathTail =
    R"~( + {"path":"work"|saved path name|{…path}? (the active path: becomes the vector mask; else the selection is the layer mask, or white with no selection)})~";

struct PathEdit {
    const char* id;
    const char* title;
    const char* extra;
};

constexpr PathEdit kPathEdits[] = {
    {"path.moveAnchors", "Drag Anchor Points",
     R"~("anchors":[[subpath,knot],…],"move":[dx,dy],"curvature":bool=false (anchors move with their handles; Direct Selection drag. curvature = the Curvature Pen's drag: every smooth knot of the touched subpaths gets its handles recomputed so the curve flows through the anchors))~"},
    {"path.moveHandle", "Drag Direction Point",
     R"~("subpath":i,"knot":j,"handle":"in|out","to":[x,y],"independent":bool=false (a smooth point turns its other handle to stay collinear; independent = ⌥ / Convert Point, makes a corner))~"},
    {"path.bendSegment", "Drag Segment",
     R"~("subpath":i,"knot":j (the segment leaving it),"t":0..1=0.5 (where it was grabbed),"move":[dx,dy] (a straight segment moves with its anchors; a curve reshapes through the dragged point))~"},
    {"path.convertPoint", "Convert Point",
     R"~("subpath":i,"knot":j,"out":[x,y]? (none: corner with retracted handles; given: smooth with this out handle and its mirror),"curvature":bool=false (the Curvature Pen's double-click: toggles smooth/corner and reflows the smooth knots of the subpath; out ignored))~"},
    {"path.addAnchor", "Add Anchor Point",
     R"~("subpath":i,"knot":j (the segment leaving it),"t":0<t<1=0.5 (where on the segment) (a curve is split there without changing its shape and gets a smooth anchor; a straight segment gets a corner) (the result also has anchor:{subpath,knot}))~"},
    {"path.deleteAnchor", "Delete Anchor Point",
     R"~("subpath":i,"knot":j (its neighbours are joined, keeping their handles; a subpath's last anchor removes the subpath; the path's only anchor is refused) (the result also has subpathRemoved:bool))~"},
};

// Core runs between the family tables: how many core entries each run appends.
constexpr int kCoreRuns[] = {51, 1, 1, 2, 4, 4, 7, 1, 1, 6, 1, 2,  1, 5,
                             1,  2, 2, 7, 1, 2, 1, 2, 6, 3, 3, 36, 6};

class Assembler {
public:
    Assembler() : core_(detail::core_command_table()) {}

    void core_run() {
        int n = kCoreRuns[run_++];
        for (int i = 0; i < n; ++i) {
            out_.push_back(std::move(core_[next_core_++]));
        }
    }
    void append(std::vector<CommandSpec> list) {
        for (auto& e : list) {
            out_.push_back(std::move(e));
        }
    }
    void adjustments();
    void path_edits();
    std::vector<CommandSpec> finish() { return std::move(out_); }

private:
    std::vector<CommandSpec> core_;
    std::size_t next_core_ = 0;
    std::size_t run_ = 0;
    std::vector<CommandSpec> out_;
};

void Assembler::adjustments() {
    for (const auto& k : kAdjustmentKinds) {
        CommandSpec layer;
        layer.id = std::string("layer.newAdjustmentLayer.") + k.kind;
        layer.title = k.title;
        layer.menu = {"Layer", "New Adjustment Layer"};
        layer.params = std::string(k.params) + kAdjustmentPathTail;
        layer.availability = requires_open_document;
        out_.push_back(std::move(layer));

        CommandSpec direct;
        direct.id = std::string("image.adjustments.") + k.kind;
        direct.title = k.title;
        direct.menu = {"Image", "Adjustments"};
        direct.params = k.params;
        if (k.shortcut != nullptr) {
            direct.shortcut = k.shortcut;
        }
        out_.push_back(std::move(direct));
    }
}

void Assembler::path_edits() {
    for (const auto& p : kPathEdits) {
        out_.push_back(path_command_spec(p.id, p.title, nullptr, p.extra));
    }
}

std::vector<CommandSpec> build_preset_command_tables() {
    std::vector<CommandSpec> all = detail::gradient_presets_command_table();
    for (auto* table : {detail::pattern_presets_command_table, detail::style_presets_command_table,
                        detail::shape_presets_command_table, detail::tool_presets_command_table,
                        detail::clone_source_presets_command_table}) {
        for (auto& e : table()) {
            all.push_back(std::move(e));
        }
    }
    return all;
}

}  // namespace

std::vector<CommandSpec> build_command_catalogue() {
    using namespace detail;
    Assembler a;
    a.core_run();
    a.adjustments();
    a.append(layer_style_command_table());
    a.append(contour_lib_command_table());
    a.core_run();
    a.append(filter_command_table());
    a.append(filter_ext_command_table());
    a.core_run();
    a.append(gallery_command_table());
    a.append(gradient_fill_command_table());
    a.core_run();
    a.append(type_command_table());
    a.core_run();
    a.append(vector_command_table());
    a.path_edits();
    a.append(smartselect_command_table());
    a.core_run();
    a.append(edit_command_table());
    a.append(color_command_table());
    a.append(brush_command_table());
    a.append(brush_preset_command_table());
    a.core_run();
    a.append(atn_command_table());
    a.append(actions_edit_command_table());
    a.append(swatch_command_table());
    a.append(retouch_command_table());
    a.core_run();
    a.append(image_command_table());
    a.core_run();
    a.append(selection_command_table());
    a.core_run();
    a.append(extra_command_table());
    a.core_run();
    a.append(file_command_table());
    a.core_run();
    a.append(type_extra_command_table());
    a.core_run();
    a.append(type_styles_command_table());
    a.core_run();
    a.append(smart_command_table());
    a.append(layer_multi_command_table());
    a.core_run();
    a.append(prefs_command_table());
    a.core_run();
    a.append(edit_menu_command_table());
    a.append(fill_color_command_table());
    a.core_run();
    a.append(sampler_command_table());
    a.append(brush_tool_keys_command_table());
    a.core_run();
    a.append(lens_command_table());
    a.core_run();
    a.append(channel_command_table());
    a.append(adjust_command_table());
    a.append(layer_menu_command_table());
    a.core_run();
    a.append(mode_command_table());
    a.core_run();
    a.append(pattern_command_table());
    a.append(warp_command_table());
    a.append(comps_command_table());
    a.append(artboard_command_table());
    a.append(distort_command_table());
    a.append(analysis_command_table());
    a.append(notes_command_table());
    a.core_run();
    a.append(history_command_table());
    a.core_run();
    a.append(proof_setup_command_table());
    a.append(build_preset_command_tables());
    a.append(document_preset_command_table());
    a.append(export_preset_command_table());
    a.core_run();
    a.append(slice_command_table());
    a.append(web_command_table());
    a.append(automate_command_table());
    a.append(print_command_table());
    a.core_run();
    a.append(layer_nav_command_table());
    a.core_run();
    a.append(plugin_command_table());
    a.core_run();
    a.append(actions_command_table());
    return a.finish();
}

}  // namespace velmora::engine
