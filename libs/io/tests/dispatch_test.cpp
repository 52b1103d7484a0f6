// The open and save dispatchers: recognition order, refusals and cancellation.
#include <gtest/gtest.h>

#include "io_support.hpp"
#include "velmora/doc/adjustment.hpp"
#include "velmora/doc/layer.hpp"
#include "velmora/io/document_io.hpp"

namespace velmora::io {
namespace {

using codecs::CodecFormat;
using codecs::CodecLayout;
using codecs::CodecSampleType;
using test::Bytes;

Bytes png_bytes() {
    return test::encode(test::make_image(3, 2, CodecLayout::Rgb, CodecSampleType::U8),
                        CodecFormat::Png);
}

Bytes zip_with_mimetype(std::string_view mimetype) {
    Bytes b = {'P', 'K', 3, 4, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const auto n = static_cast<std::uint8_t>(mimetype.size());
    test::append(b, {n, 0, 0, 0, n, 0, 0, 0, 8, 0, 0, 0});
    for (char c : std::string_view("mimetype")) {
        b.push_back(static_cast<std::uint8_t>(c));
    }
    b.insert(b.end(), mimetype.begin(), mimetype.end());
    return b;
}

std::string open_error(const std::string& name, const Bytes& bytes) {
    auto r = open_document_dispatch(name, bytes, {}, {});
    return r ? std::string("opened") : r.error().to_string();
}

TEST(OpenDispatch, ContentFirstThenName) {
    Bytes psd = {'8', 'B', 'P', 'S', 0, 1};
    struct Case {
        std::string name;
        Bytes bytes;
        std::string result;
    };
    const std::vector<Case> cases = {
        {"a.png", psd, "unsupported: opening PSD and PSB files is not built yet"},
        {"a.psd", png_bytes(), "opened"},
        {"a.PSD", Bytes{1, 2, 3, 4, 5}, "unsupported: opening PSD and PSB files is not built yet"},
        {"dir/.psd", Bytes{1, 2, 3, 4, 5}, "codec: unrecognized image format"},
        {"a.kra", png_bytes(), "opened"},
        {"a.kra", Bytes{1, 2, 3, 4}, "unsupported: opening Krita documents is not built yet"},
        {"a.velm", png_bytes(), "unsupported: opening native bundles is not built yet"},
        {"any.bin", zip_with_mimetype("image/openraster"),
         "unsupported: opening OpenRaster files is not built yet"},
        {"any.bin", zip_with_mimetype(" application/x-krita\n"),
         "unsupported: opening Krita documents is not built yet"},
        {"a.afphoto", Bytes{1, 2, 3}, "unsupported: opening Affinity documents is not built yet"},
        {"a.txt", Bytes{1, 2, 3}, "codec: unrecognized image format"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(open_error(c.name, c.bytes), c.result) << c.name;
    }
    EXPECT_TRUE(has_extension("x/y.PSD", "psd"));
    EXPECT_FALSE(has_extension(".psd", "psd"));
}

TEST(OpenDispatch, ProgressCancellationAndPaths) {
    double last = 0;
    OpenProgress p{nullptr, [&](double f) { last = f; }};
    auto ok = open_document_with_progress("a.png", png_bytes(), {}, p);
    ASSERT_TRUE(ok);
    EXPECT_EQ(last, 1.0);
    EXPECT_EQ(ok->doc.name, "a.png");
    int polls = 0;
    OpenProgress late{[&] { return ++polls == 2; }, nullptr};
    EXPECT_EQ(open_document_with_progress("a.png", png_bytes(), {}, late).error().to_string(),
              "cancelled");
    const std::string path = test::write_temp(png_bytes(), "file.png");
    EXPECT_TRUE(open_document_file("file.png", path, {}, {}));
    EXPECT_EQ(open_document_file("m.png", "/nonexistent/m.png", {}, {}).error().to_string(),
              "/nonexistent/m.png: No such file or directory");
}

TEST(SaveDispatch, RefusalsAndUnknownExtensions) {
    const doc::Doc d = open_document_dispatch("a.png", png_bytes(), {}, {})->doc;
    struct Case {
        std::string path;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"out/A.XCF",
         "unsupported: XCF is GIMP's own format and Kestrin only opens it; save as .velm to keep "
         "the layers, or export a flat image"},
        {"a.pdn",
         "unsupported: PDN is import-only; save as .velm to preserve all layers and blend modes"},
        {"name.", "unknown file format: name."},
        {"dir.v2/file", "unknown file format: dir.v2/file"},
        {"psd", "unsupported: the PSD writer is not built yet"},
        {"x.PSB", "unsupported: the PSD writer is not built yet"},
        {"x.pcx", "unsupported: PCX cannot be written in this build"},
    };
    for (const auto& c : cases) {
        auto r = save_document_dispatch(d, c.path, {}, {});
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(r.error().to_string(), c.error) << c.path;
    }
    DocumentSaveOptions layered;
    layered.tiff_layers = true;
    EXPECT_EQ(save_document_dispatch(d, "x.tif", layered, {}).error().to_string(),
              "unsupported: the layered TIFF writer is not built yet");
    EXPECT_EQ(save_document_dispatch(d, "x.tif", {}, {}).error().kind, IoErrorKind::Codec);
    int polls = 0;
    OpenProgress late{[&] { return ++polls == 2; }, nullptr};
    EXPECT_EQ(save_document_dispatch(d, "x.png", {}, late).error().to_string(), "cancelled");
}

TEST(DocumentNamedForPath, Table) {
    const doc::Doc d = open_document_dispatch("a.png", png_bytes(), {}, {})->doc;
    EXPECT_EQ(document_named_for_path(d, "untitled").name, "a.png");
    EXPECT_EQ(document_named_for_path(d, "out/untitled").name, "untitled");
    EXPECT_EQ(document_named_for_path(d, "out/poster.velm").name, "poster.velm");
    EXPECT_EQ(document_named_for_path(d, "out/").name, "a.png");
}

}  // namespace
}  // namespace velmora::io

namespace velmora::io {
namespace {

TEST(ColorLookupNotes, GridSizesAndOrder) {
    doc::Doc d = doc::Doc::make("d", {4, 4}, ColorMode::Rgb, SampleFormat::U8);
    auto lookup = [](std::string name, std::uint32_t n, std::optional<std::size_t> values) {
        doc::Adjustment::ColorLookup lut;
        lut.size = n;
        if (values) {
            lut.lut = doc::SharedFloats(std::vector<float>(*values));
        }
        return doc::Layer::make(std::move(name), doc::Content{doc::Adjustment(lut)});
    };
    d.layers.push_back(lookup("full", 17, 14739));
    d.layers.push_back(
        doc::Layer::make_group("g", {lookup("short", 17, 14738), lookup("tiny", 1, 3)}));
    EXPECT_EQ(
        color_lookup_notes(d),
        (std::vector<std::string>{
            "layer \"short\": its Color Lookup table has 14738 values, but a 17³ lookup needs "
            "14739; the layer renders without the lookup",
            "layer \"tiny\": its Color Lookup has no usable table for a 1³ lookup; the layer "
            "renders without the lookup"}));
}

TEST(RgbToModeComponents, Modes) {
    float out[5] = {};
    EXPECT_EQ(rgb_to_mode_components(true, ColorMode::Rgb, {0.1f, 0.2f, 0.3f, 0.4f}, out), 4u);
    EXPECT_FLOAT_EQ(out[3], 0.4f);
    EXPECT_EQ(rgb_to_mode_components(true, ColorMode::Grayscale, {1, 1, 1, 0.5f}, out), 2u);
    EXPECT_NEAR(out[0], 1.0f, 1e-6);
    EXPECT_EQ(rgb_to_mode_components(false, ColorMode::Cmyk, {0, 0, 0, 1}, out), 4u);
    EXPECT_GT(out[3], 0.9f);  // through the default coated CMYK transform
    EXPECT_EQ(rgb_to_mode_components(false, ColorMode::Lab, {1, 1, 1, 1}, out), 3u);
    EXPECT_NEAR(out[0], 1.0f, 1e-3);
    EXPECT_NEAR(out[1], 128.0f / 255.0f, 1e-3);
}

}  // namespace
}  // namespace velmora::io

namespace velmora::io {
namespace {

TEST(SmallConversions, StopsResourcesAndArrays) {
    const SvgStop stops[] = {{0.25f, 255, 0, 51, 0.5f}, {1.0f, 0, 0, 0, -1.0f}};
    const auto out = svg_gradient_stops(stops, 3.0f);
    EXPECT_EQ(out[0].position, 0.25f);
    EXPECT_EQ(out[0].color.alpha, 1.0f);
    EXPECT_FLOAT_EQ(out[0].color.c[2], 0.2f);
    EXPECT_EQ(out[1].color.alpha, 0.0f);
    std::vector<doc::PsdResource> res = {{1039, {}}, {1060, {}}};
    EXPECT_TRUE(carry_over_image_resources(res).empty());
    res.push_back({1005, {}});
    EXPECT_EQ(carry_over_image_resources(res).size(), 1u);
    EXPECT_EQ(read_be32_array(std::vector<std::uint8_t>{0, 0, 1, 2, 9}),
              std::vector<std::uint32_t>{258});
    const float table[] = {0.5f, 1.5f, 2.5f};
    const std::size_t idx[] = {2, 0, 7, 1};
    EXPECT_EQ(gather_by_index(table, idx, 1), (std::vector<float>{0.5f, 1.5f}));
    EXPECT_TRUE(gather_by_index(table, idx, 9).empty());
    EXPECT_EQ(identity_indices(3), (std::vector<std::size_t>{0, 1, 2}));
}

}  // namespace
}  // namespace velmora::io
