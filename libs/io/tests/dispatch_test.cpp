// The open and save dispatchers: recognition order, refusals and cancellation.
#include <gtest/gtest.h>

#include "io_support.hpp"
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
