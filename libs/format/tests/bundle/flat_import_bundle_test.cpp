// Pictures opened by the flat import, saved as bundles: a JPEG keeps its estimated quality and a
// palette PNG its colour table through save and open, and the second save is byte-identical.
#include "velmora/format/bundle.hpp"

#include "test_util.hpp"

#include "velmora/doc/doc.hpp"
#include "velmora/io/flat.hpp"

#include <gtest/gtest.h>

namespace velmora::format {
namespace {

using testing::run_command;
using testing::ScratchDir;

doc::Doc imported(const std::filesystem::path& file) {
    const auto bytes = testing::read_file(file);
    auto r = io::import_flat_image(file.filename().string(), bytes);
    EXPECT_TRUE(r) << file;
    return r ? std::move(r->first) : doc::Doc{};
}

TEST(FlatImportBundle, ImportedMembersSurviveSaveAndOpen) {
    ScratchDir dir("flat-import");
    const auto jpg = dir / "photo.jpg";
    const auto png = dir / "palette.png";
    auto made =
        run_command("convert-im6.q16 -size 24x16 gradient:red-blue -quality 83 " + jpg.string());
    ASSERT_EQ(made.status, 0) << made.output;
    made = run_command("convert-im6.q16 -size 24x16 gradient:white-green -colors 6 PNG8:" +
                       png.string());
    ASSERT_EQ(made.status, 0) << made.output;

    const doc::Doc photo = imported(jpg);
    ASSERT_TRUE(photo.file_encoding.jpeg_quality.has_value());
    const doc::Doc icon = imported(png);
    ASSERT_EQ(icon.mode, ColorMode::Indexed);
    ASSERT_TRUE(icon.color_table.has_value());

    for (const doc::Doc* d : {&photo, &icon}) {
        auto first = encode_bundle_zip(*d, {});
        ASSERT_TRUE(first) << d->name << ": " << first.error().message();
        auto opened = load_bundle_from_bytes(*first);
        ASSERT_TRUE(opened) << d->name << ": " << opened.error().message();
        EXPECT_EQ(opened->mode, d->mode);
        EXPECT_EQ(opened->file_encoding, d->file_encoding) << d->name;
        EXPECT_EQ(opened->color_table, d->color_table) << d->name;
        EXPECT_EQ(opened->metadata, d->metadata) << d->name;
        EXPECT_TRUE(*opened->layers[0].content.raster() == *d->layers[0].content.raster());
        auto second = encode_bundle_zip(*opened, {});
        ASSERT_TRUE(second);
        EXPECT_EQ(*first, *second) << d->name;
    }
}

}  // namespace
}  // namespace velmora::format
