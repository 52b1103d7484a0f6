// The tile ledger, the byte counts over distinct items, and the memory trim of the history.
#include <limits>

#include "velmora/ops/op_list.hpp"
#include "velmora/ops/tile_ledger.hpp"

namespace velmora::ops {
namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > kU64Max - b ? kU64Max : a + b;
}

}  // namespace

void TileLedger::add_tile(std::uint64_t identity, std::uint64_t bytes) {
    auto [it, inserted] = entries_.try_emplace(identity, Entry{0, bytes});
    it->second.refs += 1;
    if (inserted) {
        total_bytes_ += bytes;
    }
}

void TileLedger::release_tile(std::uint64_t identity) {
    auto it = entries_.find(identity);
    if (it == entries_.end()) {
        return;
    }
    if (--it->second.refs == 0) {
        total_bytes_ -= it->second.bytes;
        entries_.erase(it);
    }
}

void TileLedger::add_document(const doc::Doc& d) {
    walk_document_items(d, [this](std::uint64_t id, std::uint64_t bytes) { add_tile(id, bytes); });
}

void TileLedger::release_document(const doc::Doc& d) {
    walk_document_items(d, [this](std::uint64_t id, std::uint64_t) { release_tile(id); });
}

const TileLedger::Entry* TileLedger::find(std::uint64_t identity) const {
    auto it = entries_.find(identity);
    return it == entries_.end() ? nullptr : &it->second;
}

std::uint64_t count_new_tile_bytes(const doc::Doc& d, SeenSet& seen) {
    std::uint64_t sum = 0;
    walk_document_items(d, [&](std::uint64_t id, std::uint64_t bytes) {
        if (seen.insert(id).second) {
            sum = saturating_add(sum, bytes);
        }
    });
    return sum;
}

void count_tile_outside_ledger(const TileLedger& ledger, SeenSet& seen, u128& sum,
                               std::uint64_t identity, std::uint64_t bytes) {
    if (ledger.contains(identity)) {
        return;
    }
    if (seen.insert(identity).second) {
        sum += bytes;
    }
}

std::uint64_t OpList::memory_in_use(const doc::Doc& live,
                                    const std::vector<DocHandle>& snapshots) const {
    SeenSet seen;
    count_new_tile_bytes(live, seen);
    for (const DocHandle& s : snapshots) {
        if (s) {
            count_new_tile_bytes(*s, seen);
        }
    }
    const auto& h_kept = cleared ? cleared->kept : kept;
    const auto& h_redo = cleared ? cleared->redo : redo_stack;
    std::uint64_t sum = 0;
    for (const HistoryState& r : h_kept) {
        if (r.content) {
            sum = saturating_add(sum, count_new_tile_bytes(*r.content, seen));
        }
    }
    for (const HistoryState& r : h_redo) {
        if (r.content) {
            sum = saturating_add(sum, count_new_tile_bytes(*r.content, seen));
        }
    }
    return sum;
}

std::uint64_t OpList::trim_to_budget(const doc::Doc& live,
                                     const std::vector<DocHandle>& snapshots) {
    auto& h_kept = cleared ? cleared->kept : kept;
    auto& h_redo = cleared ? cleared->redo : redo_stack;
    const std::optional<std::uint64_t> h_pin = cleared ? cleared->pin : pin;
    if (budget == 0 || h_kept.size() < 2) {
        return 0;
    }

    std::uint64_t snapshot_only = 0;
    if (!snapshots.empty()) {
        SeenSet seen;
        count_new_tile_bytes(live, seen);
        for (const DocHandle& s : snapshots) {
            if (s) {
                snapshot_only = saturating_add(snapshot_only, count_new_tile_bytes(*s, seen));
            }
        }
    }

    if (!ledger) {
        ledger.emplace();
        for (const HistoryState& r : h_kept) {
            ledger_add(r.content);
        }
        for (const HistoryState& r : h_redo) {
            ledger_add(r.content);
        }
    }

    const std::uint64_t available = snapshot_only > budget ? 0 : budget - snapshot_only;

    if (ledger->total_bytes() <= available) {
        SeenSet seen;
        u128 sum = ledger->total_bytes();
        walk_document_items(live, [&](std::uint64_t id, std::uint64_t bytes) {
            count_tile_outside_ledger(*ledger, seen, sum, id, bytes);
        });
        if (sum <= available) {
            return 0;
        }
    }

    // Bytes that stay whatever is dropped: the live document, the snapshots, the redo states.
    SeenSet seen;
    std::uint64_t must_keep = count_new_tile_bytes(live, seen);
    for (const DocHandle& s : snapshots) {
        if (s) {
            must_keep = saturating_add(must_keep, count_new_tile_bytes(*s, seen));
        }
    }
    for (auto it = h_redo.rbegin(); it != h_redo.rend(); ++it) {
        if (it->content) {
            must_keep = saturating_add(must_keep, count_new_tile_bytes(*it->content, seen));
        }
    }

    std::optional<std::size_t> pinned_at;
    if (h_pin) {
        for (std::size_t i = 0; i < h_kept.size(); ++i) {
            if (h_kept[i].number == *h_pin) {
                pinned_at = i;
                break;
            }
        }
    }
    if (pinned_at && h_kept[*pinned_at].content) {
        must_keep =
            saturating_add(must_keep, count_new_tile_bytes(*h_kept[*pinned_at].content, seen));
    }

    std::size_t accepted = 0;
    for (std::size_t n = h_kept.size(); n-- > 0;) {
        if (pinned_at && n == *pinned_at) {
            continue;
        }
        if (h_kept[n].content) {
            must_keep = saturating_add(must_keep, count_new_tile_bytes(*h_kept[n].content, seen));
        }
        if (must_keep > budget) {
            if (accepted > 0) {
                break;
            }
            if (pinned_at && *pinned_at == h_kept.size() - 1) {
                break;
            }
        }
        ++accepted;
    }

    // Rebuild from the back: keep the pin and the `accepted` newest other records.
    std::deque<HistoryState> rebuilt;
    std::vector<std::pair<std::uint64_t, HistoryState>> drops;
    std::size_t kept_others = 0;
    for (std::size_t n = h_kept.size(); n-- > 0;) {
        const bool is_pin = pinned_at && n == *pinned_at;
        if (is_pin || kept_others < accepted) {
            if (!is_pin) {
                ++kept_others;
            }
            rebuilt.push_front(std::move(h_kept[n]));
        } else {
            drops.emplace_back(n, std::move(h_kept[n]));
        }
    }
    h_kept = std::move(rebuilt);
    for (auto& [pos, record] : drops) {
        ledger_release(record.content);
        if (last_push) {
            last_push->dropped.emplace_back(pos, std::move(record));
        }
    }
    return drops.size();
}

}  // namespace velmora::ops
