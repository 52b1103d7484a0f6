// The small ZIP subset of the native bundle and the other ZIP-based exporters: stored entries
// on writing; stored and Deflate entries on reading; no ZIP64, encryption, comments or extras.
#pragma once

#include "velmora/format/bundle_error.hpp"

#include <tl/expected.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora::format {

/// An archive being written: local headers with data, and the central directory.
struct ZipWriter {
    std::vector<std::uint8_t> local;
    std::vector<std::uint8_t> central;
    std::uint16_t count = 0;
};

/// Appends one stored entry. Fails (leaving the writer unchanged) past 65535 entries, for data
/// or an archive of 4 GiB or more, a name of 65536 bytes or more, or when memory runs out.
tl::expected<void, BundleError> zip_write_entry(ZipWriter& w, std::string_view name,
                                                std::span<const std::uint8_t> data);
/// Finishes the archive: local area, central directory and end record, in one buffer.
tl::expected<std::vector<std::uint8_t>, BundleError> zip_write_directory(ZipWriter&& w);

struct ZipEntry {
    std::string name;  // stored bytes as UTF-8, invalid sequences replaced by U+FFFD
    std::uint32_t crc = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t uncompressed_size = 0;
    std::uint16_t method = 0;
    std::uint64_t data_offset = 0;
};

/// An archive opened for reading; borrows the bytes, which must outlive it.
struct ZipArchive {
    std::span<const std::uint8_t> bytes;
    std::vector<ZipEntry> entries;                       // central-directory order
    std::unordered_map<std::string, std::size_t> index;  // first entry of each name
};

/// Reads the end record and central directory; checks every local header lies inside the data.
tl::expected<ZipArchive, BundleError> zip_read_directory(std::span<const std::uint8_t> bytes);
/// The bytes of the entry `name`, refused when its declared size is above `max_len`; checks the
/// produced size and the CRC.
tl::expected<std::vector<std::uint8_t>, BundleError> read_zip_entry(const ZipArchive& a,
                                                                    std::string_view name,
                                                                    std::uint64_t max_len);
tl::expected<std::vector<std::uint8_t>, BundleError> read_zip_entry_data(const ZipArchive& a,
                                                                         const ZipEntry& e,
                                                                         std::uint64_t max_len);
/// True when the bytes are a native bundle in archive form.
bool sniff_bundle(std::span<const std::uint8_t> bytes);

/// Little-endian fields; "truncated zip" when they would run past the data.
tl::expected<std::uint16_t, BundleError> zip_read_u16(std::span<const std::uint8_t> d,
                                                      std::uint64_t off);
tl::expected<std::uint32_t, BundleError> zip_read_u32(std::span<const std::uint8_t> d,
                                                      std::uint64_t off);

/// CRC-32 as ZIP, PNG and gzip use it.
std::uint32_t zip_crc32(std::span<const std::uint8_t> data, std::uint32_t crc = 0);

}  // namespace velmora::format
