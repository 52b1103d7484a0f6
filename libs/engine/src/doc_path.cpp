// The per-thread document path and command hook slots.
#include "velmora/engine/doc_path.hpp"

#include <utility>

namespace velmora::engine {

namespace {
thread_local std::optional<std::string> t_doc_path;
thread_local CommandHook t_command_hook;
}  // namespace

DocPathGuard set_current_doc_path(std::optional<std::string_view> path) {
    std::optional<std::string> next;
    if (path && !path->empty()) {
        next.emplace(*path);
    }
    std::swap(next, t_doc_path);
    return DocPathGuard{std::move(next)};
}

void restore_current_doc_path(DocPathGuard guard) {
    t_doc_path = std::move(guard.previous);
}

std::optional<std::string> current_doc_path() {
    return t_doc_path;
}

const CommandHook& current_command_hook() {
    return t_command_hook;
}

CommandHook exchange_command_hook(CommandHook hook) {
    std::swap(hook, t_command_hook);
    return hook;
}

ThreadContextScope::ThreadContextScope(std::optional<std::string_view> path,
                                       const CommandHook* hook)
    : path_guard_(set_current_doc_path(path)) {
    if (hook != nullptr && *hook) {
        previous_hook_.emplace(exchange_command_hook(*hook));
    }
}

ThreadContextScope::~ThreadContextScope() {
    restore_current_doc_path(std::move(path_guard_));
    if (previous_hook_) {
        exchange_command_hook(std::move(*previous_hook_));
    }
}

}  // namespace velmora::engine
