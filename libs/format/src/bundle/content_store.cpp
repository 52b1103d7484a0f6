// Loading tiles and blobs by content name, within the decoded-bytes budget.
#include "bundle/content_store.hpp"

#include "content/zstd_codec.hpp"
#include "velmora/format/content_hash.hpp"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

namespace velmora::format {

tl::expected<std::vector<std::uint8_t>, BundleError> ZipSource::read_entry(std::string_view name,
                                                                           std::uint64_t max_len) {
    return read_zip_entry(archive_, name, max_len);
}

tl::expected<std::optional<StoredView>, BundleError> ZipSource::view_stored(std::string_view name,
                                                                            std::uint64_t max_len) {
    const auto it = archive_.index.find(std::string(name));
    if (it == archive_.index.end()) {
        return tl::unexpected(BundleError::corrupt(fmt::format("missing `{}`", name)));
    }
    const ZipEntry& e = archive_.entries[it->second];
    if (e.method != 0)
        return std::optional<StoredView>{};
    if (e.uncompressed_size > max_len) {
        return tl::unexpected(BundleError::limit(fmt::format(
            "zip entry `{}` is {} bytes (max {})", e.name, e.uncompressed_size, max_len)));
    }
    if (e.data_offset > archive_.bytes.size() ||
        archive_.bytes.size() - e.data_offset < e.compressed_size) {
        return tl::unexpected(
            BundleError::corrupt(fmt::format("zip entry `{}` out of range", e.name)));
    }
    if (e.compressed_size != e.uncompressed_size) {
        return tl::unexpected(
            BundleError::corrupt(fmt::format("zip entry `{}` has wrong size", e.name)));
    }
    return StoredView{archive_.bytes.subspan(e.data_offset, e.compressed_size), e.crc};
}

namespace {

BundleError mismatch(const std::string& entry) {
    return BundleError::corrupt(fmt::format("{}: content does not match its hash", entry));
}

tl::expected<void, BundleError> check_tile(const std::string& entry, const std::string& name,
                                           std::span<const std::uint8_t> decoded) {
    if (content_hash_hex(decoded) != name)
        return tl::unexpected(mismatch(entry));
    return {};
}

}  // namespace

tl::expected<raster::SharedTile, BundleError> ContentStore::load_tile(const std::string& name,
                                                                      std::uint64_t expected) {
    if (!is_content_name(name)) {
        return tl::unexpected(BundleError::corrupt(fmt::format("invalid tile hash `{}`", name)));
    }
    expanded_ += expected;
    if (expanded_ > limits_.max_expanded_bytes) {
        return tl::unexpected(BundleError::limit(
            fmt::format("bundle expands beyond {} bytes", limits_.max_expanded_bytes)));
    }
    const std::string entry = fmt::format("tiles/{}.zst", name);
    const std::uint64_t max_len = expected + expected / 8 + 4096;
    auto view = source_.view_stored(entry, max_len);
    if (!view)
        return tl::unexpected(view.error());
    std::unique_ptr<raster::Tile> buffer = raster::Tile::allocate(expected, false);
    if (!buffer) {
        return tl::unexpected(BundleError::corrupt(
            fmt::format("{}: zstd: {}", entry, "not enough memory for the tile (out of memory)")));
    }
    raster::SharedTile tile(std::move(buffer));
    if (*view) {
        jobs_.push_back(Job{entry, name, **view, tile.get()});
        return tile;
    }
    auto bytes = source_.read_entry(entry, max_len);
    if (!bytes)
        return tl::unexpected(bytes.error());
    if (auto r = zstd_decode_exact(*bytes, tile->bytes_mut(), entry); !r) {
        return tl::unexpected(r.error());
    }
    if (auto r = check_tile(entry, name, tile->bytes()); !r)
        return tl::unexpected(r.error());
    return tile;
}

tl::expected<doc::SharedBytes, BundleError> ContentStore::load_blob(const std::string& name) {
    if (auto it = blobs_.find(name); it != blobs_.end())
        return it->second;
    if (!is_content_name(name)) {
        return tl::unexpected(BundleError::corrupt(fmt::format("invalid blob hash `{}`", name)));
    }
    const std::string entry = fmt::format("blobs/{}.zst", name);
    auto raw = source_.read_entry(entry, limits_.max_blob_bytes);
    if (!raw)
        return tl::unexpected(raw.error());
    auto decoded = zstd_decode_limited(*raw, limits_.max_blob_bytes, false, 0, entry);
    if (!decoded)
        return tl::unexpected(decoded.error());
    expanded_ += decoded->size();
    if (expanded_ > limits_.max_expanded_bytes) {
        return tl::unexpected(BundleError::limit(
            fmt::format("bundle expands beyond {} bytes", limits_.max_expanded_bytes)));
    }
    if (content_hash_hex(*decoded) != name)
        return tl::unexpected(mismatch(entry));
    doc::SharedBytes shared(std::move(*decoded));
    blobs_.emplace(name, shared);
    return shared;
}

tl::expected<void, BundleError> ContentStore::flush() {
    std::vector<std::optional<BundleError>> errors(jobs_.size());
    tbb::parallel_for(std::size_t{0}, jobs_.size(), [&](std::size_t i) {
        const Job& job = jobs_[i];
        if (zip_crc32(job.view.bytes) != job.view.crc) {
            errors[i] =
                BundleError::corrupt(fmt::format("zip entry `{}` failed its CRC check", job.entry));
            return;
        }
        if (auto r = zstd_decode_exact(job.view.bytes, job.tile->bytes_mut(), job.entry); !r) {
            errors[i] = r.error();
            return;
        }
        if (auto r = check_tile(job.entry, job.name, job.tile->bytes()); !r)
            errors[i] = r.error();
    });
    jobs_.clear();
    for (auto& e : errors) {
        if (e)
            return tl::unexpected(std::move(*e));
    }
    return {};
}

BundleError ContentStore::first_error(BundleError later) {
    if (auto r = flush(); !r)
        return r.error();
    return later;
}

}  // namespace velmora::format
