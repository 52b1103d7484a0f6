// Preview PNG encoding: pngcheck accepts what we write; size errors and their order.
#include "velmora/format/preview.hpp"

#include "test_util.hpp"

#include <gtest/gtest.h>

namespace velmora::format {
namespace {

PreviewImage image(std::uint32_t w, std::uint32_t h) {
    PreviewImage img;
    img.width = w;
    img.height = h;
    img.pixels.resize(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < img.pixels.size(); ++i)
        img.pixels[i] = static_cast<std::uint8_t>(i);
    return img;
}

TEST(Preview, PngcheckAcceptsBothPreviews) {
    testing::ScratchDir dir("preview");
    PreviewOptions opts{image(1, 1), image(40, 30)};
    auto files = encode_bundle_previews(opts);
    ASSERT_TRUE(files) << files.error().message();
    ASSERT_EQ(files->size(), 2u);
    EXPECT_EQ((*files)[0].name, "thumb.png");
    EXPECT_EQ((*files)[1].name, "composite/preview.png");
    for (const auto& f : *files) {
        const auto path = dir / "p.png";
        testing::write_file(path, f.png);
        auto r = testing::run_command("pngcheck " + path.string());
        EXPECT_EQ(r.status, 0) << r.output;
    }
}

TEST(Preview, ListsAndErrors) {
    EXPECT_TRUE(encode_bundle_previews({})->empty());
    auto only = encode_bundle_previews({std::nullopt, image(2, 2)});
    ASSERT_EQ(only->size(), 1u);
    EXPECT_EQ((*only)[0].name, "composite/preview.png");

    auto short_img = image(2, 2);
    short_img.pixels.pop_back();
    auto r = encode_bundle_previews({short_img, image(2, 2)});
    ASSERT_FALSE(r);
    EXPECT_EQ(
        r.error().message(),
        "unsupported .velm feature: preview: buffer has 15 bytes, expected 16 for 2x2 RGBA U8");
    auto bad_composite = image(3, 1);
    bad_composite.pixels.clear();
    r = encode_bundle_previews({image(1, 1), bad_composite});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find("expected 12 for 3x1"), std::string::npos);
}

}  // namespace
}  // namespace velmora::format
