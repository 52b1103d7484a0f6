// Typed argument records from the raw values, and the checks that span several options.
#include <fmt/format.h>

#include "help_text.hpp"
#include "option_values.hpp"
#include "parsed_args.hpp"
#include "text.hpp"

namespace velmora::cli::detail {

// --- ParsedArgs -------------------------------------------------------------------------------

ParsedArgs::ParsedArgs(const SubcommandDef& def) : def_(def) {
    def.for_each_arg([this](const ArgDef& arg) { args_.push_back(&arg); });
    values_.resize(args_.size());
}

std::size_t ParsedArgs::index_of(std::string_view id) const {
    for (std::size_t i = 0; i < args_.size(); ++i) {
        if (args_[i]->id == id) {
            return i;
        }
    }
    return args_.size();
}

const std::vector<RawValue>& ParsedArgs::values(std::string_view id) const {
    static const std::vector<RawValue> kNone;
    const std::size_t i = index_of(id);
    return i < values_.size() ? values_[i] : kNone;
}

const RawValue* ParsedArgs::first(std::string_view id) const {
    const auto& v = values(id);
    return v.empty() ? nullptr : &v.front();
}

bool ParsedArgs::from_command_line(std::string_view id) const {
    const RawValue* v = first(id);
    return v != nullptr && !v->from_env;
}

ArgError ParsedArgs::error(ArgErrorKind kind, std::string_view message) const {
    return ArgError{kind, error_report(&def_, message)};
}

ArgError ParsedArgs::invalid_value(std::string_view id, const RawValue& value,
                                   std::string_view reason) const {
    const ArgDef* arg = def_.find(id);
    const std::string name = value.from_env ? std::string(arg->env) : display_form(*arg);
    return error(ArgErrorKind::InvalidValue, fmt::format("invalid value '{}' for '{}': {}",
                                                         to_display(value.text), name, reason));
}

ArgError ParsedArgs::conflict(std::string_view id_a, std::string_view id_b) const {
    return error(ArgErrorKind::ArgumentConflict,
                 fmt::format("the argument '{}' cannot be used with '{}'",
                             display_form(*def_.find(id_a)), display_form(*def_.find(id_b))));
}

namespace {

// --- Typed records ----------------------------------------------------------------------------

using Failure = tl::unexpected<ArgError>;

std::string text_of(const RawValue* v) {
    return v == nullptr ? std::string() : v->text;
}

std::optional<std::string> optional_text(const ParsedArgs& p, std::string_view id) {
    const RawValue* v = p.first(id);
    return v == nullptr ? std::nullopt : std::optional(v->text);
}

std::optional<std::filesystem::path> optional_path(const ParsedArgs& p, std::string_view id) {
    const RawValue* v = p.first(id);
    return v == nullptr ? std::nullopt : std::optional(std::filesystem::path(v->text));
}

std::string_view enum_reason(OptionValueError e) {
    return message(e);
}

std::string_view same_reason(const std::string& e) {
    return e;
}

#define VELMORA_TRY_ASSIGN(target, expr)            \
    do {                                            \
        auto velmora_value_ = (expr);               \
        if (!velmora_value_) {                      \
            return Failure(velmora_value_.error()); \
        }                                           \
        (target) = std::move(*velmora_value_);      \
    } while (false)

tl::expected<ExportArgs, ArgError> bind_export(const ParsedArgs& p) {
    ExportArgs e;
    e.format = optional_text(p, "format");
    VELMORA_TRY_ASSIGN(e.quality, p.typed("quality", parse_quality, same_reason));
    e.tiff_layers = p.flag("tiff_layers");
    VELMORA_TRY_ASSIGN(e.tiff_compression,
                       p.typed("tiff_compression", parse_tiff_compression, enum_reason));
    VELMORA_TRY_ASSIGN(e.tga_bits, p.typed("tga_bits", parse_tga_bits, enum_reason));
    VELMORA_TRY_ASSIGN(e.dpx_bits, p.typed("dpx_bits", parse_dpx_bits, enum_reason));
    VELMORA_TRY_ASSIGN(e.dds_compression,
                       p.typed("dds_compression", parse_dds_compression, enum_reason));
    e.dds_mipmaps = p.flag("dds_mipmaps");
    VELMORA_TRY_ASSIGN(e.jpeg_format, p.typed("jpeg_format", parse_jpeg_format, enum_reason));
    return e;
}

ControlArgs bind_control(const ParsedArgs& p) {
    return {optional_text(p, "control_token"), optional_path(p, "control_token_file")};
}

AutomationArgs bind_automation(const ParsedArgs& p) {
    return {optional_path(p, "automation_read_root"), optional_path(p, "automation_write_root")};
}

tl::expected<Cli, ArgError> bind_convert(const ParsedArgs& p) {
    ConvertArgs a;
    a.input = text_of(p.first("input"));
    a.output = text_of(p.first("output"));
    a.in_place = p.flag("in_place");
    VELMORA_TRY_ASSIGN(a.export_args, bind_export(p));
    return a;
}

tl::expected<Cli, ArgError> bind_run(const ParsedArgs& p) {
    RunArgs a;
    a.file = optional_path(p, "file");
    if (const RawValue* v = p.first("new")) {
        auto json = parse_json_value(v->text);
        if (!json) {
            return Failure(p.invalid_value("new", *v, json.error()));
        }
        a.new_doc = *json;
    }
    // Steps in command-line order: the n-th --cmd or --params occurrence takes its n-th value.
    std::size_t cmd_seen = 0;
    std::size_t params_seen = 0;
    for (std::size_t index : p.order) {
        const std::string_view id = p.args()[index]->id;
        if (id == "cmd") {
            a.steps.push_back({RunStep::Kind::Cmd, p.values("cmd").at(cmd_seen++).text, nullptr});
        } else if (id == "params") {
            const RawValue& v = p.values("params").at(params_seen++);
            auto json = parse_json_value(v.text);
            if (!json) {
                return Failure(p.invalid_value("params", v, json.error()));
            }
            a.steps.push_back({RunStep::Kind::Params, {}, *json});
        }
    }
    a.out = optional_path(p, "out");
    a.in_place = p.flag("in_place");
    VELMORA_TRY_ASSIGN(a.export_args, bind_export(p));
    return a;
}

tl::expected<Cli, ArgError> bind_batch(const ParsedArgs& p) {
    BatchArgs a;
    a.actions = text_of(p.first("actions"));
    a.action = optional_text(p, "action");
    a.in_dir = text_of(p.first("in_dir"));
    a.out = text_of(p.first("out"));
    a.in_place = p.flag("in_place");
    VELMORA_TRY_ASSIGN(a.export_args, bind_export(p));
    return a;
}

tl::expected<Cli, ArgError> bind_droplet(const ParsedArgs& p) {
    DropletArgs a;
    a.file = text_of(p.first("file"));
    for (const auto& v : p.values("inputs")) {
        a.inputs.push_back(v.text);
    }
    a.out = optional_text(p, "out");
    return a;
}

tl::expected<Cli, ArgError> bind_mcp(const ParsedArgs& p) {
    McpArgs a;
    VELMORA_TRY_ASSIGN(a.bridge, p.typed("bridge", parse_bridge, enum_reason));
    a.kestrin_policy = p.flag("kestrin_policy");
    a.control = bind_control(p);
    a.automation = bind_automation(p);
    return a;
}

tl::expected<Cli, ArgError> bind_serve(const ParsedArgs& p) {
    ServeArgs a;
    VELMORA_TRY_ASSIGN(a.port,
                       p.typed("port", parse_port, [](NotAPort) { return NotAPort::kMessage; }));
    a.control = bind_control(p);
    a.automation = bind_automation(p);
    return a;
}

#undef VELMORA_TRY_ASSIGN

// --- Checks across options --------------------------------------------------------------------

// A token option given on the command line needs the transport option `needs`.
tl::expected<void, ArgError> check_control_token_needs(const ParsedArgs& p,
                                                       std::string_view needs) {
    for (std::string_view id : {"control_token", "control_token_file"}) {
        if (p.from_command_line(id)) {
            return Failure(
                p.error(ArgErrorKind::MissingRequiredArgument,
                        fmt::format("--{} requires --{}", p.def().find(id)->long_name, needs)));
        }
    }
    return {};
}

tl::expected<void, ArgError> check_token_conflict(const ParsedArgs& p) {
    if (p.present("control_token") && p.present("control_token_file")) {
        return Failure(p.conflict("control_token", "control_token_file"));
    }
    return {};
}

tl::expected<void, ArgError> check_mcp(McpArgs& a, const ParsedArgs& p) {
    const RawValue* bridge = p.first("bridge");
    a.bridge_from_env = bridge != nullptr && bridge->from_env;
    if (a.bridge_from_env && std::holds_alternative<std::string>(a.bridge->target)) {
        // Only the command line may give an address; the variable must hold a bare port.
        return Failure(p.invalid_value("bridge", *bridge, message(OptionValueError::Bridge)));
    }
    if (!a.bridge) {
        return check_control_token_needs(p, "bridge");
    }
    if (auto ok = check_token_conflict(p); !ok) {
        return ok;
    }
    if (a.bridge_from_env) {
        for (std::string_view root : {"automation_read_root", "automation_write_root"}) {
            if (p.present(root)) {
                return Failure(p.conflict(root, "bridge"));
            }
        }
    }
    if (p.present("automation_read_root") || p.present("automation_write_root")) {
        return Failure(p.error(ArgErrorKind::ArgumentConflict,
                               "configure automation roots on the desktop app; "
                               "--automation-read-root and --automation-write-root require "
                               "headless MCP mode"));
    }
    return {};
}

tl::expected<void, ArgError> check_serve(ServeArgs& a, const ParsedArgs& p) {
    const RawValue* port = p.first("port");
    a.port_from_env = port != nullptr && port->from_env;
    if (!a.port) {
        return check_control_token_needs(p, "port");
    }
    return check_token_conflict(p);
}

tl::expected<void, ArgError> check_run(const ParsedArgs& p) {
    const bool file = p.present("file");
    const bool new_doc = p.present("new");
    if (file && new_doc) {
        return Failure(p.conflict("file", "new"));
    }
    if (!file && !new_doc) {
        return Failure(p.error(ArgErrorKind::MissingRequiredArgument,
                               "the following required arguments were not provided:\n"
                               "  <FILE|--new <JSON>>"));
    }
    if (!p.present("cmd") && !p.present("out")) {
        return Failure(p.error(ArgErrorKind::MissingRequiredArgument,
                               "the following required arguments were not provided:\n"
                               "  <--cmd <ID>|--out <FILE>>"));
    }
    return {};
}

}  // namespace

tl::expected<Cli, ArgError> bind_record(const ParsedArgs& p) {
    const std::string_view name = p.def().name;
    if (name == "convert") {
        return bind_convert(p);
    }
    if (name == "info") {
        return InfoArgs{text_of(p.first("file")), p.flag("compact")};
    }
    if (name == "run") {
        return bind_run(p);
    }
    if (name == "batch") {
        return bind_batch(p);
    }
    if (name == "droplet") {
        return bind_droplet(p);
    }
    if (name == "commands") {
        return CommandsArgs{p.flag("json"), optional_text(p, "filter")};
    }
    if (name == "mcp") {
        return bind_mcp(p);
    }
    if (name == "mcp-kestrin") {
        return McpKestrinArgs{text_of(p.first("work"))};
    }
    return bind_serve(p);
}

tl::expected<void, ArgError> check_cross_options(Cli& cli, const ParsedArgs& p) {
    if (std::holds_alternative<RunArgs>(cli)) {
        return check_run(p);
    }
    if (auto* mcp = std::get_if<McpArgs>(&cli)) {
        return check_mcp(*mcp, p);
    }
    if (auto* serve = std::get_if<ServeArgs>(&cli)) {
        return check_serve(*serve, p);
    }
    return {};
}

}  // namespace velmora::cli::detail
