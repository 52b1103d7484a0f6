// EXIF orientation and resolution, XMP resolution and orientation, Photoshop resolution.
#include <gtest/gtest.h>

#include <string>

#include "core/exif_builder.hpp"
#include "test_support.hpp"
#include "velmora/codecs/metadata.hpp"

namespace velmora::codecs {
namespace {

using test::Bytes;
using test::bytes_of;
using test::Entry;
using test::rationals;
using test::tiff_block;

std::string text(const std::optional<Bytes>& b) {
    return b ? std::string(b->begin(), b->end()) : "<unchanged>";
}

TEST(ExifOrientation, ReadAndReset) {
    const Bytes le = tiff_block(false, {{274, 3, 1, 6}});
    EXPECT_EQ(read_exif_orientation(le), 6);
    auto reset = exif_reset_orientation(le);
    ASSERT_TRUE(reset);
    Bytes expected = le;
    expected[18] = 1;
    expected[19] = 0;
    EXPECT_EQ(*reset, expected);

    Bytes prefixed = bytes_of(std::string_view("Exif\0\0", 6));
    prefixed.insert(prefixed.end(), le.begin(), le.end());
    auto reset_prefixed = exif_reset_orientation(prefixed);
    ASSERT_TRUE(reset_prefixed);
    EXPECT_EQ((*reset_prefixed)[24], 1);

    const Bytes be = tiff_block(true, {{274, 3, 1, 6}});
    auto reset_be = exif_reset_orientation(be);
    ASSERT_TRUE(reset_be);
    EXPECT_EQ((*reset_be)[18], 0);
    EXPECT_EQ((*reset_be)[19], 1);

    for (const auto& odd :
         {tiff_block(false, {{274, 3, 2, 6}}), tiff_block(false, {{274, 5, 1, 6}})}) {
        EXPECT_EQ(read_exif_orientation(odd), 1);
        EXPECT_FALSE(exif_reset_orientation(odd));
    }
    const Bytes two = tiff_block(false, {{274, 5, 1, 6}, {274, 3, 1, 8}});
    EXPECT_EQ(read_exif_orientation(two), 1);
    auto two_reset = exif_reset_orientation(two);
    ASSERT_TRUE(two_reset);
    EXPECT_EQ(read_exif_orientation(tiff_block(false, {{274, 3, 1, 8}})), 8);

    Bytes cut = le;
    cut.pop_back();  // IFD0's next-IFD field runs one byte past the end
    EXPECT_EQ(read_exif_orientation(cut), 1);
    EXPECT_FALSE(exif_reset_orientation(cut));
}

TEST(ExifOrientation, BigTiff) {
    Bytes b = {'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0};
    b.insert(b.end(), {1, 0, 0, 0, 0, 0, 0, 0});  // count 1
    b.insert(b.end(), {0x12, 0x01, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0});
    b.insert(b.end(), 8, 0);  // next IFD
    EXPECT_EQ(read_exif_orientation(b), 3);
    auto reset = exif_reset_orientation(b);
    ASSERT_TRUE(reset);
    EXPECT_EQ((*reset)[24 + 12], 1);
}

TEST(XmpOrientation, ResetForms) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {R"(<x tiff:Orientation="6"/>)", R"(<x tiff:Orientation="1"/>)"},
        {"<x tiff:Orientation = '12'/>", "<x tiff:Orientation = '1'/>"},
        {"<tiff:Orientation>3</tiff:Orientation>", "<tiff:Orientation>1</tiff:Orientation>"},
        {R"(<x tiff:Orientation="1"/>)", "<unchanged>"},
        {R"(<x tiff:Orientation=" 6"/>)", "<unchanged>"},
        {"<x/>", "<unchanged>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(xmp_reset_orientation(bytes_of(c.in))), c.out) << c.in;
    }
}

TEST(XmpResolution, ReadAndRewrite) {
    const Bytes attr = bytes_of(
        R"(<rdf:Description tiff:XResolution="72/1" tiff:YResolution="72/1" tiff:ResolutionUnit="2"/>)");
    EXPECT_EQ(*read_xmp_resolution(attr), (Resolution{72, 72}));
    EXPECT_EQ(
        text(xmp_with_resolution(attr, 300, 300)),
        R"(<rdf:Description tiff:XResolution="300/1" tiff:YResolution="300/1" tiff:ResolutionUnit="2"/>)");
    EXPECT_FALSE(xmp_with_resolution(attr, 72.0005, 72.0005));
    EXPECT_FALSE(xmp_with_resolution(attr, 1000000.5, 300));
    EXPECT_EQ(
        text(xmp_with_resolution(attr, 72.5, 72.5)),
        R"(<rdf:Description tiff:XResolution="72500/1000" tiff:YResolution="72500/1000" tiff:ResolutionUnit="2"/>)");

    const Bytes only_x = bytes_of(R"(<d tiff:XResolution="72/1"/>)");
    EXPECT_FALSE(read_xmp_resolution(only_x));
    EXPECT_EQ(text(xmp_with_resolution(only_x, 300, 300)), R"(<d tiff:XResolution="300/1"/>)");

    const Bytes element = bytes_of(
        "<tiff:XResolution>150</tiff:XResolution><tiff:YResolution>150</tiff:YResolution>");
    EXPECT_EQ(read_xmp_resolution(element)->x_dpi, 150.0f);
    EXPECT_EQ(
        text(xmp_with_resolution(element, 300, 150)),
        "<tiff:XResolution>300/1</tiff:XResolution><tiff:YResolution>150/1</tiff:YResolution>");

    const Bytes cm = bytes_of(
        R"(<d tiff:ResolutionUnit="3" tiff:XResolution=" 100 / 1 " tiff:YResolution="100/1"/>)");
    EXPECT_FLOAT_EQ(read_xmp_resolution(cm)->x_dpi, 254.0f);
    EXPECT_FALSE(read_xmp_resolution(
        bytes_of(R"(<d tiff:ResolutionUnit="1" tiff:XResolution="1" tiff:YResolution="1"/>)")));
    EXPECT_FALSE(
        read_xmp_resolution(bytes_of(R"(<d tiff:XResolution="5/0" tiff:YResolution="1"/>)")));
}

TEST(ExifResolution, UpdateInPlaceAndRemove) {
    // IFD0: 282 with a zero denominator, 283 = 72/1, at 38 and 46.
    const Bytes block =
        tiff_block(false, {{282, 5, 1, 38}, {283, 5, 1, 46}}, 0, rationals(false, {72, 0, 72, 1}));
    EXPECT_FALSE(read_exif_resolution(block));
    auto out = exif_with_resolution(block, 300, 300, false);
    ASSERT_TRUE(out);
    EXPECT_EQ((*out)[8], 1);  // one entry left
    EXPECT_EQ((*out)[10], 283 & 0xFF);
    EXPECT_EQ((*out)[46], 44);  // 300 = 0x12C at the 283 value
    EXPECT_EQ((*out)[47], 1);
}

TEST(ExifResolution, CreateFromNothing) {
    auto made = exif_with_resolution({}, 300, 300, true);
    ASSERT_TRUE(made);
    ASSERT_EQ(made->size(), 76u);
    EXPECT_EQ((*made)[4], 16);
    EXPECT_EQ((*made)[16], 3);
    EXPECT_EQ(*read_exif_resolution(*made), (Resolution{300, 300}));
    EXPECT_FALSE(exif_with_resolution({}, 300, 300, false));

    const Bytes no_res = tiff_block(false, {{274, 3, 1, 1}});
    EXPECT_FALSE(exif_with_resolution(no_res, 300, 300, false));
    auto rebuilt = exif_with_resolution(no_res, 300, 200, true);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(*read_exif_resolution(*rebuilt), (Resolution{300, 200}));
    EXPECT_EQ(read_exif_orientation(*rebuilt), 1);
}

TEST(ExifResolution, ExportCutsThumbnailAndResetsOrientation) {
    const Bytes block = tiff_block(true, {{274, 3, 1, 6}}, 26, Bytes(6, 0));
    auto out = prepare_export_exif(block, std::nullopt, false);
    ASSERT_TRUE(out);
    EXPECT_EQ(read_exif_orientation(*out), 1);
    EXPECT_EQ((*out)[22], 0);
    EXPECT_EQ((*out)[25], 0);
}

TEST(PhotoshopResolution, Resource1005) {
    Bytes r = bytes_of("8BIM");
    r.insert(r.end(), {0x03, 0xED, 0, 0, 0,    0,    0, 16, 0x01, 0x2C, 0, 0,
                       0,    1,    0, 1, 0x01, 0x2C, 0, 0,  0,    1,    0, 1});
    EXPECT_EQ(*read_photoshop_resolution(r), (Resolution{300, 300}));
    Bytes small = r;
    small[11] = 12;
    EXPECT_FALSE(read_photoshop_resolution(small));
}

}  // namespace
}  // namespace velmora::codecs
