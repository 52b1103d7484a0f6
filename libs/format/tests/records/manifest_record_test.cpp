// Manifest records: text round trips, the member forms that are left out or written as null,
// reader errors of the layer and document records, and the non-finite walk's paths.
#include "records/doc_record.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora::format {
namespace {

SurfaceM surface(int tiles) {
    SurfaceM s;
    s.format = PixelFormat{ColorMode::Rgb, SampleFormat::U8, true};
    s.default_pixel = "00000000";
    for (int i = 0; i < tiles; ++i)
        s.tiles.push_back({i - 1, 2, std::string(64, 'a' + i)});
    return s;
}

Manifest sample() {
    Manifest m;
    DocM& d = m.document;
    d.id = 7;
    d.name = "tab\tquote\"";
    d.width = 640;
    d.height = 480;
    LayerM raster;
    raster.id = 8;
    raster.name = "pixels";
    raster.content.surface = surface(2);
    raster.mask = MaskM{surface(0), true, false, 0.5f, 2.0f};
    LayerM group;
    group.id = 9;
    group.name = "group";
    group.blend = BlendMode::PassThrough;
    group.content.kind = ContentKind::Group;
    group.content.children.push_back(raster);
    group.advanced.blend_clipped = false;
    group.xmp = "<x/>";
    d.layers = {raster, group};
    ChannelM ch;
    ch.name = "Alpha 1";
    ch.surface = surface(1);
    ch.spot = std::pair<Color, float>{Color{ColorMode::Cmyk, {0.1f, 0.2f, 0.3f, 0.4f}, 1.0f}, 0.5f};
    d.channels.push_back(ch);
    d.guides_horizontal = {10.5};
    d.guide_colors.push_back({true, 3.0, {1, 2, 3}});
    m.thumbnail = "thumb.png";
    return m;
}

TEST(ManifestRecords, TextRoundTripIsByteIdentical) {
    const std::string text = write_manifest_text(sample());
    EXPECT_EQ(
        text.rfind("{\n  \"format_version\": 1,\n  \"generator\": \"velmora-format 0.18.1\",", 0),
        0u);
    auto back = read_manifest(Json::parse(text));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(write_manifest_text(*back), text);
    EXPECT_EQ(back->document.layers[1].content.children.size(), 1u);
    EXPECT_EQ(back->document.name, "tab\tquote\"");
}

TEST(ManifestRecords, DefaultFormsOfLayerAndDocumentMembers) {
    const std::string text = write_manifest_text(sample());
    // Left out when default or absent.
    EXPECT_EQ(text.find("excluded_channels"), std::string::npos);
    EXPECT_EQ(text.find("blend_if"), std::string::npos);
    EXPECT_EQ(text.find("quick_mask_unselected"), std::string::npos);
    EXPECT_EQ(text.find("file_encoding"), std::string::npos);
    EXPECT_EQ(text.find("\"slices\""), std::string::npos);
    // Written as null when absent; advanced written whole once one flag differs.
    EXPECT_NE(text.find("\"vector_mask\": null,"), std::string::npos);
    EXPECT_NE(text.find("\"advanced\": {\n"), std::string::npos);
    EXPECT_NE(text.find("\"xmp\": \"<x/>\"\n"), std::string::npos);
    EXPECT_NE(text.find("\"timeline\": null,"), std::string::npos);
    EXPECT_NE(text.find("\"composite\": null\n}"), std::string::npos);
    EXPECT_NE(text.find("\"name\": \"Basic Paragraph\""), std::string::npos);
    EXPECT_NE(text.find("\"layer_comps\": [],"), std::string::npos);
    EXPECT_EQ(text.back(), '}');
}

TEST(ManifestRecords, LayerReaderMessages) {
    const std::string text = write_manifest_text(sample());
    const Json doc = Json::parse(text);
    const Json layer = doc["document"]["layers"][0];
    struct Case {
        const char* name;
        Json value;
        const char* error;
    };
    auto with = [&](const char* key, Json v) {
        Json l = layer;
        if (v.is_discarded()) {
            l.erase(key);
        } else {
            l[key] = v;
        }
        return l;
    };
    const Json gone(Json::value_t::discarded);
    const Case cases[] = {
        {"missing id", with("id", gone), "missing field `id`"},
        {"bad blend", with("blend", "normal"),
         "unknown variant `normal`, expected one of `PassThrough`, `Normal`"},
        {"negative id", with("id", -1), "invalid value: integer `-1`, expected u64"},
        {"float id", with("id", 1.0), "invalid type: floating point `1.0`, expected u64"},
        {"null excluded", with("excluded_channels", nullptr), "invalid type: null, expected u32"},
        {"kind tag case", with("content", Json{{"kind", "Raster"}}),
         "unknown variant `Raster`, expected one of `raster`, `group`, `adjustment`, `fill`, "
         "`text`, `shape`, `smart`"},
        {"no kind", with("content", Json::object()), "missing field `kind`"},
        {"psd block of three", with("psd_blocks", Json::parse(R"([["a","b","c"]])")),
         "invalid length 3, expected fewer elements in array"},
        {"vector mask without path", with("vector_mask", Json::object()), "missing field `path`"},
        {"vector mask short",
         with("vector_mask", Json::parse(R"([{"subpaths": []}, true, true, 0.5])")),
         "invalid length 4, expected struct VectorMask with 5 elements"},
        {"subpath op case",
         with("vector_mask",
              Json::parse(R"([{"subpaths": [[true, [], "combine"]]}, true, true, 1, 0])")),
         "unknown variant `combine`, expected one of `Combine`, `Subtract`, `Intersect`, "
         "`Exclude`, `Join`"},
        {"knot without in_ctrl",
         with(
             "vector_mask",
             Json::parse(
                 R"([[[[true, [{"anchor": {"x": 1, "y": 2}, "out_ctrl": [1, 2]}]]]], true, true, 1, 0])")),
         "missing field `in_ctrl`"},
        {"effect items", with("effects", Json::parse(R"({"enabled":true,"items":[{"Satin":{}}]})")),
         "layer effects is not built yet"},
        {"text layer", with("content", Json{{"kind", "text"}}), "text layers is not built yet"},
        {"short array", Json::parse("[]"),
         "invalid length 0, expected struct LayerM with 22 elements"},
        {"not a record", Json("x"), "invalid type: string \"x\", expected struct LayerM"},
    };
    for (const auto& c : cases) {
        auto r = read_layer(c.value);
        ASSERT_FALSE(r) << c.name;
        EXPECT_NE(r.error().find(c.error), std::string::npos) << c.name << ": " << r.error();
    }
    // Unknown keys are ignored; optional members given as null read as absent.
    auto ok = read_layer(with("comment", Json::parse(R"({"x": [1, null]})")));
    ASSERT_TRUE(ok) << ok.error();
    ok = read_layer(with("psd_id", nullptr));
    ASSERT_TRUE(ok);
    EXPECT_FALSE(ok->psd_id);
}

TEST(ManifestRecords, DocumentReaderDefaultsAndRefusals) {
    Json d = Json::parse(write_manifest_text(sample()))["document"];
    for (const char* k : {"paths", "timeline", "text_styles", "measurement", "ruler_origin"})
        d.erase(k);
    Json root{{"format_version", 1}, {"generator", "x"}, {"document", d}};
    auto r = read_manifest(root);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->document.ruler_origin[0], 0.0);

    root["document"]["work_path"] = Json::array();
    EXPECT_EQ(read_manifest(root).error(),
              "invalid length 0, expected struct Path with 3 elements");
    root["document"]["work_path"] = Json::parse(R"({"subpaths": [], "extra": 1})");
    r = read_manifest(root);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->document.work_path->fill_rule, doc::FillRule::NonZero);
    root["document"]["clipping_path"] = Json::parse(R"({"name": "p"})");
    EXPECT_EQ(read_manifest(root).error(), "missing field `flatness`");
    root["document"].erase("clipping_path");
    root["document"]["layer_comps"] = Json::parse(R"([[1, "c"]])");
    EXPECT_EQ(read_manifest(root).error(),
              "invalid length 3, expected struct LayerCompM with 7 elements");
    root["document"]["layer_comps"] = Json::parse(
        R"([{"id": 1, "name": "c", "apply_visibility": true, "apply_appearance": true}])");
    EXPECT_EQ(read_manifest(root).error(), "missing field `apply_position`");
    root["document"]["layer_comps"] = Json::parse(
        R"([{"id": 1, "name": "c", "apply_visibility": true, "apply_position": true,
             "apply_appearance": true, "states": [[5]]}])");
    r = read_manifest(root);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->document.layer_comps[0].states[0].layer, 5u);
    EXPECT_EQ(r->document.layer_comps[0].comment, "");
    r->document.layer_comps[0].states[0].appearance = CompAppearanceM{};
    r->document.layer_comps[0].states[0].appearance->fill_opacity = std::nanf("");
    EXPECT_EQ(*manifest_non_finite(*r),
              "document.layer_comps[0].states[0].appearance.fill_opacity");
    root["document"]["notes"] = Json::parse(R"([{"author": "a"}])");
    r = read_manifest(root);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("the document member `notes` is not built yet"), std::string::npos);
    root["document"].erase("notes");
    root["document"].erase("global_light");
    EXPECT_EQ(read_manifest(root).error(), "missing field `global_light`");
    root["document"] = "x";
    EXPECT_EQ(read_manifest(root).error(), "invalid type: string \"x\", expected struct DocM");
}

TEST(ManifestRecords, NonFinitePathsInWalkOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Manifest m = sample();
    EXPECT_FALSE(manifest_non_finite(m));
    m.document.layers[1].content.children[0].mask->feather = nan;
    EXPECT_EQ(*manifest_non_finite(m), "document.layers[1].content.children[0].mask.feather");
    m.document.channels[0].spot->second = nan;  // after layers: the layer's path still wins
    EXPECT_EQ(*manifest_non_finite(m), "document.layers[1].content.children[0].mask.feather");
    m.document.resolution_dpi = std::numeric_limits<float>::infinity();
    EXPECT_EQ(*manifest_non_finite(m), "document.resolution_dpi");
    Manifest g = sample();
    g.document.guides_horizontal = {1.0, std::nan("")};
    EXPECT_EQ(*manifest_non_finite(g), "document.guides.horizontal[1]");
    g.document.channels[0].spot->second = nan;
    EXPECT_EQ(*manifest_non_finite(g), "document.channels[0].spot[1]");
}

}  // namespace
}  // namespace velmora::format
