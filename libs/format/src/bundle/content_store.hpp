// The open road's access to a bundle's entries: the `BundleSource` interface over an archive,
// and the content store that loads tiles and blobs by name within the decoded-bytes budget.
// Tile decoding is deferred and run in parallel; errors still surface in conversion order.
#pragma once

#include "velmora/format/bundle.hpp"
#include "velmora/format/zip.hpp"

#include "velmora/doc/shared.hpp"
#include "velmora/raster/tile.hpp"

#include <map>
#include <optional>
#include <string>
#include <unordered_map>

namespace velmora::format {

/// A stored entry's bytes inside the source, with the CRC still to be checked.
struct StoredView {
    std::span<const std::uint8_t> bytes;
    std::uint32_t crc = 0;
};

class BundleSource {
public:
    virtual ~BundleSource() = default;
    /// The whole entry, or Corrupt "missing `{}`", Limit past `max_len`, Corrupt for damage.
    virtual tl::expected<std::vector<std::uint8_t>, BundleError> read_entry(
        std::string_view name, std::uint64_t max_len) = 0;
    /// A stored entry without copying, after every check but its CRC; none when the entry is
    /// not stored uncompressed (the caller then uses `read_entry`).
    virtual tl::expected<std::optional<StoredView>, BundleError> view_stored(
        std::string_view name, std::uint64_t max_len) {
        (void)name;
        (void)max_len;
        return std::nullopt;
    }
};

class ZipSource : public BundleSource {
public:
    explicit ZipSource(const ZipArchive& archive) : archive_(archive) {}
    tl::expected<std::vector<std::uint8_t>, BundleError> read_entry(std::string_view name,
                                                                    std::uint64_t max_len) override;
    tl::expected<std::optional<StoredView>, BundleError> view_stored(
        std::string_view name, std::uint64_t max_len) override;

private:
    const ZipArchive& archive_;
};

class ContentStore {
public:
    ContentStore(BundleSource& source, const LoadLimits& limits)
        : source_(source), limits_(limits) {}

    /// A tile buffer of exactly `expected` bytes for the content name. The bytes are decoded and
    /// checked by `flush` (or at once when the entry is not stored).
    tl::expected<raster::SharedTile, BundleError> load_tile(const std::string& name,
                                                            std::uint64_t expected);
    /// Blob bytes, decoded once per load and shared.
    tl::expected<doc::SharedBytes, BundleError> load_blob(const std::string& name);

    /// Decodes and checks every deferred tile in parallel; returns the first failure in the
    /// order the tiles were asked for.
    tl::expected<void, BundleError> flush();
    /// The error a conversion step met, unless an earlier deferred tile failed first.
    BundleError first_error(BundleError later);

    std::uint64_t expanded() const { return expanded_; }

private:
    struct Job {
        std::string entry;
        std::string name;
        StoredView view;
        raster::Tile* tile = nullptr;
    };

    BundleSource& source_;
    LoadLimits limits_;
    std::uint64_t expanded_ = 0;
    std::unordered_map<std::string, doc::SharedBytes> blobs_;
    std::vector<Job> jobs_;
};

}  // namespace velmora::format
