// Hex text, BLAKE3 content names (checked against b3sum) and the bounded Zstandard decoder.
#include "content/zstd_codec.hpp"
#include "velmora/format/content_hash.hpp"
#include "velmora/format/hex.hpp"

#include "test_util.hpp"

#include <gtest/gtest.h>

namespace velmora::format {
namespace {

using testing::run_command;
using testing::ScratchDir;

TEST(Hex, EncodeDecodeAndKeys) {
    const std::vector<std::uint8_t> b{0x00, 0xAB, 0xFF};
    EXPECT_EQ(hex_encode(b), "00abff");
    EXPECT_EQ(*hex_decode("00ABff"), b);
    for (const char* bad : {"0", "0g", "+1", "\xc3\xa9"}) {
        auto r = hex_decode(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().message(), std::string("corrupt .velm bundle: bad hex `") + bad + "`");
    }
    EXPECT_EQ(*hex_key4("6c667832"), (std::array<std::uint8_t, 4>{0x6c, 0x66, 0x78, 0x32}));
    EXPECT_EQ(hex_key4("").error().message(), "corrupt .velm bundle: bad 4-byte key ``");
    EXPECT_EQ(hex_key4("0011223344").error().message(),
              "corrupt .velm bundle: bad 4-byte key `0011223344`");
}

TEST(ContentHash, MatchesB3sum) {
    ScratchDir dir("hash");
    std::vector<std::uint8_t> big(300000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    const std::vector<std::vector<std::uint8_t>> inputs = {{}, {'a', 'b', 'c'}, big};
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const auto path = dir / ("in" + std::to_string(i));
        testing::write_file(path, inputs[i]);
        auto r = run_command("b3sum --no-names " + path.string());
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string name = content_hash_hex(inputs[i]);
        EXPECT_EQ(name + "\n", r.output);
        EXPECT_TRUE(is_content_name(name));
    }
    EXPECT_FALSE(is_content_name(std::string(63, 'a')));
    EXPECT_FALSE(is_content_name(std::string(65, 'a')));
    EXPECT_FALSE(is_content_name(std::string(63, 'a') + "A"));
}

TEST(Zstd, RoundTripAndPeerTool) {
    ScratchDir dir("zstd");
    std::vector<std::uint8_t> data(65536 * 4);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>((i / 97) & 0xF0);
    const auto z = zstd_compress_entry(data);
    ASSERT_FALSE(z.empty());
    EXPECT_LT(z.size(), data.size() / 4);
    testing::write_file(dir / "t.zst", z);
    auto t = run_command("zstd -t -q " + (dir / "t.zst").string());
    EXPECT_EQ(t.status, 0) << t.output;

    std::vector<std::uint8_t> out(data.size());
    ASSERT_TRUE(zstd_decode_exact(z, out, "tiles/x.zst"));
    EXPECT_EQ(out, data);
    auto blob = zstd_decode_limited(z, data.size(), false, 0, "blobs/x.zst");
    ASSERT_TRUE(blob);
    EXPECT_EQ(*blob, data);
}

TEST(Zstd, LimitsAndDamage) {
    std::vector<std::uint8_t> data(1000, 7);
    const auto z = zstd_compress_entry(data);
    std::vector<std::uint8_t> shorter(999), longer(1001);
    EXPECT_EQ(zstd_decode_exact(z, shorter, "e").error().message(),
              "corrupt .velm bundle: e: expected 999 bytes, got 1000");
    EXPECT_EQ(zstd_decode_exact(z, longer, "e").error().message(),
              "corrupt .velm bundle: e: expected 1001 bytes, got 1000");
    EXPECT_TRUE(zstd_decode_limited(z, 1000, false, 0, "b"));
    EXPECT_EQ(zstd_decode_limited(z, 999, false, 0, "b").error().message(),
              "limit exceeded: b exceeds 999 bytes");

    auto truncated = z;
    truncated.resize(z.size() - 6);
    auto r = zstd_decode_limited(truncated, 5000, false, 0, "b");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message().rfind("corrupt .velm bundle: b: zstd: ", 0), 0u)
        << r.error().message();
    const std::vector<std::uint8_t> garbage{1, 2, 3, 4, 5, 6, 7, 8};
    r = zstd_decode_limited(garbage, 5000, false, 0, "b");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message().rfind("corrupt .velm bundle: b: zstd: ", 0), 0u);
    EXPECT_FALSE(zstd_decode_limited({}, 5000, false, 0, "b"));
}

TEST(Zstd, BombStopsOneBytePastTheLimit) {
    // 64 MiB of zeros compresses to a few KiB; decoding with a small limit stops early.
    std::vector<std::uint8_t> zeros(64u << 20, 0);
    const auto z = zstd_compress_entry(zeros);
    ASSERT_LT(z.size(), 1u << 16);
    auto r = zstd_decode_limited(z, 4096, false, 0, "blobs/b.zst");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "limit exceeded: blobs/b.zst exceeds 4096 bytes");
    std::vector<std::uint8_t> tile(65536 * 4);
    EXPECT_EQ(zstd_decode_exact(z, tile, "t").error().message(),
              "corrupt .velm bundle: t: expected 262144 bytes, got 262145");
}

}  // namespace
}  // namespace velmora::format
