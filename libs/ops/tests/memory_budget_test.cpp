// Tile accounting by identity and the memory trim of the history.
#include <gtest/gtest.h>

#include "test_docs.hpp"

using namespace velmora;
using namespace velmora::ops;
using namespace velmora::ops::testing;

TEST(TileLedger, WeightIsTheTileByteLength) {
    struct Case {
        PixelFormat format;
        std::uint64_t bytes;
    };
    for (const Case& c : {Case{kRgb8, 196608}, Case{kRgba8, 262144}}) {
        auto d = doc_with_tiles(1, c.format);
        SeenSet seen;
        EXPECT_EQ(count_new_tile_bytes(*d, seen), c.bytes);
    }
}

TEST(TileLedger, SharedTileCountsTwoReferencesButItsBytesOnce) {
    auto d = doc_with_tiles(1);
    // A second layer sharing the first layer's surface, and so its tile.
    d->layers.push_back(doc::Layer::make("Copy", d->layers[0].content));
    TileLedger ledger;
    ledger.add_document(*d);
    ASSERT_EQ(ledger.entry_count(), 1u);
    const auto& tile = d->layers[0].content.raster()->tiles().begin()->second;
    const auto* e = ledger.find(reinterpret_cast<std::uintptr_t>(tile.get()));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(static_cast<std::uint64_t>(e->refs), 2u);
    EXPECT_EQ(static_cast<std::uint64_t>(ledger.total_bytes()), kRgba8Tile);
    ledger.release_document(*d);
    EXPECT_EQ(ledger.entry_count(), 0u);
    EXPECT_EQ(static_cast<std::uint64_t>(ledger.total_bytes()), 0u);
}

TEST(TrimToBudget, NoBudgetMeansNoLedgerAndNoTrim) {
    OpList h({});
    auto live = doc_with_tiles(2);
    h.push("A", live, {});
    h.push("B", live, {});
    EXPECT_EQ(h.trim_to_budget(*live, {}), 0u);
    EXPECT_FALSE(h.ledger);
}

TEST(TrimToBudget, StatesSharingEverythingWithTheLiveDocumentCostNothing) {
    auto live = doc_with_tiles(4);  // 1 MiB
    OpList h({});
    h.budget = 2 * 4 * kRgba8Tile;
    h.push("A", live, {});
    h.push("B", live, {});
    EXPECT_EQ(h.memory_in_use(*live, {}), 0u);
    EXPECT_EQ(h.trim_to_budget(*live, {}), 0u);
    EXPECT_EQ(h.kept.size(), 2u);

    // Once the live document alone exceeds the budget, all kept states but the newest go.
    h.budget = 3 * kRgba8Tile;
    EXPECT_EQ(h.trim_to_budget(*live, {}), 1u);
    ASSERT_EQ(h.kept.size(), 1u);
    EXPECT_EQ(h.kept.back().title, "A");
}

TEST(TrimToBudget, DropsTheOldestStatesUntilHistoryAndDocumentFit) {
    // Each step rewrites one of four tiles, so every kept state holds one tile of its own.
    auto d0 = doc_with_tiles(4);
    OpList h({});
    h.budget = 7 * kRgba8Tile;  // live 4 tiles + 3 history tiles
    std::vector<std::shared_ptr<doc::Doc>> docs{d0};
    for (int i = 1; i <= 6; ++i) {
        docs.push_back(edited(*docs.back(), i % 4, 0.5f + 0.05f * static_cast<float>(i)));
        h.push("Step " + std::to_string(i), docs[docs.size() - 2], {});
    }
    const auto& live = *docs.back();
    const std::uint64_t before = h.memory_in_use(live, {});
    EXPECT_EQ(before, 6 * kRgba8Tile);
    EXPECT_EQ(h.trim_to_budget(live, {}), 3u);
    const std::uint64_t after = h.memory_in_use(live, {});
    EXPECT_EQ(after, 3 * kRgba8Tile);
    EXPECT_EQ(h.titles(), (std::vector<std::string>{"Step 3", "Step 4", "Step 5", "Step 6"}));
    // The ledger counts every distinct tile the kept states hold, by identity.
    ASSERT_TRUE(h.ledger);
    SeenSet seen;
    std::uint64_t held = 0;
    for (const auto& r : h.kept)
        held += count_new_tile_bytes(*r.content, seen);
    EXPECT_EQ(static_cast<std::uint64_t>(h.ledger->total_bytes()), held);

    // Reverting the push restores the states the trim dropped, at their positions.
    auto r = h.revert_last_push();
    ASSERT_TRUE(r);
    EXPECT_EQ(h.titles(),
              (std::vector<std::string>{"Open", "Step 1", "Step 2", "Step 3", "Step 4", "Step 5"}));
}

TEST(TrimToBudget, KeepsThePinnedAndTheNewestStateWhenNothingFits) {
    auto d0 = doc_with_tiles(2);
    OpList h({});
    h.pin = 0;
    h.budget = 1;  // smaller than any state
    std::vector<std::shared_ptr<doc::Doc>> docs{d0};
    for (int i = 1; i <= 4; ++i) {
        docs.push_back(edited(*docs.back(), i % 2, 0.3f + 0.1f * static_cast<float>(i)));
        h.push("Step " + std::to_string(i), docs[docs.size() - 2], {});
    }
    h.trim_to_budget(*docs.back(), {});
    EXPECT_EQ(h.titles(), (std::vector<std::string>{"Open", "Step 3", "Step 4"}));
}

TEST(TrimToBudget, SnapshotOnlyBytesComeOffTheBudget) {
    auto d0 = doc_with_tiles(2);
    auto d1 = edited(*d0, 0, 0.9f);
    auto d2 = edited(*d1, 1, 0.8f);
    auto snapshot = doc_with_tiles(2);  // two tiles nothing else holds
    OpList h({});
    h.push("A", d0, {});
    h.push("B", d1, {});
    h.budget = 4 * kRgba8Tile;  // live 2 + history 2 would fit without the snapshot
    EXPECT_EQ(h.trim_to_budget(*d2, {}), 0u);
    EXPECT_EQ(h.trim_to_budget(*d2, {snapshot}), 1u);
    EXPECT_EQ(h.titles(), (std::vector<std::string>{"A", "B"}));
}
