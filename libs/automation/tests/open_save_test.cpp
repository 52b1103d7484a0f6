// Opening by content and extension, saving and exporting by extension, write-back, and hostile
// inputs, through the headless session and the path-level routines.
#include <gtest/gtest.h>

#include <zlib.h>
#include <nlohmann/json.hpp>

#include "support.hpp"
#include "velmora/automation/headless.hpp"
#include "velmora/engine/session.hpp"

namespace velmora::automation {
namespace {

using test::picture;
using test::read_bytes;
using test::ScratchDir;
using test::write_bytes;

HeadlessSession unrestricted() {
    return HeadlessSession(AutomationAccess::unrestricted());
}

TEST(OpenSave, OpenReportsTheDocumentAndRecordsThePath) {
    ScratchDir dir;
    const std::string png = dir.file("photo.png");
    write_bytes(png, picture(20, 10, codecs::CodecFormat::Png));
    HeadlessSession s = unrestricted();
    auto opened = s.open(png);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(*opened, nlohmann::json::parse(R"({"index":0,"name":"photo.png","width":20,
        "height":10,"layers":1,"warnings":[]})"));
    ASSERT_EQ(s.session().documents.size(), 1u);
    EXPECT_EQ(s.session().documents[0].path, png);
    EXPECT_EQ(s.session().active, 0u);
}

TEST(OpenSave, FormatKeys) {
    struct Case {
        const char* path;
        std::optional<std::string> format;
        const char* key;  // null: refused
    };
    const Case cases[] = {
        {"a/b.PNG", std::nullopt, "png"},
        {"x.tar.VELM", std::nullopt, "velm"},
        {"noext", std::nullopt, nullptr},
        {".hidden", std::nullopt, nullptr},
        {"dir/..", std::nullopt, nullptr},
        {"dir/", std::nullopt, nullptr},
        {"noext", ".PSD", "psd"},
        {"x.png", "..JPG", "jpg"},
        {"x.png", "", ""},
        {"a\\b.Tga", std::nullopt, "tga"},
    };
    for (const Case& c : cases) {
        auto key = save_format_key(c.path, c.format);
        if (c.key == nullptr) {
            ASSERT_FALSE(key) << c.path;
            EXPECT_EQ(key.error().text(),
                      std::string("cannot tell the format of `") + c.path + "`; pass a format");
        } else {
            ASSERT_TRUE(key) << c.path;
            EXPECT_EQ(*key, c.key) << c.path;
        }
    }
}

TEST(OpenSave, BundleRoundTripAdoptsThePathAndExportsDoNot) {
    ScratchDir dir;
    write_bytes(dir.file("in.png"), picture(16, 12, codecs::CodecFormat::Png));
    HeadlessSession s = unrestricted();
    ASSERT_TRUE(s.open(dir.file("in.png")));
    s.session().documents[0].revision = 5;  // as after an edit

    auto exported = s.save(std::nullopt, dir.file("preview.jpg"), std::nullopt, {});
    ASSERT_TRUE(exported) << exported.error().text();
    EXPECT_EQ((*exported)["path"], dir.file("preview.jpg"));
    EXPECT_EQ(s.session().documents[0].content->name, "in.png");
    EXPECT_TRUE(s.session().documents[0].modified());

    auto saved = s.save(0, dir.file("copy.velm"), std::nullopt, {});
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ((*saved)["warnings"], nlohmann::json::array());
    const engine::Document& d = s.session().documents[0];
    EXPECT_EQ(d.content->name, "copy.velm");
    EXPECT_EQ(d.path, dir.file("copy.velm"));
    EXPECT_FALSE(d.modified());

    // Written back without a path, in its own format.
    auto back = s.save(std::nullopt, std::nullopt, std::string(".VELM"), {});
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ((*back)["path"], dir.file("copy.velm"));

    auto reopened = s.open(dir.file("copy.velm"));
    ASSERT_TRUE(reopened) << reopened.error().text();
    EXPECT_EQ((*reopened)["index"], 1);
    EXPECT_EQ((*reopened)["width"], 16);
    EXPECT_EQ((*reopened)["height"], 12);
    EXPECT_EQ((*reopened)["layers"], 1);
    // A clashing content id is renumbered on the way in.
    EXPECT_NE(s.session().documents[0].doc_id(), s.session().documents[1].doc_id());
}

TEST(OpenSave, WriteBackIsRefusedForFlatFormatsAndOtherKeys) {
    ScratchDir dir;
    const std::string png = dir.file("photo.png");
    write_bytes(png, picture(8, 8, codecs::CodecFormat::Png));
    const auto before = read_bytes(png);
    HeadlessSession s = unrestricted();
    ASSERT_TRUE(s.open(png));
    auto refused = s.save(std::nullopt, std::nullopt, std::nullopt, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              "pass `path`: without one, only a PSD, PSB, .velm or OpenRaster file that holds "
              "the whole document is written back, in its own format, so `" +
                  png + "` was left unchanged");
    EXPECT_EQ(read_bytes(png), before);

    ASSERT_TRUE(s.save(std::nullopt, dir.file("a.velm"), std::nullopt, {}));
    auto other = s.save(std::nullopt, std::nullopt, std::string("png"), {});
    ASSERT_FALSE(other);
    EXPECT_NE(other.error().text().find("so `" + dir.file("a.velm") + "` was left unchanged"),
              std::string::npos);
}

TEST(OpenSave, FormatOverridesTheExtension) {
    ScratchDir dir;
    write_bytes(dir.file("in.png"), picture(8, 6, codecs::CodecFormat::Png));
    auto opened = open_by_extension(dir.file("in.png"));
    ASSERT_TRUE(opened);
    ASSERT_TRUE(save_by_extension(opened->doc, dir.file("noext"), std::string("jpg"), {}, nullptr));
    const auto jpeg = read_bytes(dir.file("noext"));
    ASSERT_GE(jpeg.size(), 3u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    // The native bundle written under another name still opens as a bundle by content.
    ASSERT_TRUE(
        save_by_extension(opened->doc, dir.file("x.psd"), std::string("velm"), {}, nullptr));
    auto bytes = read_bytes(dir.file("x.psd"));
    auto again = open_bytes_by_name("a.VELM", bytes);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(again->doc.size.width, 8u);
    EXPECT_FALSE(again->detach_path);
}

TEST(OpenSave, EncodeToBytesMatchesTheFileRoad) {
    ScratchDir dir;
    write_bytes(dir.file("in.png"), picture(8, 6, codecs::CodecFormat::Png));
    auto opened = open_by_extension(dir.file("in.png"));
    ASSERT_TRUE(opened);
    auto encoded = encode_to_bytes_by_extension(opened->doc, "out.png", std::nullopt, {});
    ASSERT_TRUE(encoded) << encoded.error().text();
    ASSERT_TRUE(save_by_extension(opened->doc, dir.file("out.png"), std::nullopt, {}, nullptr));
    EXPECT_EQ(encoded->bytes, read_bytes(dir.file("out.png")));
    auto bundle = encode_to_bytes_by_extension(opened->doc, "out.velm", std::nullopt, {});
    ASSERT_TRUE(bundle) << bundle.error().text();
    ASSERT_TRUE(open_bytes_by_name("out.velm", bundle->bytes));
}

TEST(OpenSave, HostileAndMissingInputsFailCleanly) {
    ScratchDir dir;
    auto png = picture(32, 32, codecs::CodecFormat::Png);
    write_bytes(dir.file("truncated.png"), test::Bytes(png.begin(), png.begin() + 40));
    write_bytes(dir.file("empty.png"), {});
    write_bytes(dir.file("junk.velm"), test::Bytes(100, 0x50));
    write_bytes(dir.file("zip.velm"), {'P', 'K', 3, 4, 0, 0});
    // A header that claims 200000 x 200000 pixels, with a valid checksum.
    auto huge = png;
    for (int at : {16, 20}) {
        huge[at] = 0x00, huge[at + 1] = 0x03, huge[at + 2] = 0x0D, huge[at + 3] = 0x40;
    }
    const auto crc = crc32(0, huge.data() + 12, 17);
    for (int i = 0; i < 4; ++i) {
        huge[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    }
    write_bytes(dir.file("huge.png"), huge);
    std::filesystem::create_directories(dir.file("folder"));
    for (const char* name : {"truncated.png", "empty.png", "junk.velm", "zip.velm", "huge.png",
                             "folder", "missing.png"}) {
        HeadlessSession s = unrestricted();
        auto opened = s.open(dir.file(name));
        ASSERT_FALSE(opened) << name;
        EXPECT_FALSE(opened.error().text().empty()) << name;
        EXPECT_TRUE(s.session().documents.empty()) << name;
    }
    HeadlessSession s = unrestricted();
    auto too_big = s.open(dir.file("huge.png"));
    ASSERT_FALSE(too_big);
    EXPECT_NE(too_big.error().text().find("limit"), std::string::npos) << too_big.error().text();
    auto missing = s.open(dir.file("missing.png"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), AutomationError::Kind::Io);
    EXPECT_TRUE(missing.error().text().starts_with("I/O: ")) << missing.error().text();
}

TEST(OpenSave, AccessStatesAndPathChecks) {
    HeadlessSession denied(AutomationAccess::denied());
    auto refused = denied.open("x.png");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              "automation filesystem access is not granted: read authority is absent");
    HeadlessSession s = unrestricted();
    auto bad = s.open(std::string("bad\xff.png"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "automation paths must be valid UTF-8");
    auto none = s.save(std::nullopt, std::string("x.png"), std::nullopt, {});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "no document open");
    auto out_of_range = s.save(3, std::string("x.png"), std::nullopt, {});
    ASSERT_FALSE(out_of_range);
    EXPECT_EQ(out_of_range.error().text(), "no document at index 3");
}

TEST(OpenSave, TemplateFilesOpenUnderUntitledNamesWithoutAPath) {
    ScratchDir dir;
    // A picture named as a template: the reader goes by content, the name rule by extension.
    write_bytes(dir.file("form.psdt"), picture(4, 4, codecs::CodecFormat::Png));
    HeadlessSession s = unrestricted();
    auto first = s.open(dir.file("form.psdt"));
    ASSERT_TRUE(first) << first.error().text();
    auto second = s.open(dir.file("form.psdt"));
    ASSERT_TRUE(second);
    EXPECT_EQ((*first)["name"], "Untitled-1");
    EXPECT_EQ((*second)["name"], "Untitled-2");
    EXPECT_FALSE(s.session().documents[0].path);
    ASSERT_TRUE(s.close(0));
    auto third = s.open(dir.file("form.psdt"));
    ASSERT_TRUE(third);
    EXPECT_EQ((*third)["name"], "Untitled-1");
}

}  // namespace
}  // namespace velmora::automation
