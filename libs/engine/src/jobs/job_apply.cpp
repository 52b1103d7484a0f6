// Collecting background jobs on the engine thread: applying a result to the content the job
// started from, waiting for one job, polling them all, and cancelling.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "engine_internal.hpp"
#include "jobs/job_thread.hpp"
#include "velmora/engine/jobs.hpp"
#include "velmora/engine/session.hpp"

namespace velmora::engine {

using nlohmann::json;

namespace {

JobOutcome failed(std::string text) {
    return JobOutcome{JobOutcome::Kind::Failed, nullptr, std::move(text)};
}

JobOutcome outcome_of(CommandResult r) {
    if (r) {
        return JobOutcome{JobOutcome::Kind::Done, std::make_shared<const json>(std::move(*r)), {}};
    }
    if (r.error().kind() == CommandError::Kind::Cancelled) {
        return JobOutcome{JobOutcome::Kind::Cancelled, nullptr, {}};
    }
    return failed(r.error().text());
}

std::optional<std::size_t> find_document(const Session& s, std::uint64_t doc_id) {
    for (std::size_t i = 0; i < s.documents.size(); ++i) {
        if (s.documents[i].doc_id() == doc_id) {
            return i;
        }
    }
    return std::nullopt;
}

struct SavedSelection {
    std::optional<std::uint64_t> active;
    std::optional<std::uint64_t> anchor;
    std::vector<std::uint64_t> selected;
    bool operator==(const SavedSelection&) const = default;
};

SavedSelection selection_of(const Document& d) {
    return {d.active_layer, d.anchor_layer, d.selected};
}

void put_selection(Document& d, SavedSelection sel) {
    d.active_layer = sel.active;
    d.anchor_layer = sel.anchor;
    d.selected = std::move(sel.selected);
    d.validate_channel_target();
}

bool selection_still_exists(const Document& d, const SavedSelection& sel) {
    if (sel.active && !detail::layer_exists(*d.content, *sel.active)) {
        return false;
    }
    for (auto id : sel.selected) {
        if (!detail::layer_exists(*d.content, id)) {
            return false;
        }
    }
    return true;
}

// Steps 6 to 12 of applying a result: the job's document is checked and made active, the
// family's finish runs, bookkeeping follows and the user's choices are put back.
JobOutcome apply_to_document(Session& s, Job& job, JobFinish finish, JobResult result) {
    std::optional<std::size_t> previous_active = s.active;
    std::optional<std::size_t> index;
    std::optional<SavedSelection> replaced;
    SavedSelection job_selection{job.saved_active, job.saved_anchor, job.saved_selected};
    if (job.document) {
        index = find_document(s, *job.document);
        if (!index) {
            return failed(fmt::format("`{}`: the document was closed", job.label));
        }
        Document& d = s.documents[*index];
        auto started = job.start_content.lock();
        if (!started || started != d.content) {
            return failed(fmt::format(
                "`{}`: the document changed while it ran; the result was discarded", job.label));
        }
        s.activate_document(*index);
        SavedSelection current = selection_of(d);
        if (!(current == job_selection)) {
            replaced = current;
            put_selection(d, job_selection);
        }
    }
    s.coalesce_key = job.coalesce_key;
    s.channel_target = job.channel_target;
    s.filter_mask_layer = job.filter_mask_layer;
    std::optional<std::any> taken_recorder;
    if (job.edits_document && s.recorder) {
        taken_recorder = std::move(s.recorder);
        s.recorder.reset();
    }
    std::size_t log_before = s.command_log.size();
    CommandResult r = finish(s, std::move(result));
    if (taken_recorder && !s.recorder) {
        s.recorder = std::move(taken_recorder);
    }
    s.coalesce_key.reset();
    s.channel_target.reset();
    s.filter_mask_layer.reset();
    if (r) {
        detail::after_command(s, job.command, job.params ? *job.params : json(), job.edits_document,
                              log_before, job.recorded_selection);
    }
    if (index && *index < s.documents.size()) {
        Document& d = s.documents[*index];
        bool put_back = !r || selection_of(d) == job_selection;
        if (replaced && put_back && selection_still_exists(d, *replaced)) {
            put_selection(d, *replaced);
        }
        if (s.active == index && previous_active && previous_active != index &&
            *previous_active < s.documents.size()) {
            s.activate_document(*previous_active);
        }
    }
    return outcome_of(std::move(r));
}

}  // namespace

void apply_job_result(Session& s, Job job, tl::expected<JobResult, CommandError> result) {
    std::optional<JobFinish> finish = std::move(job.finish);
    job.finish.reset();
    JobOutcome outcome;
    if (!result) {
        outcome = result.error().kind() == CommandError::Kind::Cancelled
                      ? JobOutcome{JobOutcome::Kind::Cancelled, nullptr, {}}
                      : failed(result.error().text());
    } else if (job.progress && job.progress->cancelled()) {
        outcome = JobOutcome{JobOutcome::Kind::Cancelled, nullptr, {}};
    } else if (!finish) {
        outcome = failed("internal error: job applied twice");
    } else {
        outcome = apply_to_document(s, job, std::move(*finish), std::move(*result));
    }
    record_job_status(s, job, std::move(outcome));
}

CommandResult wait_job(Session& s, std::uint64_t id) {
    for (std::size_t i = 0; i < s.jobs.size(); ++i) {
        if (s.jobs[i].id != id) {
            continue;
        }
        Job job = std::move(s.jobs[i]);
        s.jobs.erase(s.jobs.begin() + static_cast<std::ptrdiff_t>(i));
        std::optional<detail::JobMessage> m = job.channel->receive();
        detail::JobMessage message = m ? std::move(*m)
                                       : detail::JobMessage(tl::unexpected(CommandError::message(
                                             fmt::format("`{}` stopped unexpectedly", job.label))));
        apply_job_result(s, std::move(job), std::move(message));
        break;
    }
    for (auto it = s.finished_jobs.rbegin(); it != s.finished_jobs.rend(); ++it) {
        if (it->id != id) {
            continue;
        }
        if (it->state == "done") {
            return it->result ? *it->result : json(nullptr);
        }
        if (it->state == "cancelled") {
            return tl::unexpected(CommandError::cancelled());
        }
        return tl::unexpected(CommandError::message(it->error ? *it->error : "the job failed"));
    }
    return tl::unexpected(CommandError::message(fmt::format("no job {}", id)));
}

std::vector<JobEvent> poll_jobs_for_automation(Session& s) {
    std::size_t i = 0;
    while (i < s.jobs.size()) {
        std::optional<detail::JobMessage> m;
        auto state = s.jobs[i].channel->try_receive(m);
        if (state == detail::JobChannel::Poll::Empty) {
            ++i;
            continue;
        }
        Job job = std::move(s.jobs[i]);
        s.jobs.erase(s.jobs.begin() + static_cast<std::ptrdiff_t>(i));
        if (state == detail::JobChannel::Poll::Closed) {
            m = detail::JobMessage(tl::unexpected(CommandError::message(
                fmt::format("`{}` stopped unexpectedly; the document is unchanged", job.label))));
        }
        apply_job_result(s, std::move(job), std::move(*m));
    }
    std::erase_if(s.reap_list, [](const auto& t) { return t->finished(); });
    return std::exchange(s.job_events, {});
}

bool Session::cancel_job(std::uint64_t id) {
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i].id != id) {
            continue;
        }
        if (jobs[i].command == "file.print" || jobs[i].command == "file.printOneCopy") {
            return false;
        }
        Job job = std::move(jobs[i]);
        jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(i));
        job.progress->cancel();
        record_job_status(*this, job, JobOutcome{JobOutcome::Kind::Cancelled, nullptr, {}});
        if (job.thread) {
            reap_list.push_back(std::move(job.thread));
        }
        return true;
    }
    return false;
}

void Session::cancel_all_jobs() {
    std::vector<std::uint64_t> ids;
    for (const auto& j : jobs) {
        ids.push_back(j.id);
    }
    for (auto id : ids) {
        cancel_job(id);
    }
}

bool Session::has_job_for(std::uint64_t doc_id) const {
    for (const auto& j : jobs) {
        if (j.document == doc_id) {
            return true;
        }
    }
    return false;
}

}  // namespace velmora::engine
