// The parse step in process: the typed records it produces and where their values came from.
#include "command_line.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::cli {
namespace {

// Sets or unsets one environment variable for the life of the guard.
class EnvGuard {
public:
    EnvGuard(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value == nullptr) {
            ::unsetenv(name);
        } else {
            ::setenv(name, value, 1);
        }
    }
    ~EnvGuard() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

struct CleanEnv {
    EnvGuard port{"VELMORA_CONTROL_PORT", nullptr};
    EnvGuard token{"VELMORA_CONTROL_TOKEN", nullptr};
    EnvGuard file{"VELMORA_CONTROL_TOKEN_FILE", nullptr};
};

template <class T>
T parse_as(std::vector<std::string> args) {
    const auto cli = cli_command(args);
    EXPECT_TRUE(cli) << (cli ? "" : cli.error().text);
    if (!cli || !std::holds_alternative<T>(*cli)) {
        ADD_FAILURE() << "wrong subcommand";
        return T{};
    }
    return std::get<T>(*cli);
}

std::string describe(const std::vector<RunStep>& steps) {
    std::string out;
    for (const auto& s : steps) {
        out += s.kind == RunStep::Kind::Cmd ? "cmd:" + s.cmd : "params:" + s.params->dump();
        out += ' ';
    }
    return out;
}

TEST(CommandLine, RunStepsKeepCommandLineOrder) {
    CleanEnv env;
    const auto run =
        parse_as<RunArgs>({"run", "in.psd", "--params", "{\"a\":1}", "--cmd", "A", "--cmd=B",
                           "--params=[1,2]", "--params", "{}", "--out", "o.png"});
    EXPECT_EQ(describe(run.steps), "params:{\"a\":1} cmd:A cmd:B params:[1,2] params:{} ");
    EXPECT_EQ(run.file, std::filesystem::path("in.psd"));
    EXPECT_EQ(run.out, std::filesystem::path("o.png"));
    EXPECT_EQ(run.new_doc, nullptr);

    const auto fresh = parse_as<RunArgs>({"run", "--new", "{\"width\": 8}", "--cmd", "x"});
    ASSERT_NE(fresh.new_doc, nullptr);
    EXPECT_EQ((*fresh.new_doc)["width"], 8);
    EXPECT_FALSE(fresh.file);
}

TEST(CommandLine, ExportOptionsAreTyped) {
    CleanEnv env;
    // A negative number after --quality is its value, refused by the range check.
    const auto q = cli_command(std::vector<std::string>{"convert", "a", "b", "--quality", "-5"});
    ASSERT_FALSE(q);
    EXPECT_NE(
        q.error().text.find("invalid value '-5' for '--quality <1-100>': -5 is not in 1..=100"),
        std::string::npos);

    const auto e = parse_as<ConvertArgs>({"convert",
                                          "in.psd",
                                          "out.tga",
                                          "--quality",
                                          "070",
                                          "--format",
                                          "tga",
                                          "--tiff-layers",
                                          "--tiff-compression",
                                          "zip",
                                          "--tga-bits",
                                          "32",
                                          "--dpx-bits",
                                          "12",
                                          "--dds-compression",
                                          "DXT1",
                                          "--dds-mipmaps",
                                          "--jpeg-format",
                                          "optimized",
                                          "--in-place"})
                       .export_args;
    EXPECT_EQ(e.quality, 70);
    EXPECT_EQ(e.format, "tga");
    EXPECT_TRUE(e.tiff_layers);
    EXPECT_EQ(e.tiff_compression, TiffCompression::Zip);
    EXPECT_EQ(e.tga_bits, TgaBits::Bits32);
    EXPECT_EQ(e.dpx_bits, DpxBits::Bits12);
    EXPECT_EQ(e.dds_compression, DdsCompression::Bc1);
    EXPECT_TRUE(e.dds_mipmaps);
    EXPECT_EQ(e.jpeg_format, JpegFormat::Optimized);

    const auto none = parse_as<ConvertArgs>({"convert", "a", "b"}).export_args;
    EXPECT_FALSE(none.format || none.quality || none.tiff_compression || none.tga_bits ||
                 none.dpx_bits || none.dds_compression || none.jpeg_format);
    EXPECT_FALSE(none.tiff_layers || none.dds_mipmaps);
}

TEST(CommandLine, FlagsTakeNoValueAndPositionalsFollowDashes) {
    CleanEnv env;
    // The word after a flag is the next argument; after "--" everything is positional.
    const auto c = parse_as<ConvertArgs>({"convert", "--tiff-layers", "in.psd", "--", "-out.png"});
    EXPECT_TRUE(c.export_args.tiff_layers);
    EXPECT_EQ(c.input, std::filesystem::path("in.psd"));
    EXPECT_EQ(c.output, std::filesystem::path("-out.png"));

    const auto d = parse_as<DropletArgs>(
        {"droplet", "x.vldroplet", "a.png", "dir", "--out", "o", "--", "--b.png"});
    EXPECT_EQ(d.file, "x.vldroplet");
    EXPECT_EQ(d.inputs, (std::vector<std::string>{"a.png", "dir", "--b.png"}));
    EXPECT_EQ(d.out, "o");
    EXPECT_TRUE(parse_as<DropletArgs>({"droplet", "x.vldroplet"}).inputs.empty());
    // Subcommand names and "++" are ordinary words, as positionals and as values.
    const auto names = parse_as<RunArgs>(
        {"run", "info", "--cmd", "serve", "--params", "\"run\"", "--out", "convert"});
    EXPECT_EQ(names.file, std::filesystem::path("info"));
    EXPECT_EQ(describe(names.steps), "cmd:serve params:\"run\" ");
    EXPECT_EQ(names.out, std::filesystem::path("convert"));
    EXPECT_EQ(parse_as<CommandsArgs>({"commands", "--filter", "help"}).filter, "help");
    const auto plus = parse_as<DropletArgs>({"droplet", "++", "++", "a", "--out", "++"});
    EXPECT_EQ(plus.file, "++");
    EXPECT_EQ(plus.inputs, (std::vector<std::string>{"++", "a"}));
    EXPECT_EQ(plus.out, "++");

    // "--filter=" gives an empty filter rather than swallowing the next word.
    const auto f = parse_as<CommandsArgs>({"commands", "--filter=", "--json"});
    EXPECT_EQ(f.filter, "");
    EXPECT_TRUE(f.json);
}

TEST(CommandLine, ValuesFromTheEnvironmentAreMarked) {
    CleanEnv env;
    {
        EnvGuard port("VELMORA_CONTROL_PORT", " 5000 ");
        EnvGuard token("VELMORA_CONTROL_TOKEN", "abc");
        const auto s = parse_as<ServeArgs>({"serve"});
        EXPECT_EQ(s.port, 5000);
        EXPECT_TRUE(s.port_from_env);
        EXPECT_EQ(s.control.control_token, "abc");
        const auto m = parse_as<McpArgs>({"mcp"});
        ASSERT_TRUE(m.bridge);
        EXPECT_EQ(m.bridge->display(), "127.0.0.1:5000");
        EXPECT_TRUE(m.bridge_from_env);
        // The command line wins over the variable.
        const auto cmd = parse_as<ServeArgs>({"serve", "--port", "7"});
        EXPECT_EQ(cmd.port, 7);
        EXPECT_FALSE(cmd.port_from_env);
        const auto addr = parse_as<McpArgs>({"mcp", "--bridge", "localhost:9"});
        EXPECT_EQ(addr.bridge->display(), "localhost:9");
        EXPECT_FALSE(addr.bridge_from_env);
    }
    for (const char* blank : {"", "  ", "\t\u3000"}) {
        EnvGuard port("VELMORA_CONTROL_PORT", blank);
        EXPECT_FALSE(parse_as<ServeArgs>({"serve"}).port);
        EXPECT_FALSE(parse_as<McpArgs>({"mcp"}).bridge);
    }
}

TEST(CommandLine, ManyAndLongArgumentsStayLinear) {
    CleanEnv env;
    std::vector<std::string> args = {"run", std::string(1 << 20, 'f')};
    for (int i = 0; i < 50000; ++i) {
        args.push_back(i % 2 == 0 ? "--cmd" : "--params");
        args.push_back(i % 2 == 0 ? "c" : "{}");
    }
    const auto run = parse_as<RunArgs>(args);
    ASSERT_EQ(run.steps.size(), 50000u);
    EXPECT_EQ(run.steps.back().kind, RunStep::Kind::Params);
    EXPECT_EQ(run.file->native().size(), std::size_t{1} << 20);
}

TEST(CommandLine, OtherRecords) {
    CleanEnv env;
    const auto b = parse_as<BatchArgs>({"batch", "--actions", "a.json", "--in", "i", "--out", "o",
                                        "--action", "Sepia", "--format", ".png"});
    EXPECT_EQ(b.actions, "a.json");
    EXPECT_EQ(b.in_dir, "i");
    EXPECT_EQ(b.out, "o");
    EXPECT_EQ(b.action, "Sepia");
    EXPECT_EQ(b.export_args.format, ".png");
    EXPECT_FALSE(b.in_place);
    const auto i = parse_as<InfoArgs>({"info", "x.psd", "--compact"});
    EXPECT_EQ(i.file, std::filesystem::path("x.psd"));
    EXPECT_TRUE(i.compact);
    EXPECT_EQ(parse_as<McpKestrinArgs>({"mcp-kestrin", "--work", "rel/dir"}).work,
              std::filesystem::path("rel/dir"));
    const auto m = parse_as<McpArgs>(
        {"mcp", "--kestrin-policy", "--automation-read-root", "r", "--automation-write-root", "w"});
    EXPECT_TRUE(m.kestrin_policy);
    EXPECT_FALSE(m.bridge);
    EXPECT_EQ(m.automation.automation_read_root, std::filesystem::path("r"));
    EXPECT_EQ(m.automation.automation_write_root, std::filesystem::path("w"));
}

}  // namespace
}  // namespace velmora::cli
