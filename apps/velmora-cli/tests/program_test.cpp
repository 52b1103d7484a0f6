// The built program over a table of command lines: help, argument errors with their exact
// texts and exit statuses, environment fallbacks and the cross-option checks.
#include <gtest/gtest.h>

#include "run_program.hpp"

namespace velmora::cli {
namespace {

using testing::EnvChange;
using testing::ProgramResult;
using testing::run_program;

// Every case starts from an environment without the program's variables.
std::vector<EnvChange> with_env(std::vector<EnvChange> set) {
    std::vector<EnvChange> env = {{"VELMORA_CONTROL_PORT", std::nullopt},
                                  {"VELMORA_CONTROL_TOKEN", std::nullopt},
                                  {"VELMORA_CONTROL_TOKEN_FILE", std::nullopt}};
    for (auto& change : set) {
        std::erase_if(env, [&](const EnvChange& e) { return e.name == change.name; });
        env.push_back(std::move(change));
    }
    return env;
}

ProgramResult run(const std::vector<std::string>& args, std::vector<EnvChange> env = {}) {
    return run_program(VELMORA_CLI_PATH, args, with_env(std::move(env)));
}

const char* const kMissingInput = "I/O: No such file or directory (os error 2)";
const char* const kHint = "\n\nFor more information, try '--help'.\n";

struct Case {
    std::vector<std::string> args;
    std::vector<EnvChange> env;
    int status;
    std::string err_contains;  // for status 2: the "error: ..." message line(s)
};

void expect_case(const Case& c) {
    std::string label;
    for (const auto& e : c.env) {
        label += e.name + "=" + e.value.value_or("<unset>") + " ";
    }
    for (const auto& a : c.args) {
        label += "'" + a + "' ";
    }
    const ProgramResult r = run(c.args, c.env);
    EXPECT_EQ(r.status, c.status) << label << "\n" << r.err;
    EXPECT_EQ(r.out, "") << label;
    if (c.status == 2) {
        EXPECT_TRUE(r.err.starts_with("error: " + c.err_contains + "\n\nUsage: velmora-cli "))
            << label << "\n"
            << r.err;
        EXPECT_TRUE(r.err.ends_with(kHint)) << label;
    } else {
        EXPECT_EQ(r.err, "error: " + c.err_contains + "\n") << label;
    }
}

TEST(Program, HelpGoesToStdoutWithStatusZero) {
    const ProgramResult top = run({"--help"});
    EXPECT_EQ(top.status, 0);
    EXPECT_EQ(top.err, "");
    EXPECT_TRUE(
        top.out.starts_with("velmora-cli: headless Velmora\n\nUsage: velmora-cli <COMMAND>\n"));
    std::size_t at = 0;
    for (const char* name : {"convert", "info", "run", "batch", "droplet", "commands", "mcp",
                             "mcp-kestrin", "serve", "help"}) {
        const std::size_t next = top.out.find(std::string("\n  ") + name + " ", at);
        ASSERT_NE(next, std::string::npos) << name;
        at = next + 1;
    }
    EXPECT_EQ(run({"-h"}).out, top.out);
    EXPECT_EQ(run({"help"}).out, top.out);
    EXPECT_EQ(run({"help", "--help"}).out, top.out);

    const ProgramResult convert = run({"help", "convert"});
    EXPECT_EQ(convert.status, 0);
    EXPECT_TRUE(convert.out.starts_with("Convert between formats"));
    EXPECT_NE(convert.out.find("Usage: velmora-cli convert [OPTIONS] <IN> <OUT>"),
              std::string::npos);
    EXPECT_NE(convert.out.find("--jpeg-format <baseline|optimized|progressive>"),
              std::string::npos);
    EXPECT_EQ(run({"convert", "--help"}).out, convert.out);
    // --help before "--" wins over argument errors.
    EXPECT_EQ(run({"convert", "--bogus", "--quality", "0", "-h"}).out, convert.out);

    const ProgramResult serve = run({"serve", "-h"});
    EXPECT_NE(serve.out.find("--port <PORT>"), std::string::npos);
    EXPECT_NE(serve.out.find("[env: VELMORA_CONTROL_PORT]"), std::string::npos);
}

TEST(Program, FailedWritesKeepTheStatus) {
    // Standard output without a reader: the help cannot be written, the status stays 0 and no
    // signal ends the process.
    const ProgramResult help = run_program(VELMORA_CLI_PATH, {"--help"}, with_env({}), true);
    EXPECT_EQ(help.status, 0);
    const ProgramResult failed =
        run_program(VELMORA_CLI_PATH, {"info", "/nonexistent/x.png"}, with_env({}), true);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "error: I/O: No such file or directory (os error 2)\n");
}

TEST(Program, BareCallPrintsHelpAsAnError) {
    const ProgramResult r = run({});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, run({"--help"}).out);
}

TEST(Program, TopLevelRefusals) {
    const Case cases[] = {
        {{"--version"}, {}, 2, "unexpected argument '--version' found"},
        {{"-V"}, {}, 2, "unexpected argument '-V' found"},
        {{"frobnicate"}, {}, 2, "unrecognized subcommand 'frobnicate'"},
        {{"frobnicate", "--help"}, {}, 2, "unrecognized subcommand 'frobnicate'"},
        {{"help", "nope"}, {}, 2, "unrecognized subcommand 'nope'"},
        {{"convert", "a", "--bogus", "--", "--help"}, {}, 2, "unexpected argument '--bogus' found"},
    };
    for (const auto& c : cases) {
        expect_case(c);
    }
}

TEST(Program, SubcommandsNotBuiltYetFailAfterTheirChecks) {
    const Case cases[] = {
        {{"batch", "--actions", "a.json", "--in", "i", "--out", "o"},
         {},
         1,
         "batch is not built yet"},
        {{"droplet", "d.vldroplet"}, {}, 1, "droplet is not built yet"},
        {{"mcp"}, {}, 1, "mcp is not built yet"},
        {{"mcp-kestrin", "--work", "missing/dir"}, {}, 1, "mcp-kestrin is not built yet"},
        {{"serve"}, {}, 1, "serve is not built yet"},
    };
    for (const auto& c : cases) {
        expect_case(c);
    }
}

TEST(Program, ExportOptionRefusals) {
    const auto convert = [](std::string option, std::string value) {
        return std::vector<std::string>{"convert", "a.psd", "b.png", std::move(option),
                                        std::move(value)};
    };
    const Case cases[] = {
        {convert("--quality", "0"),
         {},
         2,
         "invalid value '0' for '--quality <1-100>': 0 is not in 1..=100"},
        {convert("--quality", "101"),
         {},
         2,
         "invalid value '101' for '--quality <1-100>': 101 is not in 1..=100"},
        {convert("--quality", "-5"),
         {},
         2,
         "invalid value '-5' for '--quality <1-100>': -5 is not in 1..=100"},
        {convert("--quality", "best"),
         {},
         2,
         "invalid value 'best' for '--quality <1-100>': invalid digit found in string"},
        {convert("--tiff-compression", "LZW"),
         {},
         2,
         "invalid value 'LZW' for '--tiff-compression <none|lzw|zip>': expected none, lzw or zip"},
        {convert("--tga-bits", "16"),
         {},
         2,
         "invalid value '16' for '--tga-bits <24|32>': expected 24 or 32"},
        {convert("--dpx-bits", "9"),
         {},
         2,
         "invalid value '9' for '--dpx-bits <8|10|12|16>': expected 8, 10, 12 or 16"},
        {convert("--dds-compression", ""),
         {},
         2,
         "invalid value '' for '--dds-compression <none|bc1|bc2|bc3>': expected none, bc1, bc2 "
         "or bc3"},
        {convert("--jpeg-format", "Progressive"),
         {},
         2,
         "invalid value 'Progressive' for '--jpeg-format <baseline|optimized|progressive>': "
         "expected baseline, optimized or progressive"},
        {{"batch", "--actions", "a", "--in", "i", "--out", "o", "--tga-bits=24.0"},
         {},
         2,
         "invalid value '24.0' for '--tga-bits <24|32>': expected 24 or 32"},
        {{"run", "a.psd", "--cmd", "x", "--dpx-bits", "7"},
         {},
         2,
         "invalid value '7' for '--dpx-bits <8|10|12|16>': expected 8, 10, 12 or 16"},
        // Accepted values: the run goes on to read the (missing) input.
        {convert("--quality", "050"), {}, 1, kMissingInput},
        {convert("--dds-compression", "DXT5"), {}, 1, kMissingInput},
    };
    for (const auto& c : cases) {
        expect_case(c);
    }
}

TEST(Program, ArgumentErrors) {
    const Case cases[] = {
        {{"convert", "a.psd"},
         {},
         2,
         "the following required arguments were not provided:\n  <OUT>"},
        {{"convert", "a", "b", "c"}, {}, 2, "unexpected argument 'c' found"},
        {{"convert", "a", "b", "--in-place=yes"},
         {},
         2,
         "unexpected value 'yes' for '--in-place' found; no more were expected"},
        {{"convert", "a", "b", "--format", "png", "--format", "jpg"},
         {},
         2,
         "the argument '--format <EXT>' cannot be used multiple times"},
        {{"commands", "--filter"},
         {},
         2,
         "a value is required for '--filter <TEXT>' but none was supplied"},
        {{"commands", "--filter", "--json"},
         {},
         2,
         "a value is required for '--filter <TEXT>' but none was supplied"},
        {{"info"}, {}, 2, "the following required arguments were not provided:\n  <FILE>"},
        {{"mcp-kestrin"},
         {},
         2,
         "the following required arguments were not provided:\n  --work <DIR>"},
        {{"batch", "--in", "i"},
         {},
         2,
         "the following required arguments were not provided:\n  --actions <FILE>\n  --out <DIR>"},
        {{"droplet", "x.vldroplet", "a\xff.png"},
         {},
         2,
         "invalid UTF-8 was detected in one or more arguments"},
        {{"run", "a.psd"},
         {},
         2,
         "the following required arguments were not provided:\n  <--cmd <ID>|--out <FILE>>"},
        {{"run", "--cmd", "x"},
         {},
         2,
         "the following required arguments were not provided:\n  <FILE|--new <JSON>>"},
        {{"run", "a.psd", "--new", "{}", "--out", "o.png"},
         {},
         2,
         "the argument '[FILE]' cannot be used with '--new <JSON>'"},
        {{"run", "a.psd", "--cmd", "x", "--params", "{}x"},
         {},
         2,
         "invalid value '{}x' for '--params <JSON>': parse error at line 1, column 3: syntax error "
         "while parsing value - invalid literal; last read: '{}x'; expected end of input"},
        {{"run", "--new", "{", "--cmd", "x"},
         {},
         2,
         "invalid value '{' for '--new <JSON>': parse error at line 1, column 2: syntax error "
         "while parsing object key - unexpected end of input; expected string literal"},
        {{"run", "a\xff.psd", "--out", "b\xfe.png"}, {}, 1, "automation paths must be valid UTF-8"},
    };
    for (const auto& c : cases) {
        expect_case(c);
    }
}

TEST(Program, CrossOptionChecksOnCommandLineAndEnvironment) {
    const std::string token_conflict =
        "the argument '--control-token <64-HEX>' cannot be used with '--control-token-file "
        "<PATH>'";
    const std::string roots_on_bridge =
        "configure automation roots on the desktop app; --automation-read-root and "
        "--automation-write-root require headless MCP mode";
    const EnvChange port5{"VELMORA_CONTROL_PORT", "5000"};
    const EnvChange token{"VELMORA_CONTROL_TOKEN", "t"};
    const EnvChange token_file{"VELMORA_CONTROL_TOKEN_FILE", "f"};
    const Case cases[] = {
        // serve: token options need a port; given both with a port they conflict.
        {{"serve", "--control-token", "t"}, {}, 2, "--control-token requires --port"},
        {{"serve", "--control-token-file", "f"}, {}, 2, "--control-token-file requires --port"},
        {{"serve"}, {token}, 1, "serve is not built yet"},
        {{"serve"}, {token_file}, 1, "serve is not built yet"},
        {{"serve", "--control-token", "t"}, {port5}, 1, "serve is not built yet"},
        {{"serve", "--port", "1", "--control-token", "t", "--control-token-file", "f"},
         {},
         2,
         token_conflict},
        {{"serve"}, {port5, token, token_file}, 2, token_conflict},
        {{"serve", "--port", "0", "--control-token-file", "f"}, {token}, 2, token_conflict},
        {{"serve", "--port", "abc"},
         {},
         2,
         "invalid value 'abc' for '--port <PORT>': expected a port, 0-65535"},
        {{"serve"},
         {{"VELMORA_CONTROL_PORT", "abc"}},
         2,
         "invalid value 'abc' for 'VELMORA_CONTROL_PORT': expected a port, 0-65535"},
        {{"serve", "--port", "5"}, {{"VELMORA_CONTROL_PORT", "abc"}}, 1, "serve is not built yet"},
        {{"serve", "--control-token", "t"},
         {{"VELMORA_CONTROL_PORT", " \t "}},
         2,
         "--control-token requires --port"},
        {{"serve"}, {{"VELMORA_CONTROL_PORT", ""}}, 1, "serve is not built yet"},
        // mcp: the same with --bridge, plus the automation roots in bridge mode.
        {{"mcp", "--control-token", "t"}, {}, 2, "--control-token requires --bridge"},
        {{"mcp", "--control-token-file", "f"}, {}, 2, "--control-token-file requires --bridge"},
        {{"mcp"}, {token, token_file}, 1, "mcp is not built yet"},
        {{"mcp", "--bridge", "5000", "--control-token", "t", "--control-token-file", "f"},
         {},
         2,
         token_conflict},
        {{"mcp"}, {port5, token, token_file}, 2, token_conflict},
        {{"mcp", "--bridge", "5000", "--automation-read-root", "r"}, {}, 2, roots_on_bridge},
        {{"mcp", "--bridge", "5000", "--automation-write-root", "w"}, {}, 2, roots_on_bridge},
        {{"mcp", "--automation-read-root", "r"},
         {port5},
         2,
         "the argument '--automation-read-root <DIR>' cannot be used with '--bridge "
         "<127.0.0.1:PORT>'"},
        {{"mcp", "--automation-write-root", "w"},
         {port5},
         2,
         "the argument '--automation-write-root <DIR>' cannot be used with '--bridge "
         "<127.0.0.1:PORT>'"},
        {{"mcp", "--automation-read-root", "r"},
         {{"VELMORA_CONTROL_PORT", "  "}},
         1,
         "mcp is not built yet"},
        {{"mcp"},
         {{"VELMORA_CONTROL_PORT", "127.0.0.1:5000"}},
         2,
         "invalid value '127.0.0.1:5000' for 'VELMORA_CONTROL_PORT': expected a port, 0-65535 "
         "(--bridge also takes 127.0.0.1:<PORT>)"},
        {{"mcp"},
         {{"VELMORA_CONTROL_PORT", "abc"}},
         2,
         "invalid value 'abc' for 'VELMORA_CONTROL_PORT': expected a port, 0-65535 (--bridge "
         "also takes 127.0.0.1:<PORT>)"},
        {{"mcp", "--bridge", "70000"},
         {},
         2,
         "invalid value '70000' for '--bridge <127.0.0.1:PORT>': expected a port, 0-65535 "
         "(--bridge also takes 127.0.0.1:<PORT>)"},
        {{"mcp", "--bridge", "127.0.0.1:5000", "--control-token", "t"},
         {},
         1,
         "mcp is not built yet"},
    };
    for (const auto& c : cases) {
        expect_case(c);
    }
}

}  // namespace
}  // namespace velmora::cli
