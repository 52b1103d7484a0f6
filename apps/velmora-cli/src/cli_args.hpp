// The parsed command line: one typed argument record per subcommand, as the parser produces them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velmora::automation {
struct SaveOptions;
}

namespace velmora::cli {

/// A parsed JSON option value; never null once parsed.
using JsonValue = std::shared_ptr<const nlohmann::json>;

// Export enumerations: one byte each, numbered as the save options store them.
enum class JpegFormat : std::uint8_t { Baseline, Optimized, Progressive };
enum class TiffCompression : std::uint8_t { None, Lzw, Zip };
enum class DdsCompression : std::uint8_t { None, Bc1, Bc2, Bc3 };
enum class TgaBits : std::uint8_t { Bits24, Bits32 };
enum class DpxBits : std::uint8_t { Bits8, Bits10, Bits12, Bits16 };

/// The shared export options of `convert`, `run` and `batch`.
struct ExportArgs {
    std::optional<std::string> format;
    std::optional<std::uint8_t> quality;  // 1..=100
    bool tiff_layers = false;
    std::optional<TiffCompression> tiff_compression;
    std::optional<TgaBits> tga_bits;
    std::optional<DpxBits> dpx_bits;
    std::optional<DdsCompression> dds_compression;
    bool dds_mipmaps = false;
    std::optional<JpegFormat> jpeg_format;

    /// The save options these export options ask for (`format` travels beside them).
    automation::SaveOptions save_options() const;
};

/// The control-token option group of `mcp` and `serve`.
struct ControlArgs {
    std::optional<std::string> control_token;
    std::optional<std::filesystem::path> control_token_file;
};

/// The automation-root option group of `mcp` and `serve`.
struct AutomationArgs {
    std::optional<std::filesystem::path> automation_read_root;
    std::optional<std::filesystem::path> automation_write_root;
};

/// Where `mcp --bridge` connects: a bare port on 127.0.0.1, or an address kept as text.
struct BridgeTarget {
    std::variant<std::uint16_t, std::string> target;

    /// "127.0.0.1:<port>" for a port, the address text unchanged otherwise.
    std::string display() const;
};

/// One `--cmd` or `--params` value of `run`, in command-line order.
struct RunStep {
    enum class Kind : std::uint8_t { Cmd, Params };
    Kind kind = Kind::Cmd;
    std::string cmd;   // Cmd: the command id
    JsonValue params;  // Params: the JSON value
};

struct ConvertArgs {
    std::filesystem::path input;
    std::filesystem::path output;
    bool in_place = false;
    ExportArgs export_args;
};

struct InfoArgs {
    std::filesystem::path file;
    bool compact = false;
};

/// Exactly one of `file` and `new_doc` is set; `steps` or `out` is non-empty.
struct RunArgs {
    std::optional<std::filesystem::path> file;
    JsonValue new_doc;  // `--new`; null when absent
    std::vector<RunStep> steps;
    std::optional<std::filesystem::path> out;
    bool in_place = false;
    ExportArgs export_args;
};

struct BatchArgs {
    std::string actions;
    std::optional<std::string> action;
    std::string in_dir;
    std::string out;
    bool in_place = false;
    ExportArgs export_args;
};

struct DropletArgs {
    std::string file;
    std::vector<std::string> inputs;
    std::optional<std::string> out;
};

struct CommandsArgs {
    bool json = false;
    std::optional<std::string> filter;
};

struct McpArgs {
    std::optional<BridgeTarget> bridge;
    bool kestrin_policy = false;
    ControlArgs control;
    AutomationArgs automation;
    bool bridge_from_env = false;  // the bridge came from VELMORA_CONTROL_PORT
};

struct McpKestrinArgs {
    std::filesystem::path work;
};

struct ServeArgs {
    std::optional<std::uint16_t> port;
    bool port_from_env = false;  // the port came from VELMORA_CONTROL_PORT
    ControlArgs control;
    AutomationArgs automation;
};

/// The parsed command line: exactly one subcommand with its record, in declaration order.
using Cli = std::variant<ConvertArgs, InfoArgs, RunArgs, BatchArgs, DropletArgs, CommandsArgs,
                         McpArgs, McpKestrinArgs, ServeArgs>;

}  // namespace velmora::cli
