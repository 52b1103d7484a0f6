// The built program's convert, info, run and commands subcommands on real files, with the
// peer tools checking what it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "run_program.hpp"

namespace velmora::cli {
namespace {

using testing::ProgramResult;
using testing::run_program;
namespace fs = std::filesystem;

ProgramResult cli(const std::vector<std::string>& args) {
    return run_program(VELMORA_CLI_PATH, args);
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A scratch folder with an 8-bit RGB PNG and a JPEG made by ImageMagick.
class Files : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        dir_ = fs::temp_directory_path() / ("velmora-cli-headless-" + std::to_string(::getpid()) +
                                            "-" + std::to_string(counter++));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        for (const char* name : {"in.png", "in.jpg"}) {
            const ProgramResult made = run_program(
                "/usr/bin/convert-im6.q16",
                {"-size", "40x30", "gradient:red-blue", "-depth", "8", "-strip",
                 std::string(name).ends_with(".png") ? "PNG24:" + path(name) : path(name)});
            ASSERT_EQ(made.status, 0) << made.err;
        }
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Width and height as ImageMagick reads them, or "" when it cannot.
    std::string peer_size(const std::string& name) const {
        const ProgramResult r =
            run_program("/usr/bin/identify-im6.q16", {"-format", "%wx%h", path(name)});
        return r.status == 0 ? r.out : "";
    }

    fs::path dir_;
};

void expect_only_warnings(const ProgramResult& r) {
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line.starts_with("warning: ")) << line;
    }
}

TEST_F(Files, ConvertBetweenEveryBuiltFormat) {
    struct Step {
        const char* in;
        const char* out;
        std::vector<std::string> extra;
    };
    const Step steps[] = {
        {"in.png", "a.jpg", {"--quality", "90"}},
        {"in.jpg", "b.png", {}},
        {"in.png", "c.velm", {}},
        {"c.velm", "d.png", {}},
        {"c.velm", "f.jpg", {"--jpeg-format", "progressive"}},
        {"in.png", "g.tga", {}},
        {"c.velm", "h.tga", {"--tga-bits", "24"}},
    };
    for (const Step& s : steps) {
        std::vector<std::string> args = {"convert", path(s.in), path(s.out)};
        args.insert(args.end(), s.extra.begin(), s.extra.end());
        const ProgramResult r = cli(args);
        ASSERT_EQ(r.status, 0) << s.in << " -> " << s.out << "\n" << r.err;
        EXPECT_EQ(r.out, "");
        expect_only_warnings(r);
        if (!std::string(s.out).ends_with(".velm")) {
            EXPECT_EQ(peer_size(s.out), "40x30") << s.out;
        }
    }
    EXPECT_EQ(run_program("/usr/bin/pngcheck", {"-q", path("b.png")}).status, 0);
    EXPECT_EQ(run_program("/usr/bin/pngcheck", {"-q", path("d.png")}).status, 0);
    EXPECT_EQ(run_program("/usr/bin/djpeg", {"-outfile", "/dev/null", path("a.jpg")}).status, 0);
    EXPECT_EQ(run_program("/usr/bin/djpeg", {"-outfile", "/dev/null", path("f.jpg")}).status, 0);
    // The bundle keeps the pixels: PNG -> .velm -> PNG gives the same picture.
    const ProgramResult diff = run_program(
        "/usr/bin/compare-im6.q16", {"-metric", "AE", path("in.png"), path("d.png"), "null:"});
    EXPECT_EQ(diff.err, "0") << diff.err;
}

TEST_F(Files, ConvertPrintsWarningsAndHonoursQuality) {
    const ProgramResult low = cli({"convert", path("in.png"), path("low.jpg"), "--quality", "5"});
    const ProgramResult high =
        cli({"convert", path("in.png"), path("high.jpg"), "--quality", "100"});
    ASSERT_EQ(low.status, 0) << low.err;
    ASSERT_EQ(high.status, 0) << high.err;
    EXPECT_NE(low.err.find("warning: lossy compression\n"), std::string::npos) << low.err;
    EXPECT_LT(fs::file_size(path("low.jpg")), fs::file_size(path("high.jpg")));
    // A lossless target holding everything prints nothing at all.
    const ProgramResult clean = cli({"convert", path("in.png"), path("clean.velm")});
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.out + clean.err, "");
}

TEST_F(Files, ConvertRefusals) {
    const std::string before = slurp(path("in.png"));
    const ProgramResult same = cli({"convert", path("in.png"), path("in.png")});
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.err, "error: " + path("in.png") +
                            " is the input file, so the result would replace the original: "
                            "choose another output, or pass --in-place to overwrite it\n");
    EXPECT_EQ(slurp(path("in.png")), before);

    const ProgramResult in_place =
        cli({"convert", path("in.jpg"), path("in.jpg"), "--in-place", "--quality", "20"});
    EXPECT_EQ(in_place.status, 0) << in_place.err;
    EXPECT_EQ(peer_size("in.jpg"), "40x30");

    const ProgramResult noext = cli({"convert", path("in.png"), path("noext")});
    EXPECT_EQ(noext.status, 1);
    EXPECT_EQ(noext.err,
              "error: cannot tell the format of `" + path("noext") + "`; pass a format\n");
    EXPECT_FALSE(fs::exists(path("noext")));
    const ProgramResult with_format =
        cli({"convert", path("in.png"), path("noext"), "--format", ".PNG"});
    EXPECT_EQ(with_format.status, 0) << with_format.err;
    EXPECT_EQ(slurp(path("noext")).substr(1, 3), "PNG");

    const ProgramResult unwritable = cli({"convert", path("in.jpg"), path("in.png") + "/x.png"});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_TRUE(unwritable.err.ends_with("\n"));
    EXPECT_NE(unwritable.err.rfind("error: "), std::string::npos);
    EXPECT_EQ(unwritable.err.substr(unwritable.err.rfind("\n", unwritable.err.size() - 2) + 1, 7),
              "error: ");
}

TEST_F(Files, HostileInputsFailWithAnError) {
    const std::string png = slurp(path("in.png"));
    std::ofstream(path("cut.png"), std::ios::binary) << png.substr(0, png.size() / 2);
    std::ofstream(path("cut.velm"), std::ios::binary) << "PK\x03\x04garbage";
    std::ofstream(path("empty.jpg"), std::ios::binary) << "";
    fs::create_directories(path("notabundle"));
    for (const char* name : {"cut.png", "cut.velm", "empty.jpg", "notabundle", "missing.png"}) {
        const ProgramResult c = cli({"convert", path(name), path("out.png")});
        EXPECT_EQ(c.status, 1) << name << "\n" << c.err;
        EXPECT_TRUE(c.err.starts_with("error: ")) << name << "\n" << c.err;
        const ProgramResult i = cli({"info", path(name)});
        EXPECT_EQ(i.status, 1) << name;
        EXPECT_EQ(i.out, "") << name;
        EXPECT_TRUE(i.err.starts_with("error: ")) << name << "\n" << i.err;
    }
    EXPECT_EQ(cli({"info", path("missing.png")}).err,
              "error: I/O: No such file or directory (os error 2)\n");
}

TEST_F(Files, InfoPrintsTheInspectionPrettyOrCompact) {
    ASSERT_EQ(cli({"convert", path("in.png"), path("doc.velm")}).status, 0);
    for (const char* name : {"in.png", "in.jpg", "doc.velm"}) {
        const ProgramResult pretty = cli({"info", path(name)});
        const ProgramResult compact = cli({"info", "--compact", path(name)});
        ASSERT_EQ(pretty.status, 0) << name << pretty.err;
        ASSERT_EQ(compact.status, 0) << name << compact.err;
        EXPECT_EQ(pretty.err, "");
        const auto doc = nlohmann::json::parse(pretty.out);
        EXPECT_EQ(nlohmann::json::parse(compact.out), doc);
        EXPECT_EQ(std::count(compact.out.begin(), compact.out.end(), '\n'), 1);
        EXPECT_TRUE(pretty.out.starts_with("{\n  \"activeLayer\": ")) << pretty.out;
        EXPECT_EQ(doc["file"], path(name));
        EXPECT_EQ(doc["warnings"], nlohmann::json::array());
        EXPECT_EQ(doc["width"], 40);
        EXPECT_EQ(doc["height"], 30);
        EXPECT_EQ(doc["mode"], "Rgb");
        EXPECT_EQ(doc["depth"], 8);
        EXPECT_EQ(doc["layers"].size(), 1u);
        for (const char* gone : {"history", "canUndo", "canRedo", "revision"}) {
            EXPECT_FALSE(doc.contains(gone)) << gone;
        }
    }
}

TEST_F(Files, RunPrintsOneLinePerCommandAndSaves) {
    const ProgramResult r = cli({"run", path("in.png"), "--cmd", "jobs.list", "--cmd",
                                 "layer.arrange.bringToFront", "--out", path("out.velm")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"command\":\"jobs.list\",\"result\":{\"jobs\":[]}}\n"
              "{\"command\":\"layer.arrange.bringToFront\",\"result\":null}\n");
    const ProgramResult saved = cli({"info", "--compact", path("out.velm")});
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(nlohmann::json::parse(saved.out)["name"], "out.velm");

    // Only --out: nothing on standard output, the save's warnings on standard error.
    const ProgramResult only_out = cli({"run", path("in.png"), "--out", path("out.jpg")});
    EXPECT_EQ(only_out.status, 0) << only_out.err;
    EXPECT_EQ(only_out.out, "");
    EXPECT_NE(only_out.err.find("warning: lossy compression\n"), std::string::npos);
    EXPECT_EQ(peer_size("out.jpg"), "40x30");
}

TEST_F(Files, RunPairingAndFailures) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    };
    const std::string in = path("in.png");
    const Case cases[] = {
        // The last --params after a --cmd wins; the first command gets {} when it has none.
        {{"run", in, "--cmd", "edit.undo", "--params", "[1]", "--params", "{}"},
         "",
         "error: `edit.undo`: command `edit.undo` is not available right now: nothing to undo\n"},
        {{"run", in, "--cmd", "jobs.list", "--cmd", "edit.undo", "--params", "[1]"},
         "{\"command\":\"jobs.list\",\"result\":{\"jobs\":[]}}\n",
         "error: `edit.undo`: invalid parameters for `edit.undo`: params must be a JSON object\n"},
        {{"run", in, "--params", "{}", "--cmd", "jobs.list"},
         "",
         "error: --params must follow a --cmd\n"},
        {{"run", path("missing.png"), "--params", "{}", "--cmd", "jobs.list"},
         "",
         "error: I/O: No such file or directory (os error 2)\n"},
        {{"run", in, "--cmd", "no.such"}, "", "error: `no.such`: unknown command `no.such`\n"},
        {{"run", in, "--out", in},
         "",
         "error: " + in +
             " is the input file, so the result would replace the original: choose another "
             "output, or pass --in-place to overwrite it\n"},
    };
    for (const Case& c : cases) {
        const ProgramResult r = cli(c.args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(fs::exists(path("never.png")));
    const ProgramResult in_place = cli({"run", in, "--out", in, "--in-place"});
    EXPECT_EQ(in_place.status, 0) << in_place.err;
    EXPECT_EQ(run_program("/usr/bin/pngcheck", {"-q", in}).status, 0);
}

TEST_F(Files, RunOnANewDocument) {
    // The defaults of file.new; an existing output is replaced without --in-place.
    std::ofstream(path("new.velm")) << "old";
    const ProgramResult made = cli({"run", "--new", "{}", "--out", path("new.velm")});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out + made.err, "");
    const ProgramResult info = cli({"info", "--compact", path("new.velm")});
    ASSERT_EQ(info.status, 0) << info.err;
    const auto doc = nlohmann::json::parse(info.out);
    EXPECT_EQ(doc["width"], 1920);
    EXPECT_EQ(doc["height"], 1080);
    EXPECT_EQ(doc["name"], "new.velm");

    const ProgramResult sized = cli({"run", "--new", R"({"width":64,"height":32})", "--cmd",
                                     "document.inspect", "--out", path("new.png")});
    ASSERT_EQ(sized.status, 0) << sized.err;
    const auto line = nlohmann::json::parse(sized.out);
    EXPECT_EQ(line["command"], "document.inspect");
    EXPECT_EQ(line["result"]["width"], 64);
    EXPECT_EQ(peer_size("new.png"), "64x32");

    const ProgramResult bad = cli({"run", "--new", R"({"width":0})", "--cmd", "jobs.list"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_TRUE(bad.err.starts_with("error: --new: invalid parameters for `file.new`: "))
        << bad.err;
}

TEST(HeadlessProgram, CommandsAsTextAndJson) {
    const ProgramResult all = cli({"commands"});
    ASSERT_EQ(all.status, 0);
    const ProgramResult json = cli({"commands", "--json"});
    ASSERT_EQ(json.status, 0);
    const auto list = nlohmann::json::parse(json.out);
    ASSERT_TRUE(list.is_array());
    EXPECT_TRUE(json.out.starts_with("[\n  {\n    \"")) << json.out.substr(0, 40);
    EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), std::ptrdiff_t(list.size()));
    // Ids start at the first column, labels at the 46th.
    const std::string first = all.out.substr(0, all.out.find('\n'));
    const std::string id = list[0]["id"];
    const std::string label = list[0]["label"];
    EXPECT_TRUE(first.starts_with(id + std::string(45 - id.size(), ' ')));
    EXPECT_EQ(first.substr(45, label.size()), label);

    const ProgramResult upper = cli({"commands", "--filter", "UNDO"});
    const ProgramResult lower = cli({"commands", "--filter", "undo"});
    EXPECT_EQ(upper.out, lower.out);
    EXPECT_NE(upper.out.find("edit.undo "), std::string::npos);
    std::istringstream lines(upper.out);
    for (std::string line; std::getline(lines, line);) {
        std::string low = line;
        for (char& ch : low) {
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        }
        EXPECT_NE(low.find("undo"), std::string::npos) << line;
    }
    // A menu path does not count for the filter.
    const ProgramResult none = cli({"commands", "--json", "--filter", "zz-nothing-zz"});
    EXPECT_EQ(none.out, "[]\n");
    EXPECT_EQ(cli({"commands", "--filter", "zz-nothing-zz"}).out, "");
    for (const bool json_form : {false, true}) {
        std::vector<std::string> args = {"commands"};
        if (json_form) {
            args.push_back("--json");
        }
        const ProgramResult broken = run_program(VELMORA_CLI_PATH, args, {}, true);
        EXPECT_EQ(broken.status, 1) << json_form;
        EXPECT_TRUE(broken.err.starts_with("error: ")) << broken.err;
    }
    const ProgramResult filtered = cli({"commands", "--json", "--filter", "Undo"});
    for (const auto& entry : nlohmann::json::parse(filtered.out)) {
        EXPECT_NE(entry.dump().find("ndo"), std::string::npos);
    }
}

}  // namespace
}  // namespace velmora::cli
