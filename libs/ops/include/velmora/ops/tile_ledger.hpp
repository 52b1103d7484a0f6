// Counting the memory a document's history holds. Snapshots share pixel tiles with each other
// and with the live document, so what they cost is the bytes of their distinct tiles (and of
// embedded smart-object files), counted by the identity of each shared allocation.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace velmora::doc {
struct Doc;
}

namespace velmora::ops {

using u128 = unsigned __int128;

/// Identities of items already counted during one count.
using SeenSet = std::unordered_set<std::uint64_t>;

/// Visits every tile and embedded smart-object file a document holds, in a fixed order: every
/// layer depth first (content surface, mask, fill cache, smart filter mask, video frames), the
/// extra channels and quick mask, the patterns, the selection, then embedded files.
/// `visit(identity, bytes)` is called once per meeting; an item shared twice is met twice.
void walk_document_items(const doc::Doc& d,
                         const std::function<void(std::uint64_t, std::uint64_t)>& visit);

/// Reference and byte counts of the items the kept and redo states hold.
class TileLedger {
public:
    struct Entry {
        u128 refs = 0;
        std::uint64_t bytes = 0;
    };

    void add_tile(std::uint64_t identity, std::uint64_t bytes);
    void release_tile(std::uint64_t identity);
    void add_document(const doc::Doc& d);
    void release_document(const doc::Doc& d);

    bool contains(std::uint64_t identity) const { return entries_.count(identity) != 0; }
    std::size_t entry_count() const { return entries_.size(); }
    u128 total_bytes() const { return total_bytes_; }
    const Entry* find(std::uint64_t identity) const;

private:
    std::unordered_map<std::uint64_t, Entry> entries_;
    u128 total_bytes_ = 0;
};

/// Sum of the weights of the items of `d` not yet in `seen` (each added as it is counted),
/// saturating at the largest u64.
std::uint64_t count_new_tile_bytes(const doc::Doc& d, SeenSet& seen);

/// Adds `bytes` to `sum` unless the ledger has the identity or it was already seen.
void count_tile_outside_ledger(const TileLedger& ledger, SeenSet& seen, u128& sum,
                               std::uint64_t identity, std::uint64_t bytes);

}  // namespace velmora::ops
