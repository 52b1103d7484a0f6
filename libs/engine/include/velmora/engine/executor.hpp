// The command executor: the one road every engine command takes. It looks the command up,
// checks and prepares its parameters, asks whether it may run now, runs its handler under a
// guard that turns a crash into the command's error, and does the bookkeeping that follows.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "velmora/engine/command_error.hpp"
#include "velmora/engine/command_spec.hpp"

namespace velmora::engine {

/// A successful command: its JSON result, or the id of the background job producing it.
class CommandOutcome {
public:
    static CommandOutcome value(nlohmann::json v);
    static CommandOutcome job_started(std::uint64_t id);
    CommandOutcome(CommandOutcome&&) noexcept;
    CommandOutcome& operator=(CommandOutcome&&) noexcept;
    ~CommandOutcome();

    bool is_job() const { return job_.has_value(); }
    std::uint64_t job_id() const { return job_.value_or(0); }
    /// The JSON result (null for a started job).
    const nlohmann::json& result() const;

private:
    CommandOutcome() = default;
    std::unique_ptr<nlohmann::json> value_;
    std::optional<std::uint64_t> job_;
};

using ExecResult = tl::expected<CommandOutcome, CommandError>;

/// Runs one command. `background` is true only when the caller accepts a started job as the
/// outcome instead of waiting for it.
ExecResult execute_command(Session& s, std::string_view id, nlohmann::json params,
                           bool background = false);
/// Runs one command and, when it started a job, waits for the job's result.
ExecResult execute_command_blocking(Session& s, std::string_view id, nlohmann::json params);
/// Nothing when the command could run now, else the reason; runs no handler.
std::optional<std::string> check_command_ready(Session& s, std::string_view id,
                                               const nlohmann::json& params);

/// Adds what shared handlers need (`__kind` of generated adjustment entries, the channel
/// target) and runs the availability, busy and hidden-layer checks.
tl::expected<nlohmann::json, CommandError> prepare_command_params(Session& s,
                                                                  const CommandSpec& spec,
                                                                  const nlohmann::json& params);
/// The engine's own availability rules, then the entry's own check.
std::optional<std::string> check_command_available(Session& s, const CommandSpec& spec,
                                                   const nlohmann::json& params);
/// Refuses a document edit while a job runs on the active document.
std::optional<std::string> ensure_document_idle(const Session& s, std::string_view id,
                                                bool edits_document);
/// The keys a parameter text names, in order; nothing when the object is open ("…").
std::optional<std::vector<std::string>> param_text_keys(std::string_view text);

}  // namespace velmora::engine
