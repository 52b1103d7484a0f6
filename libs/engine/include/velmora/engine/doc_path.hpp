// Per-thread context of the command being run: the current document path (the base against
// which relative paths and file URLs resolve) and the current command hook (the access policy a
// body asks before it opens a file). Every setter restores the previous value on every way out,
// so scopes nest and job threads carry their own values.
#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/engine/command_error.hpp"

namespace velmora::engine {

/// Allows a command (nothing) or refuses it with the error to report.
using CommandHook =
    std::function<std::optional<CommandError>(std::string_view id, const nlohmann::json& params)>;

/// The previous value of the path slot, handed back by the setter.
struct DocPathGuard {
    std::optional<std::string> previous;
};

/// Makes `path` the thread's current document path (an empty text counts as none) and returns
/// the value it replaces.
[[nodiscard]] DocPathGuard set_current_doc_path(std::optional<std::string_view> path);
/// Puts the guard's value back.
void restore_current_doc_path(DocPathGuard guard);
/// A copy of the thread's current document path.
std::optional<std::string> current_doc_path();

/// The thread's current command hook (empty when none is installed).
const CommandHook& current_command_hook();
/// Replaces the thread's hook and returns the previous one.
CommandHook exchange_command_hook(CommandHook hook);

/// Installs a document path and, when `hook` is set, a command hook for one scope; both are put
/// back when the scope ends, also when it unwinds.
class ThreadContextScope {
public:
    ThreadContextScope(std::optional<std::string_view> path, const CommandHook* hook);
    ~ThreadContextScope();
    ThreadContextScope(const ThreadContextScope&) = delete;
    ThreadContextScope& operator=(const ThreadContextScope&) = delete;

private:
    DocPathGuard path_guard_;
    std::optional<CommandHook> previous_hook_;
};

}  // namespace velmora::engine
