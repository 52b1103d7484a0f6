#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "velmora/engine/doc_path.hpp"

using namespace velmora::engine;

TEST(DocPath, SetAndRestoreNest) {
    EXPECT_FALSE(current_doc_path());
    auto g1 = set_current_doc_path("/a/one.velm");
    auto g2 = set_current_doc_path("/b/two.velm");
    EXPECT_EQ(current_doc_path(), "/b/two.velm");
    restore_current_doc_path(std::move(g2));
    EXPECT_EQ(current_doc_path(), "/a/one.velm");
    restore_current_doc_path(std::move(g1));
    EXPECT_FALSE(current_doc_path());
}

TEST(DocPath, EmptyTextMeansNoPath) {
    auto g = set_current_doc_path("");
    EXPECT_FALSE(current_doc_path());
    restore_current_doc_path(std::move(g));
}

TEST(DocPath, EachThreadHasItsOwnSlots) {
    ThreadContextScope scope("/main.velm", nullptr);
    std::optional<std::string> seen = "unset";
    std::thread([&] { seen = current_doc_path(); }).join();
    EXPECT_FALSE(seen);
    EXPECT_EQ(current_doc_path(), "/main.velm");
}

TEST(DocPath, ScopeInstallsHookOnlyWhenGiven) {
    CommandHook outer = [](std::string_view, const nlohmann::json&) {
        return std::optional<CommandError>(CommandError::message("outer"));
    };
    ThreadContextScope a(std::nullopt, &outer);
    {
        CommandHook none;
        ThreadContextScope b(std::nullopt, &none);  // no hook: the thread keeps its own
        ASSERT_TRUE(current_command_hook());
        EXPECT_EQ(current_command_hook()("x", nullptr)->text(), "outer");
    }
    EXPECT_TRUE(current_command_hook());
}
