// Files named in command parameters: a path or a file: URL turned into one absolute local path,
// relative text resolved against the current document's path, and everything that is not a
// plain local file refused. This build follows POSIX path rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace velmora::io {

enum class UserPathError : std::uint8_t {
    OnAnotherComputer = 0,
    Device = 1,
    NotAFilePath = 2,
    Invalid = 3,
    RelativeWithoutDocument = 255,
};

/// "the path is on another computer", ..., "the path is relative and the document has not been
/// saved".
std::string_view user_path_error_text(UserPathError e);

/// True for AUX, CON, NUL, PRN, CONIN$, CONOUT$, COM0-9 and LPT0-9 (and their superscript
/// digits), cut at the first ':' or '.', trailing spaces removed, ASCII case ignored.
bool is_reserved_device_name(std::string_view component);

/// The local path that the text (a path or a file: URL) names, resolved against `base` (the
/// current document's absolute path) when it is relative.
tl::expected<std::string, UserPathError> file_url_to_path(std::string_view text,
                                                          const std::optional<std::string>& base);
/// The same, refusing results that are not absolute.
tl::expected<std::string, UserPathError> file_url_to_absolute_path(
    std::string_view text, const std::optional<std::string>& base);

/// The absolute path for the user's text; relative text needs a saved document.
tl::expected<std::string, UserPathError> resolve_user_path(
    std::string_view text, const std::optional<std::string>& document_path);

}  // namespace velmora::io
