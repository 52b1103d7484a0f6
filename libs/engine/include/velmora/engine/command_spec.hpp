// One entry of the command catalogue: the command's id, title, menu path, parameter text,
// availability check, handler, default key chord and whether the action recorder records it.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "velmora/engine/command_error.hpp"

namespace velmora::engine {

class Session;

/// What a handler answers: its JSON result or the command's error.
using CommandResult = tl::expected<nlohmann::json, CommandError>;

/// Nothing when the command can run now, else a short lower-case reason.
using Availability = std::optional<std::string> (*)(const Session&);

/// Runs the command on the session with the caller's parameters (an object or null).
using Handler = CommandResult (*)(Session&, const nlohmann::json&);

struct CommandSpec {
    std::string id;                       ///< dotted lower-camel segments, unique in the catalogue
    std::string title;                    ///< menu title; also the history title of its step
    std::vector<std::string> menu;        ///< outermost menu first; empty outside the menus
    std::string params;                   ///< the parameter text shown by listings
    Availability availability = nullptr;  ///< null: always available
    Handler handler = nullptr;            ///< null: the command's family is not built yet
    std::optional<std::string> shortcut;  ///< default key chord
    bool recordable = true;               ///< recorded by actions; refused while a job runs
};

/// Availability that never refuses.
std::optional<std::string> always_available(const Session&);
/// "no document open" unless the session has a valid active document.
std::optional<std::string> requires_open_document(const Session&);

}  // namespace velmora::engine
