// The ZIP subset: round trips, peer-tool acceptance, writer limits, and a table of damaged
// archives each refused with its own message.
#include "velmora/format/zip.hpp"

#include "test_util.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace velmora::format {
namespace {

using testing::run_command;
using testing::ScratchDir;

std::vector<std::uint8_t> bytes_of(std::string_view s) {
    return {s.begin(), s.end()};
}

std::vector<std::uint8_t> two_entry_archive() {
    ZipWriter w;
    EXPECT_TRUE(zip_write_entry(w, "manifest.json", bytes_of("{}")));
    EXPECT_TRUE(zip_write_entry(w, "tiles/ab.zst", bytes_of("hello tile")));
    return *zip_write_directory(std::move(w));
}

void put32(std::vector<std::uint8_t>& d, std::size_t off, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        d[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(std::vector<std::uint8_t>& d, std::size_t off, std::uint16_t v) {
    d[off] = static_cast<std::uint8_t>(v);
    d[off + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Offset of the first central directory record (from the end record).
std::size_t central_offset(const std::vector<std::uint8_t>& d) {
    return *zip_read_u32(d, d.size() - 22 + 16);
}

TEST(ZipSubset, RoundTripAndLayout) {
    const auto bytes = two_entry_archive();
    auto a = zip_read_directory(bytes);
    ASSERT_TRUE(a) << a.error().message();
    ASSERT_EQ(a->entries.size(), 2u);
    EXPECT_EQ(a->entries[0].name, "manifest.json");
    EXPECT_EQ(a->entries[0].data_offset, 43u);  // the sniffer relies on offset 30 for the name
    auto tile = read_zip_entry(*a, "tiles/ab.zst", 100);
    ASSERT_TRUE(tile);
    EXPECT_EQ(*tile, bytes_of("hello tile"));
    EXPECT_TRUE(sniff_bundle(bytes));
}

TEST(ZipSubset, PeerToolsAcceptWhatWeWrite) {
    ScratchDir dir("zip");
    testing::write_file(dir / "a.zip", two_entry_archive());
    auto unzip = run_command("unzip -t " + (dir / "a.zip").string());
    EXPECT_EQ(unzip.status, 0) << unzip.output;
    auto py = run_command(
        "/usr/bin/python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
        "assert z.testzip() is None; print(z.namelist())\" " +
        (dir / "a.zip").string());
    EXPECT_EQ(py.status, 0) << py.output;
    EXPECT_NE(py.output.find("tiles/ab.zst"), std::string::npos);
}

TEST(ZipSubset, ReadsDeflateEntriesFromPython) {
    ScratchDir dir("zipdeflate");
    const auto path = (dir / "d.zip").string();
    auto py = run_command(
        "/usr/bin/python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w',"
        "zipfile.ZIP_DEFLATED); z.writestr('manifest.json', 'x'*5000); z.close()\" " +
        path);
    ASSERT_EQ(py.status, 0) << py.output;
    const auto bytes = testing::read_file(path);
    auto a = zip_read_directory(bytes);
    ASSERT_TRUE(a) << a.error().message();
    auto m = read_zip_entry(*a, "manifest.json", 10000);
    ASSERT_TRUE(m) << m.error().message();
    EXPECT_EQ(m->size(), 5000u);
    EXPECT_EQ((*m)[4999], 'x');

    // A lying declared size (a zip bomb's header) is refused before anything is reserved.
    auto bomb = bytes;
    const std::size_t c = central_offset(bomb);
    put32(bomb, c + 24, 0xFFFFFFFFu);
    auto b = zip_read_directory(bomb);
    ASSERT_TRUE(b);
    auto r = read_zip_entry(*b, "manifest.json", UINT64_MAX);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "corrupt .velm bundle: zip entry `manifest.json` has wrong size");
    r = read_zip_entry(*b, "manifest.json", 1 << 20);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "limit exceeded: zip entry `manifest.json` is 4294967295 bytes (max 1048576)");
}

TEST(ZipSubset, EmptyEndRecordOpens) {
    std::vector<std::uint8_t> d(22, 0);
    put32(d, 0, 0x06054b50);
    auto a = zip_read_directory(d);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->entries.empty());
}

TEST(ZipSubset, DuplicateNamesFirstWins) {
    ZipWriter w;
    ASSERT_TRUE(zip_write_entry(w, "x", bytes_of("first")));
    ASSERT_TRUE(zip_write_entry(w, "x", bytes_of("second")));
    const auto bytes = *zip_write_directory(std::move(w));
    auto a = zip_read_directory(bytes);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->entries.size(), 2u);
    EXPECT_EQ(*read_zip_entry(*a, "x", 10), bytes_of("first"));
}

TEST(ZipSubset, WriterEntryCountLimit) {
    ZipWriter w;
    for (int i = 0; i < 65535; ++i)
        ASSERT_TRUE(zip_write_entry(w, "e", {}));
    auto r = zip_write_entry(w, "e", {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "unsupported .velm feature: more than 65535 zip entries (ZIP64 not supported)");
    const std::string long_name(65536, 'n');
    ZipWriter w2;
    EXPECT_EQ(zip_write_entry(w2, long_name, {}).error().message(),
              "unsupported .velm feature: zip entry path exceeds the 65535-byte format limit");
}

TEST(ZipSubset, HostileArchivesTable) {
    const auto good = two_entry_archive();
    const std::size_t c = central_offset(good);
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> patch;
        const char* message;  // of opening, or of reading tiles/ab.zst when opening succeeds
    };
    const Case cases[] = {
        {"too short", [](auto& d) { d.resize(21); }, "not a zip archive (too short)"},
        {"trailing byte", [](auto& d) { d.push_back(0); },
         "zip end-of-central-directory not found"},
        {"directory offset mismatch", [&](auto& d) { put32(d, d.size() - 6, c + 1); },
         "zip end-of-central-directory not found"},
        {"bad central signature", [&](auto& d) { d[c] = 'X'; }, "bad zip central directory entry"},
        {"more entries than records", [](auto& d) { put16(d, d.size() - 12, 3); },
         "truncated zip central directory entry"},
        {"name past the directory", [&](auto& d) { put16(d, c + 28, 60000); },
         "zip entry name out of range"},
        {"encrypted", [&](auto& d) { d[c + 8] |= 1; }, "encrypted zip entries"},
        {"extra past the directory", [&](auto& d) { put16(d, c + 30, 60000); },
         "zip central directory entry out of range"},
        {"local header elsewhere", [&](auto& d) { put32(d, c + 42, 5); }, "bad zip local header"},
        {"local header past the end", [&](auto& d) { put32(d, c + 42, 0xFFFFFFF0u); },
         "truncated zip"},
        {"data past the end", [&](auto& d) { put32(d, c + 20, 0x7FFFFFFF); },
         "zip entry `manifest.json` out of range"},
    };
    for (const auto& k : cases) {
        auto d = good;
        k.patch(d);
        auto a = zip_read_directory(d);
        ASSERT_FALSE(a) << k.name;
        EXPECT_NE(a.error().message().find(k.message), std::string::npos)
            << k.name << ": " << a.error().message();
    }
}

TEST(ZipSubset, EntryReadErrorsTable) {
    const auto good = two_entry_archive();
    const std::size_t c2 = central_offset(good) + 46 + 13;  // second record
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> patch;
        std::uint64_t max_len;
        const char* message;
    };
    const Case cases[] = {
        {"over the maximum", [](auto&) {}, 5,
         "limit exceeded: zip entry `tiles/ab.zst` is 10 bytes (max 5)"},
        {"stored sizes differ", [&](auto& d) { put32(d, c2 + 24, 9); }, 100,
         "corrupt .velm bundle: zip entry `tiles/ab.zst` has wrong size"},
        {"bad crc", [&](auto& d) { d[c2 + 16] ^= 1; }, 100,
         "corrupt .velm bundle: zip entry `tiles/ab.zst` failed its CRC check"},
        {"unknown method", [&](auto& d) { put16(d, c2 + 10, 12); }, 100,
         "unsupported .velm feature: zip compression method 12 for `tiles/ab.zst`"},
    };
    for (const auto& k : cases) {
        auto d = good;
        k.patch(d);
        auto a = zip_read_directory(d);
        ASSERT_TRUE(a) << k.name;
        auto r = read_zip_entry(*a, "tiles/ab.zst", k.max_len);
        ASSERT_FALSE(r) << k.name;
        EXPECT_EQ(r.error().message(), k.message) << k.name;
    }
    auto a = zip_read_directory(good);
    EXPECT_EQ(read_zip_entry(*a, "../../etc/passwd", 100).error().message(),
              "corrupt .velm bundle: missing `../../etc/passwd`");
}

TEST(ZipSubset, SnifferRules) {
    auto good = two_entry_archive();
    auto damaged = good;
    damaged.resize(60);  // first entry named manifest.json: recognised without the directory
    EXPECT_TRUE(sniff_bundle(damaged));
    ZipWriter w;
    ASSERT_TRUE(zip_write_entry(w, "other", bytes_of("x")));
    ASSERT_TRUE(zip_write_entry(w, "manifest.json", bytes_of("{}")));
    auto second = *zip_write_directory(std::move(w));
    EXPECT_TRUE(sniff_bundle(second));
    second.resize(second.size() - 1);
    EXPECT_FALSE(sniff_bundle(second));
    EXPECT_FALSE(sniff_bundle(bytes_of("PK")));
}

}  // namespace
}  // namespace velmora::format
