// Display texts of CliError.
#include "cli_error.hpp"

#include <fmt/format.h>

#include "text.hpp"

namespace velmora::cli {

CliError CliError::json(std::string message, std::size_t line, std::size_t column) {
    return {Kind::Json, std::move(message), {}, line, column};
}

CliError CliError::file(std::string_view path, std::error_code ec) {
    return {Kind::File, to_display(path), ec.message()};
}

CliError CliError::command_failed(std::string id, std::string text) {
    return {Kind::CommandFailed, std::move(id), std::move(text)};
}

CliError CliError::step_failed(std::string id, std::string text) {
    return {Kind::StepFailed, std::move(id), std::move(text)};
}

CliError CliError::output_is_input(std::string_view output_path) {
    return {Kind::OutputIsInput, to_display(output_path)};
}

CliError CliError::out_dir_is_in_dir(std::string_view out_dir) {
    return {Kind::OutDirIsInDir, to_display(out_dir)};
}

CliError CliError::files_failed(std::size_t count) {
    return {Kind::FilesFailed, {}, {}, count};
}

std::string CliError::to_string() const {
    switch (kind_) {
        case Kind::Automation:
        case Kind::Command:
        case Kind::Io:
        case Kind::Actions:
        case Kind::Message:
            return a_;
        case Kind::Json:
            return line_ == 0 ? a_ : fmt::format("{} at line {} column {}", a_, line_, column_);
        case Kind::File:
            return fmt::format("{}: {}", a_, b_);
        case Kind::ParamsWithoutCmd:
            return "--params must follow a --cmd";
        case Kind::NewDocument:
            return fmt::format("--new: {}", a_);
        case Kind::CommandFailed:
        case Kind::StepFailed:
            return fmt::format("`{}`: {}", a_, b_);
        case Kind::OutputIsInput:
            return fmt::format(
                "{} is the input file, so the result would replace the original: choose another "
                "output, or pass --in-place to overwrite it",
                a_);
        case Kind::OutDirIsInDir:
            return fmt::format(
                "--out {} is the --in folder, so the results would replace the originals: choose "
                "another --out folder, or pass --in-place to overwrite them",
                a_);
        case Kind::FilesFailed:
            return fmt::format("{} file(s) failed", line_);
    }
    return a_;
}

}  // namespace velmora::cli
