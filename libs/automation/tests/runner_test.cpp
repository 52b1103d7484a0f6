// The command runner, selection, closing, inspection, previews and the command list.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support.hpp"
#include "velmora/automation/document_rules.hpp"
#include "velmora/automation/headless.hpp"
#include "velmora/engine/registry.hpp"
#include "velmora/engine/session.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::automation {
namespace {

using test::picture;
using test::ScratchDir;
using test::write_bytes;

// A session with two opened pictures, the second active.
struct TwoDocs {
    ScratchDir dir;
    HeadlessSession s{AutomationAccess::unrestricted()};
    TwoDocs() {
        write_bytes(dir.file("a.png"), picture(6, 4, codecs::CodecFormat::Png));
        write_bytes(dir.file("b.png"), picture(3, 5, codecs::CodecFormat::Png));
        EXPECT_TRUE(s.open(dir.file("a.png")));
        EXPECT_TRUE(s.open(dir.file("b.png")));
    }
};

TEST(Runner, CommandsRunWithNullParamsAsAnEmptyObject) {
    TwoDocs t;
    auto with_null = t.s.run_command("edit.undo", nlohmann::json(), true);
    auto with_empty = t.s.run_command("edit.undo", nlohmann::json::object(), true);
    ASSERT_EQ(with_null.has_value(), with_empty.has_value());
    if (!with_null) {
        EXPECT_EQ(with_null.error().text(), with_empty.error().text());
    }
}

TEST(Runner, EngineErrorsTravelUnchanged) {
    HeadlessSession s(AutomationAccess::unrestricted());
    auto unknown = s.run_command("no.such.command", nlohmann::json::object(), true);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind(), AutomationError::Kind::Engine);
    EXPECT_EQ(unknown.error().text(), "unknown command `no.such.command`");
    auto bad = s.run_command("edit.undo", nlohmann::json::array(), true);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), AutomationError::Kind::Engine);
}

TEST(Runner, SelectCloseAndTheSessionListing) {
    TwoDocs t;
    auto listing = t.s.select(0);
    ASSERT_TRUE(listing);
    EXPECT_EQ((*listing)["active"], 0);
    ASSERT_EQ((*listing)["documents"].size(), 2u);
    EXPECT_EQ((*listing)["documents"][1]["name"], "b.png");
    EXPECT_EQ((*listing)["documents"][1]["path"], t.dir.file("b.png"));
    EXPECT_EQ((*listing)["documents"][1]["dirty"], false);
    EXPECT_EQ(*t.s.select(0), *listing);  // selecting the active one changes nothing

    auto bad = t.s.select(2);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "no document at index 2");

    ASSERT_TRUE(t.s.close(std::nullopt));
    auto last = t.s.close(std::nullopt);
    ASSERT_TRUE(last);
    EXPECT_EQ((*last)["documents"], nlohmann::json::array());
    EXPECT_EQ((*last)["active"], nullptr);
    for (auto failed : {t.s.close(std::nullopt), t.s.inspect(std::nullopt)}) {
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().text(), "no document open");
    }
}

TEST(Runner, InspectionDescribesTheCanvasAndLayerTree) {
    TwoDocs t;
    auto doc = t.s.inspect(0);
    ASSERT_TRUE(doc) << doc.error().text();
    EXPECT_EQ((*doc)["name"], "a.png");
    EXPECT_EQ((*doc)["width"], 6);
    EXPECT_EQ((*doc)["height"], 4);
    EXPECT_EQ((*doc)["mode"], "Rgb");
    EXPECT_EQ((*doc)["depth"], 8);
    ASSERT_EQ((*doc)["layers"].size(), 1u);
    const auto& layer = (*doc)["layers"][0];
    EXPECT_EQ(layer["kind"], "Pixel");
    EXPECT_EQ(layer["blend"], "Normal");
    EXPECT_EQ(layer["bounds"], nlohmann::json::array({0, 0, 6, 4}));
    EXPECT_EQ((*doc)["activeLayer"], layer["id"]);
    EXPECT_EQ(layer["selected"], true);
    auto missing = t.s.inspect(7);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "no document at index 7");
}

TEST(Runner, PreviewIsAPngWithinTheBound) {
    TwoDocs t;
    for (std::uint32_t bound : {0u, 2u}) {
        auto png = t.s.render_preview(0, bound);
        ASSERT_TRUE(png) << png.error().text();
        ASSERT_GE(png->size(), 24u);
        EXPECT_EQ((*png)[1], 'P');
        const std::uint32_t w = (*png)[16] << 24 | (*png)[17] << 16 | (*png)[18] << 8 | (*png)[19];
        EXPECT_EQ(w, bound == 0 ? 6u : 2u);
    }
}

TEST(Runner, PreviewLimitsApplyOutsideUnrestrictedAccess) {
    struct Case {
        std::uint32_t w, h, bound;
        const char* error;  // null: accepted
    };
    const Case cases[] = {
        {0, 10, 0, "automation preview requires nonzero document dimensions"},
        {10000, 10000, 0, "automation preview source exceeds 67108864 pixels"},
        {100, 100, 4096, "automation preview side exceeds 2048 pixels"},
        {3000, 100, 0, "automation preview side exceeds 2048 pixels"},
        {3000, 100, 2048, nullptr},
        {8192, 8192, 1024, nullptr},
    };
    for (const Case& c : cases) {
        auto r = preview_bounds(c.w, c.h, c.bound);
        EXPECT_EQ(r.has_value(), c.error == nullptr) << c.w << "x" << c.h << " " << c.bound;
        if (!r && c.error != nullptr) {
            EXPECT_EQ(r.error().text(), c.error);
        }
    }
    // A denied session still previews its documents within the limits.
    HeadlessSession s(AutomationAccess::denied());
    doc::Doc d = doc::Doc::make("d", {300, 200}, ColorMode::Rgb, SampleFormat::U8);
    s.session().add_document(std::make_shared<doc::Doc>(std::move(d)), std::nullopt);
    EXPECT_TRUE(s.render_preview(std::nullopt, 64));
    auto big = s.render_preview(std::nullopt, 4096);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().text(), "automation preview side exceeds 2048 pixels");
}

TEST(Runner, CommandListHoldsTheWholeCatalogueWithAvailability) {
    HeadlessSession s(AutomationAccess::unrestricted());
    const auto list = engine_commands_json(s.session());
    ASSERT_TRUE(list.is_array());
    ASSERT_EQ(list.size(), engine::command_catalogue().size());
    EXPECT_EQ(list[0]["id"], engine::command_catalogue()[0].id);
    // Without a document, a command that needs one is listed as disabled with its reason.
    bool saw_disabled = false;
    for (const auto& entry : list) {
        if (entry["id"] == "file.close") {
            EXPECT_EQ(entry["enabled"], false);
            EXPECT_TRUE(entry["disabledReason"].is_string());
            saw_disabled = true;
        }
    }
    EXPECT_TRUE(saw_disabled);
}

TEST(Runner, RestrictedSessionsRefuseUntilTheirPolicyExists) {
    HeadlessSession s(AutomationAccess::rooted(std::nullopt, std::nullopt));
    EXPECT_FALSE(s.run_command("edit.undo", nlohmann::json(), true));
    EXPECT_FALSE(s.open("a.png"));
    HeadlessSession denied(AutomationAccess::denied());
    auto write = denied.write_file("x.bin", {});
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error().text(),
              "automation filesystem access is not granted: write authority is absent");
}

}  // namespace
}  // namespace velmora::automation

namespace velmora::automation {
namespace {

// Two opaque halves on separate layers: red on the left, blue over the right half.
doc::Doc two_layer_doc() {
    doc::Doc d = doc::Doc::make("two", {40, 20}, ColorMode::Rgb, SampleFormat::U8);
    const PixelFormat rgba{ColorMode::Rgb, SampleFormat::U8, true};
    raster::Surface red = raster::Surface::new_transparent(rgba);
    const float r[] = {1, 0, 0, 1};
    red.fill_rect({0, 0, 40, 20}, r);
    raster::Surface blue = raster::Surface::new_transparent(rgba);
    const float b[] = {0, 0, 1, 1};
    blue.fill_rect({20, 0, 40, 20}, b);
    d.layers.push_back(doc::Layer::make("red", doc::Content{std::move(red)}));
    d.layers.push_back(doc::Layer::make("blue", doc::Content{std::move(blue)}));
    return d;
}

TEST(Runner, LargeCanvasesArePreviewedRegionByRegion) {
    // Red left half, blue right half over 3000 x 3000 canvas pixels: several regions.
    doc::Doc d = doc::Doc::make("big", {3000, 3000}, ColorMode::Rgb, SampleFormat::U8);
    const PixelFormat rgba{ColorMode::Rgb, SampleFormat::U8, true};
    raster::Surface red = raster::Surface::new_transparent(rgba);
    const float r[] = {1, 0, 0, 1};
    red.fill_rect({0, 0, 1500, 3000}, r);
    raster::Surface blue = raster::Surface::new_transparent(rgba);
    const float b[] = {0, 0, 1, 1};
    blue.fill_rect({1500, 0, 3000, 3000}, b);
    d.layers.push_back(doc::Layer::make("red", doc::Content{std::move(red)}));
    d.layers.push_back(doc::Layer::make("blue", doc::Content{std::move(blue)}));
    auto png = render_png(d, 10);
    ASSERT_TRUE(png) << png.error().text();
    auto decoded = codecs::decode_image_detected(*png, codecs::DecodeLimits{});
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->width, 10u);
    ASSERT_EQ(decoded->height, 10u);
    for (std::size_t px = 0; px < 100; ++px) {
        const std::uint8_t* p = decoded->data.data() + px * 4;
        const bool left = px % 10 < 5;
        EXPECT_EQ(p[0], left ? 255 : 0) << px;
        EXPECT_EQ(p[2], left ? 0 : 255) << px;
        EXPECT_EQ(p[3], 255) << px;
    }
}

TEST(Runner, LayeredDocumentsPreviewAndSaveWithTheirComposite) {
    ScratchDir dir;
    const doc::Doc d = two_layer_doc();
    auto png = render_png(d, 4);
    ASSERT_TRUE(png) << png.error().text();
    auto decoded = codecs::decode_image_detected(*png, codecs::DecodeLimits{});
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->width, 4u);
    ASSERT_EQ(decoded->height, 2u);
    ASSERT_EQ(decoded->layout, codecs::CodecLayout::Rgba);
    // Red under the left half, blue over the right half, all opaque.
    const std::vector<std::uint8_t> left = {255, 0, 0, 255};
    const std::vector<std::uint8_t> right = {0, 0, 255, 255};
    for (std::size_t px = 0; px < 8; ++px) {
        const std::vector<std::uint8_t> got(decoded->data.begin() + px * 4,
                                            decoded->data.begin() + px * 4 + 4);
        EXPECT_EQ(got, px % 4 < 2 ? left : right) << px;
    }
    ASSERT_TRUE(save_by_extension(d, dir.file("two.velm"), std::nullopt, {}, nullptr));
    auto reopened = open_by_extension(dir.file("two.velm"));
    ASSERT_TRUE(reopened) << reopened.error().text();
    EXPECT_EQ(reopened->doc.layers.size(), 2u);
    // The bundle carries its previews (an archive entry named after the thumbnail).
    const auto bytes = test::read_bytes(dir.file("two.velm"));
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("thumb.png"), std::string::npos);
}

}  // namespace
}  // namespace velmora::automation

namespace velmora::automation {
namespace {

TEST(Runner, DeeplyNestedGroupsAreInspectedAndRefusedByTheBundle) {
    constexpr int kDepth = 150;
    doc::Layer inner = doc::Layer::make_group("g0");
    for (int i = 1; i < kDepth; ++i) {
        inner = doc::Layer::make_group("g" + std::to_string(i), {std::move(inner)});
    }
    doc::Doc d = doc::Doc::make("deep", {4, 4}, ColorMode::Rgb, SampleFormat::U8);
    d.layers.push_back(std::move(inner));
    ScratchDir dir;
    auto saved = save_by_extension(d, dir.file("deep.velm"), std::nullopt, {}, nullptr);
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().text().find("nested deeper"), std::string::npos)
        << saved.error().text();

    HeadlessSession s(AutomationAccess::unrestricted());
    s.session().add_document(std::make_shared<doc::Doc>(std::move(d)), std::nullopt);
    auto inspected = s.inspect(std::nullopt);
    ASSERT_TRUE(inspected);
    const nlohmann::json* level = &(*inspected)["layers"][0];
    int depth = 1;
    while (!(*level)["children"].empty()) {
        level = &(*level)["children"][0];
        ++depth;
    }
    EXPECT_EQ(depth, kDepth);
}

}  // namespace
}  // namespace velmora::automation
