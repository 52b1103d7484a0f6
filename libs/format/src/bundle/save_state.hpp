// The save state's caches and the content that one manifest names: tile and blob digests keyed
// by buffer identity, the compressed entries of the last archive save, and `BundleContent`.
#pragma once

#include "velmora/format/bundle.hpp"

#include "velmora/doc/shared.hpp"
#include "velmora/raster/tile.hpp"

#include <map>
#include <string>
#include <unordered_map>
#include <variant>

namespace velmora::format {

using SharedCompressed = std::shared_ptr<const std::vector<std::uint8_t>>;

struct TileDigestKey {
    const raster::Tile* id = nullptr;
    SampleFormat sample = SampleFormat::U8;
    friend bool operator==(const TileDigestKey&, const TileDigestKey&) = default;
};

struct TileDigestKeyHash {
    std::size_t operator()(const TileDigestKey& k) const {
        return std::hash<const void*>()(k.id) * 3 + static_cast<std::size_t>(k.sample);
    }
};

struct TileDigest {
    std::weak_ptr<raster::Tile> tile;  // keeps the address reserved, not the pixels' owners
    std::string name;
};

/// Blob identity is the address of the shared bytes. `SharedBytes` offers no non-owning
/// reference, so the entry holds an owning copy; pruning drops entries the document no longer
/// names (see `prune_blob_digests`).
struct BlobDigest {
    doc::SharedBytes bytes;
    std::string name;
};

using TileDigestCache = std::unordered_map<TileDigestKey, TileDigest, TileDigestKeyHash>;
using BlobDigestCache = std::unordered_map<const std::uint8_t*, BlobDigest>;

struct BundleSaveState::Impl {
    std::chrono::milliseconds lock_wait{10000};
    TileDigestCache tile_digests;
    BlobDigestCache blob_digests;
    std::unordered_map<std::string, SharedCompressed> compressed;
    std::uint64_t compressed_budget = UINT64_MAX;
    std::uint64_t recheck_budget = 0x1000000;
};

struct TileContent {
    raster::SharedTile tile;
    SampleFormat sample = SampleFormat::U8;
    ColorMode mode = ColorMode::Rgb;
};

/// Every distinct tile and blob one manifest names, by content name.
struct BundleContent {
    std::map<std::string, TileContent> tiles;
    std::map<std::string, doc::SharedBytes> blobs;
    TileDigestCache* tile_digests = nullptr;
    BlobDigestCache* blob_digests = nullptr;
};

/// Name of a tile (hashing only on a cache miss) and its registration in `content`.
std::string tile_digest_cached(BundleContent& content, const PixelFormat& format,
                               const raster::SharedTile& tile);
/// Name of a blob and its registration in `content`.
std::string blob_digest_cached(BundleContent& content, const doc::SharedBytes& bytes);

/// Removes tile digests whose buffer has no owner left.
void prune_tile_digests(TileDigestCache& cache);

/// Hashes, on the shared thread pool, every tile of `tiles` that the cache does not know, and
/// enters the names; the manifest builder then finds them all in the cache.
void prehash_tiles(TileDigestCache& cache,
                   const std::vector<std::pair<raster::SharedTile, SampleFormat>>& tiles);

/// One entry to compress: a tile's buffer or a blob's bytes.
struct ContentEntry {
    std::variant<TileContent, doc::SharedBytes> value;
    std::span<const std::uint8_t> bytes() const;
};

/// The manifest text and its entries by name ("tiles/….zst", "blobs/….zst"), ascending.
struct WrittenManifest {
    std::string text;
    std::map<std::string, ContentEntry> entries;
};

}  // namespace velmora::format
