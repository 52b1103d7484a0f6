// Worker threads and result channels of background jobs.
#include "jobs/job_thread.hpp"

#include <cstring>
#include <memory>

namespace velmora::engine::detail {

void JobChannel::send(JobMessage m) {
    {
        std::lock_guard g(lock);
        if (!message) {
            message.emplace(std::move(m));
        }
    }
    cv.notify_all();
}

void JobChannel::close() {
    {
        std::lock_guard g(lock);
        closed = true;
    }
    cv.notify_all();
}

std::optional<JobMessage> JobChannel::receive() {
    std::unique_lock g(lock);
    cv.wait(g, [&] { return message.has_value() || closed; });
    std::optional<JobMessage> out = std::move(message);
    message.reset();
    return out;
}

JobChannel::Poll JobChannel::try_receive(std::optional<JobMessage>& out) {
    std::lock_guard g(lock);
    if (message) {
        out = std::move(message);
        message.reset();
        return Poll::Ready;
    }
    return closed ? Poll::Closed : Poll::Empty;
}

namespace {

struct ThreadStart {
    std::string name;
    std::function<void()> run;
    std::shared_ptr<std::atomic<bool>> finished;
};

void* thread_main(void* arg) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
    // Named from inside, before any work, so the body always runs under its name; names are
    // limited to 15 bytes.
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    start->run();
    start->finished->store(true, std::memory_order_release);
    return nullptr;
}

}  // namespace

tl::expected<std::unique_ptr<JobThread>, std::string> JobThread::start(std::string name,
                                                                       std::function<void()> run) {
    std::unique_ptr<JobThread> t(new JobThread());
    t->finished_ = std::make_shared<std::atomic<bool>>(false);
    auto* arg = new ThreadStart{std::move(name), std::move(run), t->finished_};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 2u << 20);
    int rc = pthread_create(&t->handle_, &attr, thread_main, arg);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete arg;
        return tl::unexpected(std::string(std::strerror(rc)));
    }
    return t;
}

JobThread::~JobThread() {
    pthread_join(handle_, nullptr);
}

}  // namespace velmora::engine::detail
