// CliError texts, print_json, the output-is-input refusal and the text helpers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli_error.hpp"
#include "output_not_input.hpp"
#include "print_json.hpp"
#include "text.hpp"

namespace velmora::cli {
namespace {

namespace fs = std::filesystem;

TEST(CliError, DisplayTexts) {
    const std::pair<CliError, std::string> cases[] = {
        {CliError::automation("no document open"), "no document open"},
        {CliError::command("unknown command `x`"), "unknown command `x`"},
        {CliError::io(std::make_error_code(std::errc::broken_pipe)), "Broken pipe"},
        {CliError::json("expected value", 3, 7), "expected value at line 3 column 7"},
        {CliError::json("recursion limit", 0, 0), "recursion limit"},
        {CliError::actions("actions JSON: bad"), "actions JSON: bad"},
        {CliError::file("in\xff", std::make_error_code(std::errc::no_such_file_or_directory)),
         "in\xEF\xBF\xBD: No such file or directory"},
        {CliError::params_without_cmd(), "--params must follow a --cmd"},
        {CliError::new_document("bad width"), "--new: bad width"},
        {CliError::command_failed("filter.blur", "boom"), "`filter.blur`: boom"},
        {CliError::step_failed("actions.play", "step 2"), "`actions.play`: step 2"},
        {CliError::output_is_input("a.png"),
         "a.png is the input file, so the result would replace the original: choose another "
         "output, or pass --in-place to overwrite it"},
        {CliError::out_dir_is_in_dir("out"),
         "--out out is the --in folder, so the results would replace the originals: choose "
         "another --out folder, or pass --in-place to overwrite them"},
        {CliError::message("convert is not built yet"), "convert is not built yet"},
        {CliError::files_failed(2), "2 file(s) failed"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.to_string(), text);
    }
}

TEST(PrintJson, CompactAndPrettyWithSortedKeys) {
    const auto value = nlohmann::json::parse(R"({"b": [1, {"d": null, "c": "x"}], "a": true})");
    std::ostringstream compact;
    ASSERT_TRUE(print_json(compact, value, true));
    EXPECT_EQ(compact.str(), "{\"a\":true,\"b\":[1,{\"c\":\"x\",\"d\":null}]}\n");
    std::ostringstream pretty;
    ASSERT_TRUE(print_json(pretty, value, false));
    EXPECT_EQ(pretty.str(),
              "{\n  \"a\": true,\n  \"b\": [\n    1,\n    {\n      \"c\": \"x\",\n"
              "      \"d\": null\n    }\n  ]\n}\n");
}

TEST(PrintJson, FailuresAreErrorsNotCrashes) {
    std::ostringstream out;
    const auto bad_text = print_json(out, nlohmann::json("\xff"), true);
    ASSERT_FALSE(bad_text);
    EXPECT_EQ(bad_text.error().kind(), CliError::Kind::Json);
    EXPECT_TRUE(bad_text.error().to_string().starts_with("invalid UTF-8 byte"))
        << bad_text.error().to_string();
    EXPECT_TRUE(out.str().empty());

    std::ostringstream closed;
    closed.setstate(std::ios::badbit);
    const auto failed_write = print_json(closed, nlohmann::json::array(), true);
    ASSERT_FALSE(failed_write);
    EXPECT_EQ(failed_write.error().kind(), CliError::Kind::Io);
}

class OutputNotInput : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("velmora_cli_out_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_ / "sub");
        std::ofstream(dir_ / "a.png") << "a";
        std::ofstream(dir_ / "b.png") << "b";
        std::ofstream(dir_ / "A.png") << "A";
        fs::create_hard_link(dir_ / "a.png", dir_ / "link.png");
        fs::create_symlink(dir_ / "a.png", dir_ / "sym.png");
        old_cwd_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(old_cwd_);
        fs::remove_all(dir_);
    }
    fs::path dir_;
    fs::path old_cwd_;
};

TEST_F(OutputNotInput, RefusesEveryNameOfTheSameFile) {
    struct Case {
        const char* input;
        std::string output;
        bool refused;
    };
    const Case cases[] = {
        {"a.png", "a.png", true},
        {"a.png", "./a.png", true},
        {"a.png", "sub/../a.png", true},  // an existing file: identity decides
        {"a.png", "link.png", true},      // hard link
        {"a.png", "sym.png", true},       // symbolic link
        {"a.png", (dir_ / "a.png").string(), true},
        {"a.png", "b.png", false},
        {"a.png", "A.png", false},                 // names are case-sensitive here
        {"new.png", "./new.png", true},            // neither exists: absolute forms decide
        {"new.png", "sub//.//../new.png", false},  // ".." is kept, as it may cross a link
        {"new.png", (dir_ / "." / "new.png").string(), true},
        {"a.png", "missing.png", false},
        {"sub", "sub/", true},
    };
    for (const auto& c : cases) {
        const auto r = check_output_not_input(false, c.input, c.output);
        EXPECT_EQ(!r, c.refused) << c.input << " -> " << c.output;
        if (!r) {
            EXPECT_EQ(r.error().kind(), CliError::Kind::OutputIsInput);
            EXPECT_TRUE(r.error().to_string().starts_with(c.output + " is the input file"));
        }
        EXPECT_TRUE(check_output_not_input(true, c.input, c.output)) << "in place";
    }
}

TEST(Text, Utf8BlankTrimAndDisplay) {
    EXPECT_TRUE(is_valid_utf8("plain \u00e9\u203a\U0001F600"));
    for (const char* bad : {"\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
        EXPECT_FALSE(is_valid_utf8(bad)) << bad;
    }
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank(" \t\r\n\u00a0\u3000\u2028"));
    EXPECT_FALSE(is_blank(" x "));
    EXPECT_FALSE(is_blank("\xff"));
    EXPECT_EQ(trim_unicode_space("\u2003 ab c\u00a0"), "ab c");
    EXPECT_EQ(to_display("a\xff"
                         "b\xe2\x82"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

}  // namespace
}  // namespace velmora::cli
