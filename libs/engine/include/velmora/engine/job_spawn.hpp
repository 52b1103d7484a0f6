// The typed form of the background-job spawner, for command families: the body's value keeps
// its type across the thread, and the apply step receives it with the family's captured state.
// Included only by handler sources (it needs the full JSON type).
#pragma once

#include <nlohmann/json.hpp>

#include "velmora/engine/jobs.hpp"

namespace velmora::engine {

/// Typed form: `apply(session, state, result)` receives the body's value of type R.
template <class R, class State, class Body, class Apply>
CommandResult spawn_typed_job(Session& s, std::string label, State state, Body body, Apply apply) {
    auto shared = std::make_shared<State>(std::move(state));
    JobBody erased =
        [shared, body = std::move(body)](JobProgress& p) -> tl::expected<JobResult, CommandError> {
        tl::expected<R, CommandError> r = body(*shared, p);
        if (!r) {
            return tl::unexpected(std::move(r.error()));
        }
        return JobResult::make<R>(std::move(*r));
    };
    JobFinish finish = [shared, apply = std::move(apply)](Session& session,
                                                          JobResult result) -> CommandResult {
        R* value = result.get<R>();
        if (value == nullptr) {
            return tl::unexpected(
                CommandError::message("internal error: job result type mismatch"));
        }
        return apply(session, *shared, std::move(*value));
    };
    return spawn_job(s, std::move(label), std::move(erased), std::move(finish));
}

}  // namespace velmora::engine
