// Documents as flat imports leave them (an indexed palette, remembered export settings, a quick
// mask) and duotone documents through the archive: save, open and save again byte for byte.
#include "velmora/format/bundle.hpp"

#include "velmora/doc/doc.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora::format {
namespace {

raster::Surface gray_surface(std::int32_t w, std::int32_t h) {
    raster::Surface s = raster::Surface::new_transparent(
        PixelFormat{ColorMode::Grayscale, SampleFormat::U8, false});
    std::vector<float> px(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<float>(i % 7) / 6.0f;
    s.write_region(Rect{0, 0, w, h}, px);
    return s;
}

doc::Layer picture(ColorMode mode, std::int32_t w, std::int32_t h) {
    raster::Surface s =
        raster::Surface::new_transparent(PixelFormat{mode, SampleFormat::U8, false});
    const int n = PixelFormat{mode, SampleFormat::U8, false}.samples_per_pixel();
    std::vector<float> px(static_cast<std::size_t>(w) * h * n);
    for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<float>(i % 5) / 4.0f;
    s.write_region(Rect{0, 0, w, h}, px);
    doc::Layer l = doc::Layer::make("Background", doc::Content{std::move(s)});
    l.locks.transparency = true;
    l.locks.position = true;
    return l;
}

// The fields a JPEG import fills: one locked background layer, the estimated quality.
doc::Doc jpeg_import() {
    doc::Doc d = doc::Doc::make("photo.jpg", {40, 30}, ColorMode::Rgb, SampleFormat::U8);
    d.layers.push_back(picture(ColorMode::Rgb, 40, 30));
    d.file_encoding.jpeg_quality = 87;
    d.resolution_dpi = 300.0f;
    d.metadata.exif = doc::SharedBytes({'E', 'x', 'i', 'f', 0, 0});
    return d;
}

// The fields a palette PNG import fills: the Indexed mode with its table and the stereo mode.
doc::Doc palette_png_import() {
    doc::Doc d = doc::Doc::make("icon.png", {16, 16}, ColorMode::Indexed, SampleFormat::U8);
    d.layers.push_back(picture(ColorMode::Rgb, 16, 16));
    doc::ColorTable t;
    for (int i = 0; i < 256; ++i) {
        t.colors.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                            static_cast<std::uint8_t>(i / 2)});
    }
    t.transparent = 255;
    d.color_table = t;
    d.file_encoding.png_stereo = 1;
    d.metadata.text.emplace_back("Comment", "made in a test");
    return d;
}

// Every member of this kind set at once, with a quick mask of pixels.
doc::Doc all_members() {
    doc::Doc d = doc::Doc::make("duotone", {20, 10}, ColorMode::Duotone, SampleFormat::U8);
    d.layers.push_back(picture(ColorMode::Grayscale, 20, 10));
    doc::Duotone tone;
    tone.inks.push_back({"Black", {0.0f, 0.0f, 0.0f}, {{0.0f, 0.0f}, {1.0f, 1.0f}}});
    tone.inks.push_back({"Warm Red", {0.96f, 0.25f, 0.1f}, {{0.0f, 0.0f}, {0.3f, 0.55f}}});
    tone.psd_raw = doc::SharedBytes({0, 1, 2, 254, 255});
    d.duotone = tone;
    d.color_table = doc::ColorTable{{{0, 0, 0}, {255, 255, 255}}, std::nullopt};
    d.file_encoding = {0, false, 100, 0};
    doc::Channel qm;
    qm.name = "Quick Mask";
    qm.surface = gray_surface(20, 10);
    qm.opacity = 0.75f;
    d.quick_mask = std::move(qm);
    d.quick_mask_unselected = true;
    return d;
}

TEST(BundleDocMembers, SaveOpenSaveIsByteIdentical) {
    const struct {
        const char* name;
        doc::Doc doc;
    } cases[] = {
        {"jpeg import", jpeg_import()},
        {"palette png import", palette_png_import()},
        {"every member", all_members()},
    };
    for (const auto& c : cases) {
        auto first = encode_bundle_zip(c.doc, {});
        ASSERT_TRUE(first) << c.name << ": " << first.error().message();
        auto opened = load_bundle_from_bytes(*first);
        ASSERT_TRUE(opened) << c.name << ": " << opened.error().message();
        auto second = encode_bundle_zip(*opened, {});
        ASSERT_TRUE(second) << c.name;
        EXPECT_EQ(*first, *second) << c.name;

        EXPECT_EQ(opened->mode, c.doc.mode) << c.name;
        EXPECT_EQ(opened->file_encoding, c.doc.file_encoding) << c.name;
        EXPECT_EQ(opened->color_table, c.doc.color_table) << c.name;
        EXPECT_EQ(opened->duotone, c.doc.duotone) << c.name;
        EXPECT_EQ(opened->quick_mask_unselected, c.doc.quick_mask_unselected) << c.name;
        ASSERT_EQ(opened->quick_mask.has_value(), c.doc.quick_mask.has_value()) << c.name;
        if (c.doc.quick_mask) {
            EXPECT_EQ(opened->quick_mask->name, c.doc.quick_mask->name);
            EXPECT_EQ(opened->quick_mask->opacity, c.doc.quick_mask->opacity);
            EXPECT_TRUE(opened->quick_mask->surface == c.doc.quick_mask->surface);
        }
        EXPECT_EQ(opened->metadata, c.doc.metadata) << c.name;
    }
}

TEST(BundleDocMembers, NonFiniteInkRefusesTheSave) {
    doc::Doc d = all_members();
    d.duotone->inks[1].curve[1].first = INFINITY;
    auto r = encode_bundle_zip(d, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().detail, "document.duotone.inks[1].curve[1].input");
}

}  // namespace
}  // namespace velmora::format
