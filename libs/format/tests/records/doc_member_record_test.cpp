// Export settings, colour table, duotone inks and quick mask of the document record: their
// written forms, the readers' accepted forms and messages, and the non-finite walk.
#include "records/doc_record.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora::format {
namespace {

Manifest minimal() {
    Manifest m;
    m.document.id = 1;
    m.document.name = "d";
    m.document.width = 4;
    m.document.height = 4;
    return m;
}

doc::Duotone two_inks() {
    doc::Duotone d;
    d.inks.push_back({"Black", {0.0f, 0.0f, 0.0f}, {{0.0f, 0.0f}, {1.0f, 1.0f}}});
    d.inks.push_back({"PANTONE 1235", {1.0f, 0.7f, 0.1f}, {{0.0f, 0.0f}, {0.5f, 0.25f}}});
    return d;
}

Json document_json(const Manifest& m) {
    return Json::parse(write_manifest_text(m))["document"];
}

TEST(DocMemberRecords, WrittenFormsAndTextRoundTrip) {
    Manifest m = minimal();
    // Unset settings leave the member out; a colour table and duotone are null when absent.
    std::string text = write_manifest_text(m);
    EXPECT_EQ(text.find("file_encoding"), std::string::npos);
    EXPECT_NE(text.find("\"color_table\": null,"), std::string::npos);
    EXPECT_NE(text.find("\"duotone\": null,"), std::string::npos);
    EXPECT_NE(text.find("\"quick_mask\": null,"), std::string::npos);

    m.document.file_encoding.webp_lossless = false;
    text = write_manifest_text(m);
    EXPECT_NE(text.find("  \"file_encoding\": {\n      \"webpLossless\": false\n    },\n"),
              std::string::npos);

    m.document.file_encoding = {90, true, 255, 1};
    m.document.color_table = doc::ColorTable{{{1, 2, 3}, {255, 0, 128}}, std::nullopt};
    m.document.duotone = two_inks();
    m.document.quick_mask = ChannelM{};
    m.document.quick_mask->name = "Quick Mask";
    m.document.quick_mask->surface.format =
        PixelFormat{ColorMode::Grayscale, SampleFormat::U8, false};
    m.document.quick_mask->surface.default_pixel = "00";
    m.document.quick_mask_unselected = true;
    text = write_manifest_text(m);
    const Json d = Json::parse(text)["document"];
    EXPECT_EQ(d["file_encoding"].dump(),
              R"({"jpegQuality":90,"pngStereo":1,"webpLossless":true,"webpQuality":255})");
    EXPECT_EQ(d["color_table"].dump(), R"({"colors":[[1,2,3],[255,0,128]],"transparent":null})");
    EXPECT_EQ(d["duotone"]["psd_raw"], nullptr);
    EXPECT_EQ(d["duotone"]["inks"][1].dump(),
              R"({"color":[1.0,0.7,0.1],)"
              R"("curve":[{"input":0.0,"output":0.0},{"input":0.5,"output":0.25}],)"
              R"("name":"PANTONE 1235"})");
    EXPECT_EQ(d["quick_mask_unselected"], true);
    // The keys keep the record's member order.
    EXPECT_LT(text.find("\"jpegQuality\""), text.find("\"webpLossless\""));
    EXPECT_LT(text.find("\"webpQuality\""), text.find("\"pngStereo\""));

    m.document.duotone->psd_raw = doc::SharedBytes({0, 7, 255});
    m.document.color_table->transparent = 1;
    text = write_manifest_text(m);
    auto back = read_manifest(Json::parse(text));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(write_manifest_text(*back), text);
    EXPECT_EQ(back->document.file_encoding, m.document.file_encoding);
    EXPECT_EQ(back->document.color_table, m.document.color_table);
    EXPECT_EQ(back->document.duotone, m.document.duotone);
    EXPECT_EQ(back->document.quick_mask->name, "Quick Mask");
    EXPECT_TRUE(back->document.quick_mask_unselected);
}

TEST(DocMemberRecords, AcceptedReaderForms) {
    using FE = doc::FileEncoding;
    EXPECT_EQ(*read_file_encoding(Json::object()), FE{});
    EXPECT_EQ(*read_file_encoding(Json::array()), FE{});
    EXPECT_EQ(*read_file_encoding(Json::parse("[90]")), (FE{90, {}, {}, {}}));
    EXPECT_EQ(*read_file_encoding(Json::parse("[null, true]")), (FE{{}, true, {}, {}}));
    EXPECT_EQ(*read_file_encoding(Json::parse(R"({"JpegQuality": 90})")), FE{});
    EXPECT_EQ(*read_file_encoding(Json::parse(R"({"webpQuality": 0, "pngStereo": null})")),
              (FE{{}, {}, 0, {}}));

    EXPECT_FALSE(*read_color_table(nullptr));
    auto t = read_color_table(Json::parse(R"({"colors": [[0, 0, 0]], "transparent": 5})"));
    EXPECT_EQ(**t, (doc::ColorTable{{{0, 0, 0}}, 5}));
    t = read_color_table(Json::parse("[[[1, 2, 3]]]"));
    EXPECT_EQ(**t, (doc::ColorTable{{{1, 2, 3}}, std::nullopt}));
    Json many = Json::array();
    for (int i = 0; i < 300; ++i)
        many.push_back({i % 256, 0, 0});
    EXPECT_EQ((*read_color_table(Json{{"colors", many}}))->colors.size(), 300u);

    EXPECT_FALSE(*read_duotone(nullptr));
    auto d = read_duotone(Json::parse(R"({"inks": [], "psd_raw": [0, 255]})"));
    ASSERT_TRUE(d) << d.error();
    EXPECT_TRUE((*d)->inks.empty());
    EXPECT_EQ(*(*d)->psd_raw, doc::SharedBytes({0, 255}));
    d = read_duotone(Json::parse(
        R"({"inks": [{"name": "Black", "color": [0, 0, 0], "curve": [[1, 1], {"output": 0, "input": 0}]}]})"));
    ASSERT_TRUE(d) << d.error();
    const CurvePoints expected{{1.0f, 1.0f}, {0.0f, 0.0f}};  // kept in the order given
    EXPECT_EQ((*d)->inks[0].curve, expected);
    EXPECT_FALSE((*d)->psd_raw);
}

TEST(DocMemberRecords, ReaderMessages) {
    struct Case {
        const char* member;
        const char* value;
        const char* error;
    };
    const Case cases[] = {
        {"file_encoding", R"({"jpegQuality": 256})", "invalid value: integer `256`, expected u8"},
        {"file_encoding", R"({"webpLossless": 1})",
         "invalid type: integer `1`, expected a boolean"},
        {"file_encoding", R"({"pngStereo": -1})", "invalid value: integer `-1`, expected u8"},
        {"file_encoding", "[1, true, 2, 0, 5]",
         "invalid length 5, expected fewer elements in array"},
        {"file_encoding", "null", "invalid type: null, expected struct FileEncoding"},
        {"color_table", R"({"transparent": 0})", "missing field `colors`"},
        {"color_table", R"({"colors": [[255, 0]]})",
         "invalid length 2, expected an array of length 3"},
        {"color_table", R"({"colors": [[1, 2, 3, 4]]})",
         "invalid length 4, expected fewer elements in array"},
        {"color_table", R"({"colors": [[0, 0, 256]]})",
         "invalid value: integer `256`, expected u8"},
        {"color_table", R"({"colors": [[0, 0, 1.5]]})",
         "invalid type: floating point `1.5`, expected u8"},
        {"color_table", R"({"colors": ["red"]})",
         "invalid type: string \"red\", expected an array of length 3"},
        {"color_table", R"({"colors": {}})", "invalid type: map, expected a sequence"},
        {"color_table", R"({"colors": [], "transparent": 300})",
         "invalid value: integer `300`, expected u8"},
        {"color_table", "[]", "invalid length 0, expected struct ColorTable with 2 elements"},
        {"color_table", "[[], null, 1]", "invalid length 3, expected fewer elements in array"},
        {"color_table", "true", "invalid type: boolean `true`, expected struct ColorTable"},
        {"duotone", "[]", "invalid length 0, expected struct Duotone with 2 elements"},
        {"duotone", "[[], null, 1]", "invalid length 3, expected fewer elements in array"},
        {"duotone", "5", "invalid type: integer `5`, expected struct Duotone"},
        {"duotone", R"({"psd_raw": []})", "missing field `inks`"},
        {"duotone", R"({"inks": [], "psd_raw": "AAE="})",
         "invalid type: string \"AAE=\", expected a sequence"},
        {"duotone", R"({"inks": [], "psd_raw": [1, 256]})",
         "invalid value: integer `256`, expected u8"},
        {"duotone", R"({"inks": [7]})", "invalid type: integer `7`, expected struct DuotoneInk"},
        {"duotone", R"({"inks": [["Red"]]})",
         "invalid length 1, expected struct DuotoneInk with 3 elements"},
        {"duotone", R"({"inks": [["Red", [0, 0, 0], [], 1]]})",
         "invalid length 4, expected fewer elements in array"},
        {"duotone", R"({"inks": [{"name": "Black", "color": [0, 0, 0]}]})",
         "missing field `curve`"},
        {"duotone", R"({"inks": [{"name": 1, "color": [0, 0, 0], "curve": []}]})",
         "invalid type: integer `1`, expected a string"},
        {"duotone", R"({"inks": [["K", [0, "x", 0], []]]})",
         "invalid type: string \"x\", expected f32"},
        {"duotone", R"({"inks": [["K", [0, 0], []]]})",
         "invalid length 2, expected an array of length 3"},
        {"duotone", R"({"inks": [["K", [0, 0, 0], {}]]})",
         "invalid type: map, expected a sequence"},
        {"duotone", R"({"inks": [["K", [0, 0, 0], [{"input": 0.5}]]]})", "missing field `output`"},
        {"duotone", R"({"inks": [["K", [0, 0, 0], [[0, 0, 0]]]]})",
         "invalid length 3, expected fewer elements in array"},
        {"duotone", R"({"inks": [["K", [0, 0, 0], [[0]]]]})",
         "invalid length 1, expected struct CurvePoint with 2 elements"},
        {"duotone", R"({"inks": [["K", [0, 0, 0], [null]]]})",
         "invalid type: null, expected struct CurvePoint"},
        {"quick_mask", R"({"name": "Quick Mask"})", "missing field `surface`"},
        {"quick_mask_unselected", "0", "invalid type: integer `0`, expected a boolean"},
    };
    const Json base = document_json(minimal());
    for (const auto& c : cases) {
        Json d = base;
        d[c.member] = Json::parse(c.value);
        Json root{{"format_version", 1}, {"generator", "x"}, {"document", d}};
        auto r = read_manifest(root);
        ASSERT_FALSE(r) << c.member << " " << c.value;
        EXPECT_EQ(r.error(), c.error) << c.member << " " << c.value;
    }
}

TEST(DocMemberRecords, NonFiniteWalk) {
    const float inf = std::numeric_limits<float>::infinity();
    Manifest m = minimal();
    m.document.color_table = doc::ColorTable{{{1, 2, 3}}, 0};
    m.document.file_encoding = {1, false, 2, 3};
    m.document.duotone = two_inks();
    EXPECT_FALSE(manifest_non_finite(m));  // a table and settings hold no float
    m.document.duotone->inks[1].curve.resize(5, {0.5f, 0.5f});
    m.document.duotone->inks[1].curve[4].second = std::nanf("");
    EXPECT_EQ(*manifest_non_finite(m), "document.duotone.inks[1].curve[4].output");
    m.document.duotone->inks[1].color[2] = inf;
    EXPECT_EQ(*manifest_non_finite(m), "document.duotone.inks[1].color[2]");
    // The quick mask comes before the duotone inks, and the clipping path before both.
    m.document.quick_mask = ChannelM{};
    m.document.quick_mask->opacity = inf;
    EXPECT_EQ(*manifest_non_finite(m), "document.quick_mask.opacity");
    m.document.clipping_path = ClippingPathM{"p", -inf};
    EXPECT_EQ(*manifest_non_finite(m), "document.clipping_path.flatness");
}

}  // namespace
}  // namespace velmora::format
