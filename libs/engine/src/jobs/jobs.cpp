// The job record, the spawner, the worker thread's main, and how results are applied and ends
// recorded.
#include "velmora/engine/jobs.hpp"

#include <fmt/format.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "engine_internal.hpp"
#include "jobs/job_thread.hpp"
#include "velmora/engine/session.hpp"

namespace velmora::engine {

using nlohmann::json;

// ---------------------------------------------------------------------------------------------
// Progress
// ---------------------------------------------------------------------------------------------

void JobProgress::raise_progress(float fraction) {
    if (!std::isfinite(fraction)) {
        return;
    }
    float v = std::fmin(std::fmax(fraction, 0.0f), 1.0f);
    // Non-negative floats order like their bit patterns, so a CAS loop keeps the maximum.
    std::uint32_t want = std::bit_cast<std::uint32_t>(v);
    std::uint32_t have = bits_.load(std::memory_order_relaxed);
    while (want > have && !bits_.compare_exchange_weak(have, want, std::memory_order_relaxed)) {
    }
}

void JobProgress::report(float fraction, std::string_view stage) {
    raise_progress(fraction);
    if (!stage.empty()) {
        std::lock_guard g(stage_lock_);
        if (stage_ != stage) {
            stage_.assign(stage);
        }
    }
}

float JobProgress::progress() const {
    return std::bit_cast<float>(bits_.load(std::memory_order_relaxed));
}

std::string JobProgress::stage() const {
    std::lock_guard g(stage_lock_);
    return stage_;
}

std::function<bool()> job_cancel_poll(std::shared_ptr<JobProgress> progress) {
    return [p = std::move(progress)] { return p->cancelled(); };
}

std::function<void(float)> job_progress_range(std::shared_ptr<JobProgress> progress, float lo,
                                              float hi) {
    return [p = std::move(progress), lo, hi](float x) { p->raise_progress(lo + (hi - lo) * x); };
}

// ---------------------------------------------------------------------------------------------
// Job record
// ---------------------------------------------------------------------------------------------

Job::Job() = default;
Job::~Job() = default;
Job::Job(Job&&) noexcept = default;
Job& Job::operator=(Job&&) noexcept = default;

double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

namespace detail {

CommandError internal_error(std::string_view name) {
    return CommandError::message(fmt::format(
        "`{}` failed with an internal error (logged); the document is unchanged", name));
}

}  // namespace detail

namespace {

// The worker thread's main: installs the job's context, runs the body under the crash guard and
// sends what it produced. The channel is closed on the way out, so a lost result is noticed.
void job_thread_main(const std::shared_ptr<detail::JobChannel>& channel,
                     const std::shared_ptr<JobProgress>& progress, const JobBody& body,
                     const std::string& label, const std::optional<std::string>& path,
                     const CommandHook& hook) {
    {
        ThreadContextScope scope(path, &hook);
        detail::JobMessage message = tl::unexpected(detail::internal_error(label));
        try {
            message = body(*progress);
        } catch (...) {
            std::fprintf(stderr, "velmora: background job `%s` crashed\n", label.c_str());
        }
        channel->send(std::move(message));
    }
    channel->close();
}

// Synchronous run of a job body: on this thread, applied at once.
CommandResult run_job_here(Session& s, const JobBody& body, const JobFinish& finish) {
    if (!s.sync_progress) {
        s.sync_progress = std::make_shared<JobProgress>();
    }
    auto r = body(*s.sync_progress);
    if (!r) {
        return tl::unexpected(std::move(r.error()));
    }
    return finish(s, std::move(*r));
}

}  // namespace

CommandResult spawn_job(Session& s, std::string label, JobBody body, JobFinish finish) {
    if (!s.background) {
        return run_job_here(s, body, finish);
    }
    Document* d = s.active_document();
    if (d == nullptr) {
        return tl::unexpected(CommandError::no_document());
    }
    if (s.pending_job) {
        return tl::unexpected(CommandError::message(
            fmt::format("`{}` started a second background job in one command", label)));
    }
    Job job;
    job.document = d->doc_id();
    job.start_content = d->content;
    job.saved_active = d->active_layer;
    job.saved_anchor = d->anchor_layer;
    job.saved_selected = d->selected;
    job.channel_target = s.channel_target;
    job.filter_mask_layer = s.filter_mask_layer;
    job.coalesce_key = s.coalesce_key;
    job.start_time_ms = now_ms();
    job.progress = std::make_shared<JobProgress>();
    job.label = label;
    job.id = s.job_counter + 1;
    job.channel = std::make_shared<detail::JobChannel>();
    job.edits_document = true;
    std::optional<std::string> path = d->path;
    CommandHook hook = s.command_hook;
    JobFinish wrapped = [finish = std::move(finish), path, hook](Session& session,
                                                                 JobResult r) -> CommandResult {
        ThreadContextScope scope(path, &hook);
        return finish(session, std::move(r));
    };
    job.finish = std::move(wrapped);
    auto thread = detail::JobThread::start(
        fmt::format("velmora-job-{}", job.id),
        [channel = job.channel, progress = job.progress, body = std::move(body), label, path,
         hook] { job_thread_main(channel, progress, body, label, path, hook); });
    if (!thread) {
        return tl::unexpected(
            CommandError::message("could not start a background job: " + thread.error()));
    }
    s.job_counter = job.id;
    job.thread = std::move(*thread);
    s.pending_job.emplace(std::move(job));
    return json();
}

// ---------------------------------------------------------------------------------------------
// Listing
// ---------------------------------------------------------------------------------------------

JobInfo job_info(const Job& job) {
    JobInfo info;
    info.document = job.document;
    info.command = job.command;
    info.label = job.label;
    info.stage = job.progress ? job.progress->stage() : std::string();
    info.state = "running";
    info.id = job.id;
    info.elapsed_ms = now_ms() - job.start_time_ms;
    info.progress = job.progress ? job.progress->progress() : 0.0f;
    return info;
}

std::vector<JobInfo> list_jobs(const Session& s) {
    std::vector<JobInfo> out;
    for (const auto& j : s.jobs) {
        out.push_back(job_info(j));
    }
    out.insert(out.end(), s.finished_jobs.begin(), s.finished_jobs.end());
    return out;
}

json job_info_json(const JobInfo& info) {
    json o = json::object();
    o["id"] = info.id;
    o["command"] = info.command;
    o["label"] = info.label;
    o["document"] = info.document ? json(*info.document) : json(nullptr);
    o["state"] = info.state;
    o["progress"] =
        std::isfinite(info.progress) ? json(static_cast<double>(info.progress)) : json(nullptr);
    o["message"] = info.stage;
    o["elapsedMs"] = std::isfinite(info.elapsed_ms) ? json(info.elapsed_ms) : json(nullptr);
    if (info.result) {
        o["result"] = *info.result;
    }
    if (info.error) {
        o["error"] = *info.error;
    }
    return o;
}

void record_job_status(Session& s, const Job& job, JobOutcome outcome) {
    s.pending_command_state.reset();
    JobInfo info = job_info(job);
    switch (outcome.kind) {
        case JobOutcome::Kind::Done:
            info.state = "done";
            info.result = outcome.result;
            info.progress = 1.0f;
            break;
        case JobOutcome::Kind::Failed:
            info.state = "failed";
            info.error = outcome.error;
            break;
        case JobOutcome::Kind::Cancelled:
            info.state = "cancelled";
            break;
    }
    s.finished_jobs.push_back(std::move(info));
    while (s.finished_jobs.size() > 16) {
        s.finished_jobs.pop_front();
    }
    s.job_events.push_back(
        JobEvent{job.document, job.command, job.label, std::move(outcome), job.id});
}

}  // namespace velmora::engine
