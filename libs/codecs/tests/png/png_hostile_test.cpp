// Hostile PNG input: truncated, corrupt and oversized files give a clear error, never a crash,
// and huge claims are refused before pixel memory is reserved.
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "velmora/codecs/codec.hpp"

namespace velmora::codecs {
namespace {

using test::Bytes;

Bytes valid_png() {
    return *encode_image(test::make_image(40, 30, CodecLayout::Rgba, CodecSampleType::U16, 9),
                         CodecFormat::Png, {});
}

TEST(PngHostile, OversizedHeadersAreRefusedBeforeAllocation) {
    struct Case {
        const char* name;
        std::uint32_t w, h;
        int depth, ctype;
        DecodeLimits limits;
        std::string message;  // empty: the plausibility bound with `need`
        std::uint64_t need = 0;
    };
    DecodeLimits generous;
    generous.max_pixels = ~0ull;
    generous.max_alloc = ~0ull;
    const std::vector<Case> cases = {
        {"262144 x 4097", 262144, 4097, 8, 0, DecodeLimits{},
         "limit exceeded: 1074003968 pixels exceed max 1073741824"},
        // Exactly at the 8 GiB limit for 16-bit RGBA: the file length refuses it.
        {"32768 square 16-bit RGBA", 32768, 32768, 16, 6, DecodeLimits{}, "", 8589934592},
        {"too wide", 262145, 1, 8, 0, DecodeLimits{},
         "limit exceeded: dimensions 262145x1 exceed max 262144x262144"},
        {"100000 square in a small file", 100000, 100000, 16, 6, generous, "", 80000000000},
    };
    for (const auto& c : cases) {
        const Bytes file = test::make_png(test::ihdr(c.w, c.h, c.depth, c.ctype), Bytes(100, 0));
        auto r = decode_image(CodecFormat::Png, file, c.limits);
        ASSERT_FALSE(r) << c.name;
        if (!c.message.empty()) {
            EXPECT_EQ(r.error().to_string(), c.message) << c.name;
        } else {
            EXPECT_EQ(r.error().to_string(), "limit exceeded: a " + std::to_string(file.size()) +
                                                 " byte file cannot hold " +
                                                 std::to_string(c.need) + " bytes of image data")
                << c.name;
        }
    }
}

TEST(PngHostile, TruncatedFilesFailCleanly) {
    const Bytes file = valid_png();
    for (std::size_t cut :
         {0ul, 7ul, 8ul, 20ul, 33ul, 40ul, file.size() / 2, file.size() - 13, file.size() - 1}) {
        const Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
        auto r = decode_image_detected(part, DecodeLimits{});
        if (cut >= file.size() - 12) {
            continue;  // only IEND is missing: the pixels are whole
        }
        ASSERT_FALSE(r) << cut;
        EXPECT_FALSE(r.error().to_string().empty());
    }
}

TEST(PngHostile, CorruptBytesNeverCrash) {
    const Bytes file = valid_png();
    for (std::size_t at = 8; at < file.size(); at += 37) {
        Bytes bad = file;
        bad[at] ^= 0x5A;
        auto r = decode_image(CodecFormat::Png, bad, DecodeLimits{});
        if (r) {
            EXPECT_EQ(r->width * r->height, 40u * 30u);
        }
    }
    Bytes bad_ihdr = file;
    bad_ihdr[24] = 7;  // bit depth 7
    auto r = decode_image(CodecFormat::Png, bad_ihdr, DecodeLimits{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, CodecErrorKind::Malformed);
}

}  // namespace
}  // namespace velmora::codecs
