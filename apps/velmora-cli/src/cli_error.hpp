// CliError: the failure of every subcommand, and the text the program prints for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

namespace velmora::cli {

/// The error a subcommand body returns; the dispatcher prints "error: {}" with `to_string()`.
class CliError {
public:
    enum class Kind : std::uint8_t {
        Automation,        // an automation error: its own text
        Command,           // an engine command error: its own text
        Io,                // a system error: the system's text
        Json,              // "{} at line {} column {}", or the message alone without a position
        Actions,           // an action-list load error: its own text
        File,              // "{}: {}" (path, system error)
        ParamsWithoutCmd,  // "--params must follow a --cmd"
        NewDocument,       // "--new: {}"
        CommandFailed,     // "`{}`: {}" (command id, automation error)
        StepFailed,        // "`{}`: {}" (command id, text)
        OutputIsInput,     // the output path as typed
        OutDirIsInDir,     // the --out folder as typed
        Message,           // a text, unchanged
        FilesFailed,       // "{} file(s) failed"
    };

    // Until the automation, engine and action-list error types exist, their variants carry the
    // text those errors display.
    static CliError automation(std::string text) { return {Kind::Automation, std::move(text)}; }
    static CliError command(std::string text) { return {Kind::Command, std::move(text)}; }
    static CliError io(std::error_code ec) { return {Kind::Io, ec.message()}; }
    static CliError json(std::string message, std::size_t line, std::size_t column);
    static CliError actions(std::string text) { return {Kind::Actions, std::move(text)}; }
    /// `path` is shown lossily: what is not UTF-8 becomes U+FFFD.
    static CliError file(std::string_view path, std::error_code ec);
    static CliError params_without_cmd() { return {Kind::ParamsWithoutCmd, {}}; }
    static CliError new_document(std::string text) { return {Kind::NewDocument, std::move(text)}; }
    static CliError command_failed(std::string id, std::string text);
    static CliError step_failed(std::string id, std::string text);
    static CliError output_is_input(std::string_view output_path);
    static CliError out_dir_is_in_dir(std::string_view out_dir);
    static CliError message(std::string text) { return {Kind::Message, std::move(text)}; }
    static CliError files_failed(std::size_t count);

    Kind kind() const { return kind_; }
    /// The text printed after "error: ".
    std::string to_string() const;

private:
    CliError(Kind kind, std::string a, std::string b = {}, std::size_t line = 0,
             std::size_t column = 0)
        : kind_(kind), a_(std::move(a)), b_(std::move(b)), line_(line), column_(column) {}

    Kind kind_;
    std::string a_;
    std::string b_;
    std::size_t line_ = 0;  // Json: line, FilesFailed: count
    std::size_t column_ = 0;
};

}  // namespace velmora::cli
