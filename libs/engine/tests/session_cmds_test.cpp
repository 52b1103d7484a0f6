#include <gtest/gtest.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cmd_test_util.hpp"
#include "test_docs.hpp"
#include "velmora/color/pixel.hpp"
#include "velmora/engine/registry.hpp"
#include "velmora/engine/target.hpp"
#include "velmora/raster/surface.hpp"

using namespace velmora;
using namespace velmora::engine;
using namespace velmora::engine::testing;
using nlohmann::json;

namespace {

const doc::Doc& active_doc(const Session& s) {
    return *s.active_document()->content;
}

std::array<float, 4> pixel_of(const doc::Layer& l, int x, int y) {
    std::vector<float> px(l.content.raster()->samples_per_pixel());
    l.content.raster()->get_pixel(x, y, px);
    return color::pixel_to_rgba(l.content.raster()->format(), px);
}

}  // namespace

TEST(FileNew, DefaultsMakeAWhiteBackground) {
    Session s;
    EXPECT_EQ(run(s, "file.new"), R"({"document":0})");
    const doc::Doc& d = active_doc(s);
    EXPECT_EQ(d.name, "Untitled");
    EXPECT_EQ(d.size.width, 1920u);
    EXPECT_EQ(d.size.height, 1080u);
    EXPECT_EQ(d.mode, ColorMode::Rgb);
    EXPECT_EQ(d.depth, SampleFormat::U8);
    EXPECT_EQ(d.resolution_dpi, 72.0f);
    EXPECT_FALSE(d.icc_profile);
    ASSERT_EQ(d.layers.size(), 1u);
    const doc::Layer& bg = d.layers[0];
    EXPECT_EQ(bg.name, "Background");
    EXPECT_TRUE(bg.locks.transparency && bg.locks.position);
    EXPECT_EQ(pixel_of(bg, 1919, 1079), (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(pixel_of(bg, 1920, 0)[3], 0.0f);
    EXPECT_EQ(s.active_document()->active_layer, bg.id);
    EXPECT_EQ(run(s, "document.inspect").find("\"history\":[\"Open\"]") != std::string::npos, true);
    EXPECT_EQ(run(s, "file.new", {{"name", ""}}), R"({"document":1})");
    EXPECT_EQ(active_doc(s).name, "");
}

TEST(FileNew, EveryModeAndDepth) {
    struct Case {
        const char* mode;
        ColorMode want;
    };
    for (const Case& c : {Case{"rgb", ColorMode::Rgb}, Case{"gray", ColorMode::Grayscale},
                          Case{"grayscale", ColorMode::Grayscale}, Case{"cmyk", ColorMode::Cmyk},
                          Case{"lab", ColorMode::Lab}}) {
        for (auto [depth, sample] :
             {std::pair{8, SampleFormat::U8}, std::pair{16, SampleFormat::U16},
              std::pair{32, SampleFormat::F32}}) {
            Session s;
            ok(s, "file.new",
               {{"mode", c.mode},
                {"depth", depth},
                {"width", 4},
                {"height", 3},
                {"background", "black"}});
            const doc::Doc& d = active_doc(s);
            EXPECT_EQ(d.mode, c.want) << c.mode;
            EXPECT_EQ(d.depth, sample);
            const auto& surf = *d.layers[0].content.raster();
            EXPECT_EQ(surf.format(), (PixelFormat{c.want, sample, true}));
            auto rgba = pixel_of(d.layers[0], 3, 2);
            EXPECT_NEAR(rgba[0], 0.0f, 0.05f) << c.mode << depth;
            EXPECT_NEAR(rgba[3], 1.0f, 1e-6f);
        }
    }
}

TEST(FileNew, BackgroundsAndArtboard) {
    Session s;
    ok(s, "file.new", {{"width", 2}, {"height", 2}, {"background", "transparent"}});
    ASSERT_EQ(active_doc(s).layers.size(), 1u);
    EXPECT_EQ(active_doc(s).layers[0].name, "Layer 1");
    EXPECT_EQ(active_doc(s).layers[0].content.raster()->tile_count(), 0u);

    ok(s, "file.new", {{"width", 2}, {"height", 2}, {"background", "#ff000080"}});
    auto px = pixel_of(active_doc(s).layers[0], 0, 0);
    EXPECT_EQ(px[0], 1.0f);
    EXPECT_NEAR(px[3], 128.0f / 255.0f, 1e-6f);

    s.background_color = Color{ColorMode::Rgb, {0, 0.5f, 1, 0}, 1};
    ok(s, "file.new", {{"width", 2}, {"height", 2}, {"background", "backgroundColor"}});
    EXPECT_NEAR(pixel_of(active_doc(s).layers[0], 1, 1)[2], 1.0f, 1e-6f);
    EXPECT_NEAR(pixel_of(active_doc(s).layers[0], 1, 1)[1], 0.5f, 0.01f);

    ok(s, "file.new", {{"width", 5}, {"height", 4}, {"background", "black"}, {"artboard", true}});
    const doc::Doc& d = active_doc(s);
    ASSERT_EQ(d.layers.size(), 1u);
    const auto* g = d.layers[0].content.group();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(d.layers[0].name, "Artboard 1");
    ASSERT_TRUE(g->artboard);
    EXPECT_EQ(g->artboard->background, doc::ArtboardBackground::black());
    EXPECT_EQ(g->artboard->rect, (Rect{0, 0, 5, 4}));
    ASSERT_EQ(g->children.size(), 1u);
    EXPECT_EQ(g->children[0].name, "Layer 1");
    EXPECT_EQ(json::parse(run(s, "session.inspect"))["active"], 3);
}

TEST(FileNew, SizesRoundAndParameterErrors) {
    Session s;
    ok(s, "file.new", {{"width", 1.5}, {"height", 299999.6}, {"background", "transparent"}});
    EXPECT_EQ(active_doc(s).size.width, 2u);
    EXPECT_EQ(active_doc(s).size.height, 300000u);
    const std::string pre = "error: invalid parameters for `file.new`: ";
    struct Case {
        json params;
        std::string error;
    };
    for (const Case& c : {
             Case{{{"width", 0.5}}, "`width` must be a number within 1..=300000"},
             Case{{{"width", 300000.4}}, "`width` must be a number within 1..=300000"},
             Case{{{"resolution", 0}}, "`resolution` must be a number within 1..=30000"},
             Case{{{"depth", 16.0}}, "`depth` must be 8, 16 or 32"},
             Case{{{"depth", 12}}, "`depth` must be 8, 16 or 32"},
             Case{{{"mode", "RGB"}}, "`mode` must be rgb, gray, grayscale, cmyk or lab"},
             Case{{{"width", 10}, {"size", 3}}, "unknown parameter `size`"},
             Case{{{"background", "#f00"}},
                  "`background` must be white, black, transparent, backgroundColor or a valid "
                  "hex colour"},
             Case{{{"backgroundColor", {1, 2, 0}}}, "`backgroundColor` must be [r,g,b] in 0..1"},
             Case{{{"name", 3}}, "`name` must be a string"},
             Case{{{"artboard", 1}}, "`artboard` must be true or false"},
             Case{{{"profile", ""}},
                  "`profile` must be working, a built-in profile id or an .icc path"},
         }) {
        EXPECT_EQ(run(s, "file.new", c.params), pre + c.error) << c.params.dump();
    }
    EXPECT_EQ(s.documents.size(), 1u);
}

TEST(FileNew, ProfilesMustSuitTheMode) {
    Session s;
    ok(s, "file.new", {{"width", 2}, {"height", 2}, {"profile", "working"}});
    EXPECT_FALSE(active_doc(s).icc_profile);
    ok(s, "file.new", {{"width", 2}, {"height", 2}, {"profile", "srgb"}});
    EXPECT_TRUE(active_doc(s).icc_profile);
    std::string e = run(s, "file.new", {{"mode", "cmyk"}, {"profile", "srgb"}});
    EXPECT_NE(e.find("is Rgb; the document is Cmyk"), std::string::npos) << e;
    EXPECT_EQ(s.documents.size(), 2u);
    e = run(s, "file.new", {{"profile", "/nonexistent/x.icc"}});
    EXPECT_EQ(e.rfind("error: invalid parameters for `file.new`: profile", 0), 0u) << e;
}

TEST(SessionCommands, InspectSessionAndNewDocument) {
    Session s;
    EXPECT_EQ(
        run(s, "session.inspect"),
        R"({"active":null,"background":[1.0,1.0,1.0,1.0],"documents":[],"foreground":[0.0,0.0,0.0,1.0],"historyOptions":{"allowNonLinearHistory":false,"makeLayerVisibilityChangesUndoable":true}})");
    ok(s, "file.new", {{"width", 3}, {"height", 2}, {"name", "A"}});
    json d = ok(s, "document.inspect");
    const std::uint64_t id = d["activeLayer"];
    json want = json::parse(R"({
      "activeLayer": 0, "canRedo": false, "canUndo": false,
      "channels": {"alpha": [], "colors": [{"name": "Red", "visible": true},
        {"name": "Green", "visible": true}, {"name": "Blue", "visible": true}],
        "composite": "RGB", "compositeVisible": true, "layerMaskView": null,
        "quickMask": null, "target": {"kind": "composite"}},
      "depth": 8, "hasSelection": false, "height": 2, "history": ["Open"],
      "historySource": {"label": "Open", "state": 0}, "isolatedLayers": [],
      "lastAppliedComp": null, "layerComps": [], "layerMaskView": null,
      "layers": [{"blend": "Normal", "bounds": [0, 0, 3, 2], "clipped": false, "fill": 1.0,
        "hasMask": false, "hasVectorMask": false, "hasXmp": false, "id": 0, "kind": "Pixel",
        "labelColor": "none", "linkGroup": null, "name": "Background", "opacity": 1.0,
        "selected": true, "vectorMaskEnabled": null, "visible": true}],
      "measurement": {"count": 0, "countGroups": 0, "ruler": null, "scale": "1 pixels = 1 pixels"},
      "mode": "Rgb", "name": "A", "notes": [], "path": null, "quickMask": false,
      "resolution": 72.0, "revision": 1, "selectedLayers": [0], "selectionBounds": null,
      "snapshots": [{"id": 0, "name": "A"}], "symmetry": null, "timeline": null,
      "variables": null, "width": 3})");
    want["activeLayer"] = id;
    want["layers"][0]["id"] = id;
    want["selectedLayers"][0] = id;
    EXPECT_EQ(d, want) << d.dump(1);
    EXPECT_EQ(
        json::parse(run(s, "session.inspect"))["documents"],
        json::parse(
            R"([{"dirty":false,"height":2,"index":0,"name":"A","path":null,"revision":1,"width":3}])"));
}

TEST(SessionCommands, InspectAndActivateErrors) {
    Session s;
    for (int i = 0; i < 4; ++i) {
        ok(s, "file.new", {{"width", 2}, {"height", 2}, {"name", std::to_string(i)}});
    }
    struct Case {
        const char* id;
        json params;
        std::string want;
    };
    for (const Case& c : {
             Case{"document.inspect",
                  {{"document", 1.0}},
                  "error: invalid parameters for `document.inspect`: `document` must be an index"},
             Case{"document.inspect", {{"document", 7}}, "error: no document at index 7"},
             Case{"document.activate",
                  {{"document", 0}, {"offset", 1}},
                  "error: invalid parameters for `document.activate`: give `document` or "
                  "`offset`, not both"},
             Case{"document.activate", json::object(),
                  "error: invalid parameters for `document.activate`: needs `document` (a tab "
                  "index) or `offset`"},
             Case{"document.activate",
                  {{"offset", 1.5}},
                  "error: invalid parameters for `document.activate`: `offset` must be an "
                  "integer"},
             Case{"document.activate", {{"document", 9}}, "error: no document at index 9"},
             Case{"document.activate", {{"document", 1}, {"offset", nullptr}}, R"({"document":1})"},
             Case{"document.activate",
                  {{"offset", 3}},
                  "error: no document 3 after the active one, which is 2 of 4"},
             Case{
                 "document.activate", {{"document", nullptr}, {"offset", -1}}, R"({"document":0})"},
             Case{"document.activate",
                  {{"offset", -1}},
                  "error: no document 1 before the active one, which is 1 of 4"},
             Case{"document.activate",
                  {{"offset", INT64_MIN}},
                  "error: no document 9223372036854775808 before the active one, which is 1 of 4"},
             Case{"document.move", {{"to", 99}}, R"({"document":3})"},
             Case{"document.move", {{"document", 5}, {"to", 0}}, "error: no active document"},
             Case{"document.move",
                  {{"document", 0}},
                  "error: invalid parameters for `document.move`: missing `to`"},
             Case{"document.move",
                  {{"document", -1}, {"to", 0}},
                  "error: invalid parameters for `document.move`: `document` must be a tab index"},
             Case{"document.pixel",
                  {{"x", 3000000000.0}},
                  "error: invalid parameters for `document.pixel`: x must fit in 32 bits"},
             Case{"document.pixel", {{"x", 2147483647}}, "[0.0,0.0,0.0,0.0]"},
             Case{"document.pixel", {{"x", 1}, {"y", 1}}, "[1.0,1.0,1.0,1.0]"},
             Case{"document.pixel", {{"x", 2.5}}, "[0.0,0.0,0.0,0.0]"},
             Case{"document.pixel", {{"x", -2.5}}, "[0.0,0.0,0.0,0.0]"},
             Case{"document.pixel", {{"x", "1"}, {"y", 1}}, "[1.0,1.0,1.0,1.0]"},
             Case{"file.close", {{"document", 9}}, "error: no active document"},
         }) {
        EXPECT_EQ(run(s, c.id, c.params), c.want) << c.id << " " << c.params.dump();
    }
    // The moved active document stays active; moving another keeps the active one.
    EXPECT_EQ(active_doc(s).name, "0");
    EXPECT_EQ(*s.active, 3u);
    ok(s, "document.move", {{"document", 0}, {"to", 2}});
    EXPECT_EQ(active_doc(s).name, "0");
    EXPECT_EQ(run(s, "file.close", {{"document", "x"}}), "null");
    EXPECT_EQ(s.documents.size(), 3u);
    EXPECT_EQ(json::parse(run(s, "command.list")).size(), command_catalogue().size());
    while (!s.documents.empty()) {
        ok(s, "file.close");
    }
    EXPECT_FALSE(s.active);
    EXPECT_EQ(json::parse(run(s, "command.list")).size(), command_catalogue().size());
}

TEST(TargetHelpers, LayerParamAndListing) {
    Session s;
    auto d = fixtures::make_doc(0);
    for (int i = 0; i < 25; ++i) {
        d->layers.push_back(fixtures::raster_layer(i == 0 ? "Background" : "L"));
    }
    d->layers[24].name = std::string(65, 'x');
    d->layers[23].name = "q\"\\\t";
    s.add_document(d, std::nullopt);
    const auto& L = active_doc(s).layers;
    EXPECT_EQ(*target_layer_id(s, {{"layer", "background"}}), L[0].id);
    EXPECT_EQ(*target_layer_id(s, {{"layer", "L"}}), L[22].id);
    EXPECT_EQ(*target_layer_id(s, {{"layer", 0}}), 0u);
    EXPECT_EQ(*target_layer_id(s, json::object()), L[24].id);
    EXPECT_EQ(target_layer_id(s, {{"layer", 2.5}}).error().text(),
              "layer id 2.5 is not a non-negative integer");
    EXPECT_EQ(target_layer_id(s, {{"layer", -1}}).error().text(),
              "layer id -1 is not a non-negative integer");
    EXPECT_EQ(target_layer_id(s, {{"layer", true}}).error().text(),
              "`layer` must be an id or a name, not true");
    std::string listing = describe_document_layers(active_doc(s));
    EXPECT_EQ(listing.rfind(fmt::format("the document's layers are {} \"{}\xE2\x80\xA6\", {} "
                                        "\"q\\\"\\\\\\t\", ",
                                        L[24].id, std::string(64, 'x'), L[23].id),
                            0),
              0u)
        << listing;
    EXPECT_NE(listing.find(", \xE2\x80\xA6 5 more (see `document.inspect`) (a `layer` param"),
              std::string::npos)
        << listing;
    EXPECT_EQ(target_layer_id(s, {{"layer", "nope"}}).error().text(),
              "no layer named \"nope\"; " + listing);
    Session empty;
    EXPECT_EQ(target_layer_id(empty, json::object()).error().text(), "no active layer");
    raster::Surface surf =
        raster::Surface::new_transparent(PixelFormat{ColorMode::Rgb, SampleFormat::U8, true});
    EXPECT_EQ(convert_surface_format(surf, SampleFormat::U16)->format().sample, SampleFormat::U16);
}
