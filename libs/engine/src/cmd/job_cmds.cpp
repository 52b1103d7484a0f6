// The job commands: listing the session's background jobs and cancelling them.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cmd/core_handlers.hpp"
#include "velmora/engine/jobs.hpp"
#include "velmora/engine/params.hpp"
#include "velmora/engine/session.hpp"

namespace velmora::engine::detail {

using nlohmann::json;

CommandResult jobs_list_handler(Session& s, const json&) {
    json list = json::array();
    for (const auto& info : list_jobs(s)) {
        list.push_back(job_info_json(info));
    }
    return json{{"jobs", std::move(list)}};
}

CommandResult jobs_cancel_handler(Session& s, const json& p) {
    std::optional<std::uint64_t> id;
    if (p.is_object()) {
        auto it = p.find("job");
        if (it != p.end() && !it->is_null()) {
            if (!is_index_value(*it)) {
                return tl::unexpected(
                    CommandError::invalid_params("jobs.cancel", "`job` must be a job id"));
            }
            id = it->get<std::uint64_t>();
        }
    }
    if (!id) {
        std::size_t before = s.jobs.size();
        s.cancel_all_jobs();
        return json{{"cancelled", before > s.jobs.size() ? before - s.jobs.size() : 0}};
    }
    if (s.cancel_job(*id)) {
        return json{{"cancelled", 1}};
    }
    for (const auto& j : s.jobs) {
        if (j.id == *id) {
            return tl::unexpected(CommandError::message(
                "printing cannot be cancelled here; use the system print queue"));
        }
    }
    return tl::unexpected(CommandError::message(fmt::format("no running job {}", *id)));
}

}  // namespace velmora::engine::detail
