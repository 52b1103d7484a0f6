#include <gtest/gtest.h>

#include <cmath>

#include "vector_json/text_descriptor.hpp"

using namespace velmora;
using namespace velmora::engine;

TEST(TextDescriptor, GlyphBoxUnionAndVerticalTurn) {
    // Two glyphs whose union is (top 10, left 20, bottom 40, right 120).
    const PositionedGlyph glyphs[] = {{25, 5, 30, 12, 40}, {100, 10, 20, 10, 35}};
    EXPECT_EQ(text_glyph_box(glyphs, false), (TextBox{10, 20, 40, 120}));
    EXPECT_EQ(text_glyph_box(glyphs, true), (TextBox{-120, 10, -20, 40}));
    EXPECT_FALSE(text_glyph_box({}, false));
    // NaN values are passed over, also in the first glyph.
    const PositionedGlyph with_nan[] = {{NAN, 0, 0, NAN, 50}, {10, 2, 3, 5, NAN}};
    EXPECT_EQ(text_glyph_box(with_nan, false), (TextBox{5, 8, 50, 13}));
}

TEST(TextDescriptor, RefreshRebuildsOrDropsTheStoredDescriptor) {
    doc::TextData created;
    refresh_text_descriptor(72, created);
    EXPECT_FALSE(created.psd_raw);  // made in the editor: left untouched

    std::optional<TextBox> seen_box = TextBox{};
    float seen_res = 0;
    TextRefreshServices services;
    services.layout = [](const doc::TextData& t, float) {
        std::vector<PositionedGlyph> g;
        if (!t.text.empty()) {
            g.push_back({25, 5, 95, 10, 40});
        }
        return g;
    };
    services.build_descriptor = [&](const doc::TextData&, float res, std::optional<TextBox> box) {
        seen_box = box;
        seen_res = res;
        return doc::SharedBytes(std::vector<std::uint8_t>{1, 2, 3});
    };
    doc::TextData empty;
    empty.psd_raw = doc::SharedBytes(std::vector<std::uint8_t>{9});
    refresh_text_descriptor(300, empty, &services);
    EXPECT_FALSE(seen_box);  // empty text: a descriptor without a box
    EXPECT_EQ(seen_res, 300.0f);
    EXPECT_EQ(empty.psd_raw->size(), 3u);

    doc::TextData vertical;
    vertical.text = "A";
    vertical.orientation = doc::TextOrientation::Vertical;
    vertical.psd_raw = doc::SharedBytes(std::vector<std::uint8_t>{9});
    refresh_text_descriptor(72, vertical, &services);
    EXPECT_EQ(seen_box, (TextBox{-120, 10, -20, 40}));

    // This build has no text layout: the stale descriptor is dropped, never written back.
    ASSERT_EQ(text_refresh_services(), nullptr);
    refresh_text_descriptor(72, vertical);
    EXPECT_FALSE(vertical.psd_raw);
}
