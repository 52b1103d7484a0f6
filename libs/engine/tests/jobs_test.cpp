#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "test_docs.hpp"
#include "velmora/engine/executor.hpp"
#include "velmora/engine/job_spawn.hpp"

using namespace velmora;
using namespace velmora::engine;
using nlohmann::json;

namespace {

struct Gate {
    std::atomic<bool> open{false};
    void wait() const {
        while (!open.load()) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
};

// Starts a job as a job-starting handler would, then hands it over as the executor does.
std::uint64_t start(Session& s, std::string label, std::function<int(JobProgress&)> body,
                    std::string command = "filter.test") {
    s.background = true;
    auto r = spawn_typed_job<int>(
        s, std::move(label), 0,
        [body](int&, JobProgress& p) -> tl::expected<int, CommandError> { return body(p); },
        [](Session&, int&, int v) -> CommandResult {
            return json{{"value", v}};
        });
    s.background = false;
    EXPECT_TRUE(r);
    EXPECT_TRUE(s.pending_job);
    Job job = std::move(*s.pending_job);
    s.pending_job.reset();
    job.command = std::move(command);
    std::uint64_t id = job.id;
    s.jobs.push_back(std::move(job));
    return id;
}

}  // namespace

TEST(Jobs, WaitAppliesAndRemembersTheResult) {
    Session s;
    s.add_document(fixtures::make_doc(1), std::nullopt);
    std::string name;
    auto id = start(s, "blur", [&](JobProgress& p) {
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        name = buf;
        p.report(0.5f, "Blurring");
        return 7;
    });
    EXPECT_EQ(id, 1u);
    auto r = wait_job(s, id);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (json{{"value", 7}}));
    EXPECT_EQ(name, "velmora-job-1");
    EXPECT_EQ(wait_job(s, id).value(), *r);  // a second wait answers from the finished list
    auto listed = job_info_json(list_jobs(s).back());
    EXPECT_EQ(listed["state"], "done");
    EXPECT_EQ(listed["progress"], 1.0);
    EXPECT_EQ(listed["message"], "Blurring");
    EXPECT_EQ(wait_job(s, 99).error().text(), "no job 99");
}

TEST(Jobs, SeventeenEndedJobsKeepTheLastSixteen) {
    Session s;
    s.add_document(fixtures::make_doc(1), std::nullopt);
    for (int i = 0; i < 17; ++i) {
        ASSERT_TRUE(wait_job(s, start(s, "j", [](JobProgress&) { return 1; })));
    }
    auto list = list_jobs(s);
    ASSERT_EQ(list.size(), 16u);
    EXPECT_EQ(list.front().id, 2u);
    EXPECT_EQ(list.back().id, 17u);
    EXPECT_EQ(wait_job(s, 1).error().text(), "no job 1");
}

TEST(Jobs, CancelRecordsAndDropsTheResult) {
    Session s;
    s.add_document(fixtures::make_doc(1), std::nullopt);
    Gate gate;
    auto id = start(s, "slow", [&](JobProgress&) {
        gate.wait();
        return 1;
    });
    auto print = start(
        s, "print",
        [&](JobProgress&) {
            gate.wait();
            return 2;
        },
        "file.print");
    auto r = execute_command(s, "jobs.cancel", json::object());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->result(), (json{{"cancelled", 1}}));  // the print job stays
    EXPECT_EQ(execute_command(s, "jobs.cancel", json{{"job", print}}).error().text(),
              "printing cannot be cancelled here; use the system print queue");
    gate.open = true;
    EXPECT_EQ(wait_job(s, id).error().text(), "cancelled");
    EXPECT_TRUE(wait_job(s, print));
    auto listing = execute_command(s, "jobs.list", nullptr)->result();
    EXPECT_EQ(listing["jobs"][0]["state"], "cancelled");
    EXPECT_EQ(listing["jobs"][0]["id"], id);
}

TEST(Jobs, DocumentChangedOrClosedMeanwhileDiscardsTheResult) {
    Session s;
    s.add_document(fixtures::make_doc(1), std::nullopt);
    Gate gate;
    auto changed = start(s, "sharpen", [&](JobProgress&) {
        gate.wait();
        return 1;
    });
    s.active_document()->content = std::make_shared<doc::Doc>(*s.active_document()->content);
    gate.open = true;
    EXPECT_EQ(wait_job(s, changed).error().text(),
              "`sharpen`: the document changed while it ran; the result was discarded");
    auto closed = start(s, "noise", [&](JobProgress&) { return 1; });
    s.documents.clear();
    s.active.reset();
    EXPECT_EQ(wait_job(s, closed).error().text(), "`noise`: the document was closed");
}

TEST(Jobs, PollAppliesInOrderAndBusyCheckRefusesEdits) {
    Session s;
    s.add_document(fixtures::make_doc(1), std::nullopt);
    Gate gate;
    auto a = start(s, "a", [&](JobProgress&) {
        gate.wait();
        return 1;
    });
    auto refusal = ensure_document_idle(s, "select.all", true);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal,
              "\xE2\x80\x9C"
              "a\xE2\x80\x9D is still running on this document; wait for it to "
              "finish or cancel it (Esc)");
    EXPECT_FALSE(ensure_document_idle(s, "view.zoomIn", true));
    EXPECT_FALSE(ensure_document_idle(s, "file.close", true));
    EXPECT_FALSE(s.undo());
    auto b = start(s, "b", [&](JobProgress&) { return 2; });
    gate.open = true;
    std::vector<JobEvent> events;
    for (int i = 0; i < 2000 && events.size() < 2; ++i) {
        for (auto& e : poll_jobs_for_automation(s)) {
            events.push_back(std::move(e));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id + events[1].id, a + b);
    EXPECT_TRUE(s.jobs.empty());
}

TEST(Jobs, ProgressOnlyRises) {
    JobProgress p;
    p.report(0.3f, "one");
    p.report(0.2f, "");
    EXPECT_FLOAT_EQ(p.progress(), 0.3f);
    EXPECT_EQ(p.stage(), "one");
    p.report(0.7f, "two");
    p.report(std::nanf(""), "");
    EXPECT_FLOAT_EQ(p.progress(), 0.7f);
    p.report(1.5f, "");
    EXPECT_FLOAT_EQ(p.progress(), 1.0f);
    auto shared = std::make_shared<JobProgress>();
    auto range = job_progress_range(shared, 0.5f, 1.0f);
    range(0.5f);
    range(0.2f);
    EXPECT_FLOAT_EQ(shared->progress(), 0.75f);
}

TEST(Jobs, SynchronousRunAppliesAtOnce) {
    Session s;
    s.add_document(fixtures::make_doc(1), std::nullopt);
    auto r = spawn_typed_job<int>(
        s, "sync", 5,
        [](int& st, JobProgress&) -> tl::expected<int, CommandError> { return st * 2; },
        [](Session&, int&, int v) -> CommandResult { return json(v); });
    EXPECT_EQ(*r, json(10));
    EXPECT_FALSE(s.pending_job);
}

TEST(Jobs, ApplyingPutsBackTheUsersChoices) {
    Session s;
    s.add_document(fixtures::make_doc(2), std::nullopt);
    s.add_document(fixtures::make_doc(1), std::nullopt);
    s.activate_document(0);
    Gate gate;
    auto id = start(s, "fill", [&](JobProgress&) {
        gate.wait();
        return 1;
    });
    auto running = job_info_json(list_jobs(s).front());
    EXPECT_EQ(running["state"], "running");
    EXPECT_FALSE(running.contains("result"));
    EXPECT_FALSE(running.contains("error"));
    auto other = start(s, "other", [](JobProgress&) { return 2; });
    ASSERT_TRUE(wait_job(s, other));
    // The ended job is listed after every running one.
    EXPECT_EQ(list_jobs(s).front().id, id);
    EXPECT_EQ(list_jobs(s).back().id, other);
    s.activate_document(1);  // the user moves on while the job runs
    gate.open = true;
    ASSERT_TRUE(wait_job(s, id));
    EXPECT_EQ(s.active, 1u);
}

TEST(Jobs, ClosingADocumentCancelsItsJobs) {
    Session s;
    s.add_document(fixtures::make_doc(1), std::nullopt);
    Gate gate;
    auto id = start(s, "warp", [&](JobProgress&) {
        gate.wait();
        return 1;
    });
    ASSERT_TRUE(s.close_document(0));
    EXPECT_TRUE(s.jobs.empty());
    EXPECT_EQ(list_jobs(s).back().state, "cancelled");
    gate.open = true;
    EXPECT_EQ(wait_job(s, id).error().text(), "cancelled");
}
