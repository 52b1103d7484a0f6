// Background jobs: a long command's heavy part runs on a thread of its own ("velmora-job-<id>")
// on copies of what it needs, reports progress through a shared record, and hands its result
// back over a one-shot channel. The engine thread applies the result to the very content the
// job started from, records the job's end and keeps the newest 16 ended jobs for listings.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include <tl/expected.hpp>

#include "velmora/engine/command_error.hpp"
#include "velmora/engine/command_spec.hpp"
#include "velmora/engine/history_store.hpp"

namespace velmora::engine {

/// Progress shared by a job's worker and the engine thread.
class JobProgress {
public:
    /// Stores the fraction (clamped to 0..1) when it is finite and above the stored one; a
    /// non-empty stage text that differs replaces the stored text.
    void report(float fraction, std::string_view stage);
    /// Only the progress part of `report`, without touching the stage text.
    void raise_progress(float fraction);
    float progress() const;
    std::string stage() const;
    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint32_t> bits_{0};
    std::atomic<bool> cancelled_{false};
    mutable std::mutex stage_lock_;
    std::string stage_;
};

/// The cancellation poll handed to job bodies.
std::function<bool()> job_cancel_poll(std::shared_ptr<JobProgress> progress);
/// A progress sink mapping a body's own fraction x into lo + (hi - lo) * x of the job.
std::function<void(float)> job_progress_range(std::shared_ptr<JobProgress> progress, float lo,
                                              float hi);

/// A job body's result: one boxed value of any type, checked by type before use.
class JobResult {
public:
    template <class T>
    static JobResult make(T value) {
        JobResult r;
        r.value_ = std::make_shared<T>(std::move(value));
        r.type_ = std::type_index(typeid(T));
        return r;
    }
    /// The value when it has exactly type T, else null.
    template <class T>
    T* get() {
        return type_ == std::type_index(typeid(T)) ? static_cast<T*>(value_.get()) : nullptr;
    }

private:
    std::shared_ptr<void> value_;
    std::type_index type_ = std::type_index(typeid(void));
};

/// Applies a job's result on the engine thread: the command's JSON result or its error.
using JobFinish = std::function<CommandResult(Session&, JobResult)>;
/// The body run on the worker thread.
using JobBody = std::function<tl::expected<JobResult, CommandError>(JobProgress&)>;

/// How a job ended.
struct JobOutcome {
    enum class Kind : std::uint8_t { Done, Failed, Cancelled };
    Kind kind = Kind::Done;
    std::shared_ptr<const nlohmann::json> result;  ///< Done
    std::string error;                             ///< Failed
};

/// A job as listings show it.
struct JobInfo {
    std::optional<std::uint64_t> document;
    std::string command;
    std::string label;
    std::string stage;
    std::optional<std::string> error;
    std::shared_ptr<const nlohmann::json> result;
    std::string state;  ///< "running", "done", "failed" or "cancelled"
    std::uint64_t id = 0;
    double elapsed_ms = 0.0;
    float progress = 0.0f;
};

/// One ended job, queued for the automation side.
struct JobEvent {
    std::optional<std::uint64_t> document;
    std::string command;
    std::string label;
    JobOutcome outcome;
    std::uint64_t id = 0;
};

namespace detail {
struct JobChannel;
class JobThread;
}  // namespace detail

/// One running job of the session.
struct Job {
    Job();
    ~Job();
    Job(Job&&) noexcept;
    Job& operator=(Job&&) noexcept;

    std::uint64_t recorder_state = 0;
    std::uint64_t recorder_serial = 0;
    std::optional<std::uint64_t> document;
    std::optional<std::uint64_t> channel_target;
    std::optional<std::uint64_t> filter_mask_layer;
    std::optional<std::uint64_t> saved_active;
    std::optional<std::uint64_t> saved_anchor;
    std::vector<std::uint64_t> saved_selected;
    std::string command;
    std::string label;
    std::optional<std::vector<std::uint64_t>> recorded_selection;
    std::optional<std::string> coalesce_key;
    std::shared_ptr<nlohmann::json> params;  ///< null until the executor fills it in
    std::shared_ptr<JobProgress> progress;
    std::uint64_t id = 0;
    std::weak_ptr<const doc::Doc> start_content;
    double start_time_ms = 0.0;
    std::optional<JobFinish> finish;
    std::unique_ptr<detail::JobThread> thread;
    bool edits_document = false;
    std::shared_ptr<detail::JobChannel> channel;
};

/// Wall-clock milliseconds since the Unix epoch.
double now_ms();

/// Starts `body` as a background job of the active document when the session accepts one
/// (`background`), leaving it in `pending_job`; otherwise runs it here and applies it at once.
/// `finish` applies the body's result on the engine thread.
CommandResult spawn_job(Session& s, std::string label, JobBody body, JobFinish finish);

/// Snapshot of a running job.
JobInfo job_info(const Job& job);
/// Running jobs in list order, then the finished ones, oldest first.
std::vector<JobInfo> list_jobs(const Session& s);
/// The `jobs.list` entry of one job.
nlohmann::json job_info_json(const JobInfo& info);
/// Waits for the job and applies its result, or answers from the finished list.
CommandResult wait_job(Session& s, std::uint64_t id);
/// Applies every job whose result has arrived and returns the events queued since last time.
std::vector<JobEvent> poll_jobs_for_automation(Session& s);
/// Applies a received result (or error) of a job taken out of the job list.
void apply_job_result(Session& s, Job job, tl::expected<JobResult, CommandError> result);
/// Records a job's end in the finished list (newest 16) and the event queue.
void record_job_status(Session& s, const Job& job, JobOutcome outcome);

}  // namespace velmora::engine
