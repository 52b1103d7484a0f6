// Argument tables of the nine subcommands.
#include "arg_defs.hpp"

#include <fmt/format.h>

namespace velmora::cli {
namespace {

constexpr ArgKind kFlag = ArgKind::Flag;
constexpr ArgKind kText = ArgKind::Text;
constexpr ArgKind kPath = ArgKind::Path;

// The shared export options of convert, run and batch.
constexpr ArgDef kExportArgs[] = {
    {"format", "format", "EXT",
     "Output format, overriding the output's extension (png, jpg, tif, webp, …)"},
    {"quality", "quality", "1-100",
     "JPEG or WebP quality, 1-100. A WebP written with a quality is lossy, without one lossless"},
    {"tiff_layers",
     "tiff-layers",
     "",
     "Keep the layers in TIFF output (Photoshop layer data); TIFF output is flat without it",
     {},
     kFlag},
    {"tiff_compression", "tiff-compression", "none|lzw|zip",
     "Compress TIFF output: none (the default), lzw or zip"},
    {"tga_bits", "tga-bits", "24|32",
     "A TGA's bits per pixel: 32 writes the alpha channel (or else the transparency) as its "
     "alpha, 24 none. Without it: 32 with an alpha channel or transparency, else 24"},
    {"dpx_bits", "dpx-bits", "8|10|12|16",
     "A DPX's bits per sample. Without it: 8 for an 8-bit document, else 16"},
    {"dds_compression", "dds-compression", "none|bc1|bc2|bc3",
     "A DDS texture's compression: none (uncompressed, the default), bc1 (DXT1: alpha on or "
     "off), bc2 (DXT3) or bc3 (DXT5)"},
    {"dds_mipmaps", "dds-mipmaps", "", "Also write a DDS texture's full mip chain", {}, kFlag},
    {"jpeg_format", "jpeg-format", "baseline|optimized|progressive",
     "A JPEG's scans, as JPEG Options picks them: baseline (the default), optimized (Huffman "
     "tables fitted to the image; RGB is written 4:2:0 and keeps the standard tables, so only "
     "Gray and CMYK shrink) or progressive"},
};

constexpr ArgDef kControlArgs[] = {
    {"control_token", "control-token", "64-HEX", "The control token (64 hex digits)",
     "VELMORA_CONTROL_TOKEN"},
    {"control_token_file", "control-token-file", "PATH",
     "A file holding the control token, used instead of --control-token (a server creates it "
     "when missing)",
     "VELMORA_CONTROL_TOKEN_FILE", kPath},
};

constexpr ArgDef kAutomationArgs[] = {
    {"automation_read_root",
     "automation-read-root",
     "DIR",
     "The folder automation may read from (none without it)",
     {},
     kPath},
    {"automation_write_root",
     "automation-write-root",
     "DIR",
     "The folder automation may write to (none without it)",
     {},
     kPath},
};

constexpr ArgDef kConvertArgs[] = {
    {"input", "", "IN", "The file to read", {}, kPath, true},
    {"output",
     "",
     "OUT",
     "The file to write; its extension picks the format unless --format is given",
     {},
     kPath,
     true},
    {"in_place",
     "in-place",
     "",
     "Allow an <OUT> that is the <IN> file, replacing the original",
     {},
     kFlag},
};

constexpr ArgDef kInfoArgs[] = {
    {"file", "", "FILE", "", {}, kPath, true},
    {"compact", "compact", "", "One line of JSON instead of pretty-printed", {}, kFlag},
};

constexpr ArgDef kRunArgs[] = {
    {"file", "", "FILE", "The document to open", {}, kPath},
    {"new", "new", "JSON",
     "Start from a new document with these JSON parameters instead of opening a file"},
    {"cmd",
     "cmd",
     "ID",
     "An engine command to run; repeat for several, run in order",
     {},
     kText,
     false,
     true},
    {"params",
     "params",
     "JSON",
     "JSON parameters for the --cmd before it (default {})",
     {},
     kText,
     false,
     true},
    {"out", "out", "FILE", "Save the result to this file", {}, kPath},
    {"in_place",
     "in-place",
     "",
     "Allow an --out that is the <FILE>, replacing the original",
     {},
     kFlag},
};

constexpr ArgDef kBatchArgs[] = {
    {"actions",
     "actions",
     "FILE",
     "The action list: actions.json, a droplet, or a Photoshop Actions file (.atn)",
     {},
     kText,
     true},
    {"action", "action", "NAME", "Which action of an Actions set to play"},
    {"in_dir", "in", "DIR", "The folder of images to process", {}, kText, true},
    {"out", "out", "DIR", "The folder to write the results to, as <stem>.<ext>", {}, kText, true},
    {"in_place",
     "in-place",
     "",
     "An --out folder that is the --in folder is refused, as the results would replace the "
     "originals; --in-place allows it",
     {},
     kFlag},
};

constexpr ArgDef kDropletArgs[] = {
    {"file", "", "FILE.vldroplet", "The droplet to run", {}, kText, true},
    {"inputs", "", "FILE-OR-DIR", "Images and folders to run it on", {}, kText, false, true},
    {"out", "out", "DIR", "The folder to write the results to"},
};

constexpr ArgDef kCommandsArgs[] = {
    {"json", "json", "", "Print the entries as JSON", {}, kFlag},
    {"filter", "filter", "TEXT", "Only the commands matching this text"},
};

constexpr ArgDef kMcpArgs[] = {
    {"bridge", "bridge", "127.0.0.1:PORT",
     "Bridge to the Velmora app listening here instead of a headless engine; a bare port means "
     "127.0.0.1:<PORT>",
     "VELMORA_CONTROL_PORT"},
    {"kestrin_policy",
     "kestrin-policy",
     "",
     "Refuse the commands Kestrin's chat may not run (files, save, close, quit, settings, "
     "scripts) in command_run and command_batch; passed by the app when it starts the local "
     "Claude CLI for staff",
     {},
     kFlag},
};

constexpr ArgDef kMcpKestrinArgs[] = {
    {"work",
     "work",
     "DIR",
     "The work folder of the Kestrin app (notes are written under it)",
     {},
     kPath,
     true},
};

constexpr ArgDef kServeArgs[] = {
    {"port", "port", "PORT", "Listen on 127.0.0.1:<PORT> instead of stdio", "VELMORA_CONTROL_PORT"},
};

constexpr SubcommandDef kSubcommands[] = {
    {"convert",
     "Convert between formats (.velm, .psd, .png, .jpg, .tif, .webp, .exr, …)",
     "An <OUT> that is the <IN> file is refused, as the result would replace the original; "
     "--in-place allows it.",
     "",
     {kConvertArgs, kExportArgs, {}}},
    {"info",
     "Print the document as JSON (size, mode, depth, layer tree)",
     "",
     "",
     {kInfoArgs, {}, {}}},
    {"run",
     "Open a file (or start a new document), run engine commands in order, save the result",
     "Prints each command's JSON result. Give exactly one of <FILE> or --new, and at least one "
     "--cmd or --out. An --out that is the <FILE> is refused, as the result would replace the "
     "original; --in-place allows it.",
     "[OPTIONS] <FILE|--new <JSON>> <--cmd <ID>|--out <FILE>>",
     {kRunArgs, kExportArgs, {}}},
    {"batch",
     "Apply an action list to every image in a directory",
     "A Photoshop Actions file (.atn) is a set: its action --action names plays, as below. JSON "
     "steps are [id, params] pairs, {\"command\": id, \"params\": {…}} objects or bare ids, as a "
     "recorded action or droplet stores them (a list, or wrapped in {\"actions\": …}, "
     "{\"steps\": …} or a droplet). An Actions set (the Actions panel's actions.json, "
     "{\"actions\": [{\"name\", \"steps\"}…]}) plays the action --action names (needed when the "
     "set holds more than one) with the whole set loaded, so its steps can play other actions "
     "of the set.",
     "",
     {kBatchArgs, kExportArgs, {}}},
    {"droplet",
     "Run a droplet (File \u203a Automate \u203a Create Droplet) on images and folders",
     "",
     "",
     {kDropletArgs, {}, {}}},
    {"commands", "List the engine command registry", "", "", {kCommandsArgs, {}, {}}},
    {"mcp",
     "Run the MCP server on stdio (headless engine, or bridge to a running `velmora --control "
     "<port>`)",
     "Headless: each automation root grants that direction of file access; an omitted root "
     "denies it. Prefer absolute root paths in MCP client configurations. Bridge: set the roots "
     "on the desktop app; root flags are refused. The token flags require --bridge (or "
     "VELMORA_CONTROL_PORT).",
     "",
     {kMcpArgs, kControlArgs, kAutomationArgs}},
    {"mcp-kestrin",
     "Run the Kestrin chat tools (job_open, note_append) as an MCP server on stdio",
     "Started by the local Claude CLI next to `mcp --bridge`. `job_open` only answers (the app's "
     "panel opens the ticket from the stream); `note_append` appends a line to "
     "<WORK>/notes/<date>.md.",
     "",
     {kMcpKestrinArgs, {}, {}}},
    {"serve",
     "Keep one headless session open and answer JSON lines on stdio, or on 127.0.0.1:<PORT>",
     "Each request is a JSON line {\"id\", \"method\", \"params\"}. Methods: engine.execute, "
     "jobs.list/cancel, engine.commands, "
     "doc.open/new/place/save/exportLayers/exportDataSets/importDataSets/inspect/render/select/"
     "close, session.list, batch, methods (docs/control-protocol.md#headless-server). The token "
     "flags require --port (or VELMORA_CONTROL_PORT); stdio needs no control token.",
     "",
     {kServeArgs, kControlArgs, kAutomationArgs}},
};

}  // namespace

const ArgDef* SubcommandDef::find(std::string_view id) const {
    for (const auto& group : groups) {
        for (const auto& arg : group) {
            if (arg.id == id) {
                return &arg;
            }
        }
    }
    return nullptr;
}

std::span<const SubcommandDef> subcommand_defs() {
    return kSubcommands;
}

const SubcommandDef* find_subcommand(std::string_view name) {
    for (const auto& def : kSubcommands) {
        if (def.name == name) {
            return &def;
        }
    }
    return nullptr;
}

std::string display_form(const ArgDef& arg) {
    if (arg.positional()) {
        if (arg.required) {
            return fmt::format("<{}>", arg.value_name);
        }
        return fmt::format("[{}]{}", arg.value_name, arg.repeats ? "..." : "");
    }
    if (arg.kind == ArgKind::Flag) {
        return fmt::format("--{}", arg.long_name);
    }
    return fmt::format("--{} <{}>", arg.long_name, arg.value_name);
}

}  // namespace velmora::cli
