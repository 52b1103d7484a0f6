// The one-shot result channel and the worker thread of a background job.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "velmora/engine/jobs.hpp"

namespace velmora::engine::detail {

using JobMessage = tl::expected<JobResult, CommandError>;

/// Carries at most one message from the worker to the engine thread. The sender closes it when
/// it finishes, so a receiver can tell "not yet" from "never".
struct JobChannel {
    enum class Poll : std::uint8_t { Ready, Empty, Closed };

    std::mutex lock;
    std::condition_variable cv;
    std::optional<JobMessage> message;
    bool closed = false;

    void send(JobMessage m);
    void close();
    /// Blocks until a message arrives or the sender closes.
    std::optional<JobMessage> receive();
    Poll try_receive(std::optional<JobMessage>& out);
};

/// A joinable worker thread named for its job. Joined when destroyed.
class JobThread {
public:
    /// Starts `run` on a new thread named `name`; an error text when it cannot start.
    static tl::expected<std::unique_ptr<JobThread>, std::string> start(std::string name,
                                                                       std::function<void()> run);
    ~JobThread();
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    bool finished() const { return finished_->load(std::memory_order_acquire); }

private:
    JobThread() = default;
    pthread_t handle_{};
    std::shared_ptr<std::atomic<bool>> finished_;
};

}  // namespace velmora::engine::detail
