// The one-pass PNG road against the libpng road: every plain layout, depth, filter type and
// odd size decodes to the same pixels, and damaged image data gives the same image or the same
// error as before.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <functional>

#include "png/png_format.hpp"
#include "test_support.hpp"
#include "velmora/codecs/codec.hpp"

namespace velmora::codecs {
namespace {

using test::Bytes;

/// What a decode gave, in a form two roads can be compared by.
std::string outcome(const CodecResult<CodecImage>& r) {
    if (!r) {
        return "error: " + r.error().to_string();
    }
    return std::to_string(r->width) + "x" + std::to_string(r->height) + " " +
           std::string(layout_name(r->layout)) + " " +
           std::string(sample_type_name(r->sample_type)) + " " +
           std::to_string(r->metadata.text.size()) + " texts";
}

void expect_same_roads(const Bytes& file, const std::string& name) {
    const auto fast = png::decode_png_with(file, DecodeLimits{}, true);
    const auto slow = png::decode_png_with(file, DecodeLimits{}, false);
    EXPECT_EQ(outcome(fast), outcome(slow)) << name;
    if (fast && slow) {
        EXPECT_TRUE(fast->data == slow->data) << name;
    }
}

int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

/// Raw big-endian rows filtered with filter type (y + shift) % 5 on row y.
Bytes filter_rows(const Bytes& raw, std::size_t row_bytes, std::size_t bpp, int shift) {
    Bytes out;
    const std::size_t h = raw.size() / row_bytes;
    for (std::size_t y = 0; y < h; ++y) {
        const int type = static_cast<int>((y + shift) % 5);
        out.push_back(static_cast<std::uint8_t>(type));
        for (std::size_t i = 0; i < row_bytes; ++i) {
            const int x = raw[y * row_bytes + i];
            const int a = i >= bpp ? raw[y * row_bytes + i - bpp] : 0;
            const int b = y > 0 ? raw[(y - 1) * row_bytes + i] : 0;
            const int c = y > 0 && i >= bpp ? raw[(y - 1) * row_bytes + i - bpp] : 0;
            const int pred[5] = {0, a, b, (a + b) / 2, paeth(a, b, c)};
            out.push_back(static_cast<std::uint8_t>(x - pred[type]));
        }
    }
    return out;
}

/// A plain PNG of pseudo-random samples whose IDAT stream is cut into `pieces` chunks.
Bytes plain_png(std::uint32_t w, std::uint32_t h, int depth, int ctype, int shift, int pieces = 1) {
    static constexpr int kChannels[7] = {1, 0, 3, 0, 2, 0, 4};
    const std::size_t bpp = std::size_t(kChannels[ctype]) * (depth / 8);
    Bytes raw(std::size_t{w} * h * bpp);
    std::uint32_t r = 12345u + w * 7 + h;
    for (auto& v : raw) {
        r = r * 1103515245u + 12345u;
        v = static_cast<std::uint8_t>(r >> 24);
    }
    const Bytes stream = test::zlib(filter_rows(raw, std::size_t{w} * bpp, bpp, shift));
    Bytes out(png::kSignature, png::kSignature + 8);
    test::png_chunk(out, "IHDR", test::ihdr(w, h, depth, ctype));
    const std::size_t step = stream.size() / pieces + 1;
    for (std::size_t at = 0; at < stream.size(); at += step) {
        const auto from = stream.begin() + static_cast<std::ptrdiff_t>(at);
        const auto n = static_cast<std::ptrdiff_t>(std::min(step, stream.size() - at));
        test::png_chunk(out, "IDAT", Bytes(from, from + n));
    }
    test::png_chunk(out, "IEND", {});
    return out;
}

TEST(PngFastRoad, SamePixelsForEveryPlainKind) {
    for (int ctype : {0, 4, 2, 6}) {
        for (int depth : {8, 16}) {
            for (auto [w, h] : {std::pair{1u, 1u}, {1u, 6u}, {7u, 1u}, {13u, 11u}, {64u, 5u}}) {
                for (int shift = 0; shift < 5; ++shift) {
                    const std::string name = "type " + std::to_string(ctype) + " depth " +
                                             std::to_string(depth) + " " + std::to_string(w) + "x" +
                                             std::to_string(h) + " shift " + std::to_string(shift);
                    expect_same_roads(plain_png(w, h, depth, ctype, shift, 1 + shift % 3), name);
                }
            }
        }
    }
}

TEST(PngFastRoad, OwnFilesAndZeroLengthIdat) {
    for (auto layout :
         {CodecLayout::Gray, CodecLayout::GrayA, CodecLayout::Rgb, CodecLayout::Rgba}) {
        for (auto type : {CodecSampleType::U8, CodecSampleType::U16}) {
            const auto img = test::make_image(37, 23, layout, type, 5);
            const Bytes file = *encode_image(img, CodecFormat::Png, {});
            const auto back = png::decode_png_with(file, DecodeLimits{}, true);
            ASSERT_TRUE(back);
            EXPECT_TRUE(back->data == img.data);
            expect_same_roads(file, std::string(layout_name(layout)));
        }
    }
    // An empty IDAT chunk inside the run changes nothing.
    Bytes file = plain_png(9, 4, 8, 2, 1, 2);
    Bytes empty;
    test::png_chunk(empty, "IDAT", {});
    file.insert(file.end() - 12, empty.begin(), empty.end());
    expect_same_roads(file, "empty IDAT");
    EXPECT_TRUE(png::decode_png_with(file, DecodeLimits{}, true));
}

std::uint32_t be32_at(const Bytes& f, std::size_t at) {
    return (std::uint32_t{f[at]} << 24) | (f[at + 1] << 16) | (f[at + 2] << 8) | f[at + 3];
}

/// Rewrites the CRC of the chunk at `at` after its body was changed.
void fix_crc(Bytes& file, std::size_t at) {
    const std::uint32_t len = be32_at(file, at);
    const auto crc = static_cast<std::uint32_t>(crc32(0, &file[at + 4], len + 4));
    for (int i = 0; i < 4; ++i) {
        file[at + 8 + len + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    }
}

TEST(PngFastRoad, DamagedDataGivesTheSameResult) {
    const Bytes good = plain_png(21, 9, 8, 6, 2, 3);
    const std::size_t idat = 33;  // the first IDAT chunk follows the 33 bytes of header
    auto last_idat = [&](const Bytes& f) {
        std::size_t at = idat;
        while (at + 12 + be32_at(f, at) < f.size() - 12) {
            at += 12 + be32_at(f, at);
        }
        return at;
    };
    const std::vector<std::pair<const char*, std::function<void(Bytes&)>>> cases = {
        {"IDAT CRC", [&](Bytes& f) { f[idat + 10] ^= 1; }},
        {"deflate byte", [&](Bytes& f) { f[idat + 12] ^= 0x40, fix_crc(f, idat); }},
        {"adler",
         [&](Bytes& f) {
             f[f.size() - 12 - 4 - 1] ^= 1;  // the last byte of the stream
             fix_crc(f, last_idat(f));
         }},
        {"small window",
         [&](Bytes& f) { f[idat + 8] = 0x68, f[idat + 9] = 0x81, fix_crc(f, idat); }},
        {"no IEND", [&](Bytes& f) { f.resize(f.size() - 12); }},
        {"IEND CRC", [&](Bytes& f) { f.back() ^= 1; }},
        {"half the file", [&](Bytes& f) { f.resize(f.size() / 2); }},
        {"text after IDAT",
         [&](Bytes& f) {
             Bytes t;
             test::png_chunk(t, "tEXt", test::bytes_of(std::string_view("Comment\0late", 12)));
             f.insert(f.end() - 12, t.begin(), t.end());
         }},
    };
    for (const auto& [name, damage] : cases) {
        Bytes f = good;
        damage(f);
        expect_same_roads(f, name);
    }
    // An unknown filter type on the last row.
    Bytes raw(2 * 3, 0);
    raw[3] = 5;
    const Bytes bad_filter = test::make_png(test::ihdr(2, 2, 8, 0), raw);
    expect_same_roads(bad_filter, "filter type 5");
    EXPECT_FALSE(png::decode_png_with(bad_filter, DecodeLimits{}, true));
    // Too little and too much image data.
    expect_same_roads(test::make_png(test::ihdr(2, 2, 8, 0), Bytes(5, 0)), "short");
    expect_same_roads(test::make_png(test::ihdr(2, 2, 8, 0), Bytes(7, 0)), "long");
}

}  // namespace
}  // namespace velmora::codecs
