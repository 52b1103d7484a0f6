// The save state, digest caches and content registration.
#include "bundle/save_state.hpp"

#include "velmora/format/content_hash.hpp"

#include <tbb/parallel_for.h>

namespace velmora::format {

BundleSaveState::BundleSaveState() : impl_(std::make_unique<Impl>()) {}
BundleSaveState::~BundleSaveState() = default;
BundleSaveState::BundleSaveState(BundleSaveState&&) noexcept = default;
BundleSaveState& BundleSaveState::operator=(BundleSaveState&&) noexcept = default;

void BundleSaveState::set_compressed_budget(std::uint64_t bytes) {
    impl_->compressed_budget = bytes;
    impl_->compressed.clear();
}
std::uint64_t BundleSaveState::compressed_budget() const {
    return impl_->compressed_budget;
}
std::chrono::milliseconds BundleSaveState::lock_wait() const {
    return impl_->lock_wait;
}
std::uint64_t BundleSaveState::recheck_budget() const {
    return impl_->recheck_budget;
}
bool BundleSaveState::has_directory_record() const {
    return false;
}
std::size_t BundleSaveState::compressed_entry_count() const {
    return impl_->compressed.size();
}
std::size_t BundleSaveState::tile_digest_count() const {
    return impl_->tile_digests.size();
}

std::span<const std::uint8_t> ContentEntry::bytes() const {
    if (const auto* t = std::get_if<TileContent>(&value))
        return t->tile->bytes();
    return std::get<doc::SharedBytes>(value).bytes();
}

std::string tile_digest_cached(BundleContent& content, const PixelFormat& format,
                               const raster::SharedTile& tile) {
    const TileDigestKey key{tile.get(), format.sample};
    std::string name;
    bool hit = false;
    if (content.tile_digests && !content.tile_digests->empty()) {
        const auto it = content.tile_digests->find(key);
        if (it != content.tile_digests->end()) {
            const auto held = it->second.tile.lock();
            if (held && held.get() == tile.get()) {
                name = it->second.name;
                hit = true;
            }
        }
    }
    if (!hit) {
        name = content_hash_hex(tile->bytes());
        if (content.tile_digests)
            (*content.tile_digests)[key] = TileDigest{tile, name};
    }
    content.tiles.try_emplace(name, TileContent{tile, format.sample, format.mode});
    return name;
}

std::string blob_digest_cached(BundleContent& content, const doc::SharedBytes& bytes) {
    const std::uint8_t* id = bytes.bytes().data();
    std::string name;
    bool hit = false;
    if (content.blob_digests) {
        const auto it = content.blob_digests->find(id);
        if (it != content.blob_digests->end() && it->second.bytes.shares_with(bytes)) {
            name = it->second.name;
            hit = true;
        }
    }
    if (!hit) {
        name = content_hash_hex(bytes.bytes());
        if (content.blob_digests)
            (*content.blob_digests)[id] = BlobDigest{bytes, name};
    }
    content.blobs.try_emplace(name, bytes);
    return name;
}

void prune_tile_digests(TileDigestCache& cache) {
    std::erase_if(cache, [](const auto& kv) { return kv.second.tile.expired(); });
}

void prehash_tiles(TileDigestCache& cache,
                   const std::vector<std::pair<raster::SharedTile, SampleFormat>>& tiles) {
    // Distinct buffers that the cache does not name yet, in a fixed order.
    std::vector<std::pair<raster::SharedTile, SampleFormat>> todo;
    std::unordered_map<TileDigestKey, bool, TileDigestKeyHash> seen;
    for (const auto& [tile, sample] : tiles) {
        const TileDigestKey key{tile.get(), sample};
        if (!seen.emplace(key, true).second)
            continue;
        const auto it = cache.find(key);
        if (it != cache.end() && it->second.tile.lock().get() == tile.get())
            continue;
        todo.emplace_back(tile, sample);
    }
    std::vector<std::string> names(todo.size());
    tbb::parallel_for(std::size_t{0}, todo.size(),
                      [&](std::size_t i) { names[i] = content_hash_hex(todo[i].first->bytes()); });
    for (std::size_t i = 0; i < todo.size(); ++i) {
        cache[TileDigestKey{todo[i].first.get(), todo[i].second}] =
            TileDigest{todo[i].first, std::move(names[i])};
    }
}

}  // namespace velmora::format
