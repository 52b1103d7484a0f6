#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../cmd_test_util.hpp"
#include "smart/linked_files.hpp"
#include "smart_fixtures.hpp"
#include "velmora/engine/session.hpp"

using namespace velmora;
using namespace velmora::engine;
using namespace velmora::engine::smart_fixtures;
using nlohmann::json;
using velmora::engine::testing::run;

namespace {

constexpr const char* kCmd = "layer.smartObjects.updateChanged";

// A session with one 16 × 16 document saved in the scratch folder, whose layers link to
// "a.png" (twice, relative), "b.png" (absolute) and nothing (a pixel layer).
struct LinkedDoc {
    ScratchDir dir;
    Session s;
    doc::LayerId a1 = 0, a2 = 0, b = 0;

    LinkedDoc() {
        write_file(dir.path / "a.png", png_bytes(2, 2, {255, 0, 0, 255}));
        write_file(dir.path / "b.png", png_bytes(2, 2, {0, 0, 255, 255}));
        auto d = std::make_shared<doc::Doc>(
            doc::Doc::make("doc", doc::Size{16, 16}, ColorMode::Rgb, SampleFormat::U8));
        d->layers.push_back(doc::Layer::make("pixels", doc::Content{raster::Surface()}));
        d->layers.push_back(linked_layer("a1", "a.png"));
        d->layers.push_back(linked_layer("b", dir / "b.png"));
        d->layers.push_back(linked_layer("a2", "a.png", doc::Affine::translate(4, 4)));
        a1 = d->layers[1].id;
        b = d->layers[2].id;
        a2 = d->layers[3].id;
        s.add_document(d, dir / "doc.velm");
    }
    std::vector<std::string> titles() const { return s.active_document()->history.titles(); }
    const doc::Doc& content() const { return *s.active_document()->content; }
};

std::string updated(const std::vector<doc::LayerId>& ids) {
    return json{{"updated", ids}}.dump();
}

}  // namespace

TEST(LinkedFiles, ListedByPathWithLayersInTreeOrder) {
    auto d = doc::Doc::make("d", {4, 4}, ColorMode::Rgb, SampleFormat::U8);
    auto g = doc::Layer::make_group("g", {linked_layer("in", "b.png")});
    d.layers.push_back(linked_layer("top", "b.png"));
    d.layers.push_back(std::move(g));
    d.layers.push_back(linked_layer("z", "B.png"));
    d.layers.push_back(embedded_layer("e", "e.png", {}));
    auto files = smart::linked_smart_object_files(d);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].path, "B.png");
    EXPECT_EQ(files[1].path, "b.png");
    EXPECT_EQ(files[1].layers,
              (std::vector<doc::LayerId>{d.layers[0].id, d.layers[1].children()->at(0).id}));
}

TEST(UpdateChanged, FirstCallRemembersThenChangesUpdateOneStepPerFile) {
    LinkedDoc t;
    EXPECT_EQ(run(t.s, kCmd), updated({}));
    EXPECT_EQ(t.s.linked_file_observations.size(), 2u);
    EXPECT_EQ(run(t.s, kCmd), updated({}));
    EXPECT_EQ(t.titles(), (std::vector<std::string>{"Open"}));

    // Size changes for both files: one state per file in byte order of the link paths, so the
    // absolute "/.../b.png" before "a.png" (whose two layers share its step).
    write_file(t.dir.path / "b.png", png_bytes(3, 3, {0, 0, 255, 255}));
    write_file(t.dir.path / "a.png", png_bytes(3, 3, {0, 255, 0, 255}));
    EXPECT_EQ(run(t.s, kCmd), updated({t.b, t.a1, t.a2}));
    EXPECT_EQ(t.titles(), (std::vector<std::string>{"Open", "Update Modified Content",
                                                    "Update Modified Content"}));
    const auto& a2 = *t.content().layer_by_id(t.a2)->content.smart()->cache;
    EXPECT_EQ(a2.content_bounds(), (Rect{4, 4, 7, 7}));
    EXPECT_EQ(a2.pixel_rgba(6, 6), (std::array<float, 4>{0, 1, 0, 1}));
    EXPECT_EQ(run(t.s, kCmd), updated({}));

    // Same size, later modification time.
    auto when = std::filesystem::last_write_time(t.dir.path / "b.png");
    std::filesystem::last_write_time(t.dir.path / "b.png", when + std::chrono::seconds(5));
    EXPECT_EQ(run(t.s, kCmd), updated({t.b}));
    EXPECT_EQ(t.titles().size(), 4u);
}

TEST(UpdateChanged, MissingFileKeepsItsObservationUntilItComesBack) {
    LinkedDoc t;
    run(t.s, kCmd);
    const auto before = t.s.linked_file_observations;
    std::filesystem::remove(t.dir.path / "a.png");
    EXPECT_EQ(run(t.s, kCmd), updated({}));
    EXPECT_EQ(t.s.linked_file_observations, before);
    write_file(t.dir.path / "a.png", png_bytes(1, 1, {9, 9, 9, 255}));
    EXPECT_EQ(run(t.s, kCmd), updated({t.a1, t.a2}));
}

TEST(UpdateChanged, FailedUpdateIsSkippedAndStillRecorded) {
    LinkedDoc t;
    run(t.s, kCmd);
    write_file(t.dir.path / "a.png", {'j', 'u', 'n', 'k'});
    write_file(t.dir.path / "b.png", png_bytes(4, 1, {0, 0, 0, 255}));
    EXPECT_EQ(run(t.s, kCmd), updated({t.b}));
    EXPECT_EQ(t.titles().size(), 2u);
    EXPECT_EQ(run(t.s, kCmd), updated({}));  // the unreadable file counts as seen
}

TEST(UpdateChanged, ClosedDocumentsLeaveTheTableAndJobsBlockTheCall) {
    LinkedDoc t;
    run(t.s, kCmd);
    auto other = std::make_shared<doc::Doc>(
        doc::Doc::make("other", doc::Size{4, 4}, ColorMode::Rgb, SampleFormat::U8));
    other->layers.push_back(linked_layer("x", t.dir / "b.png"));
    t.s.add_document(other, std::nullopt);
    run(t.s, kCmd);
    EXPECT_EQ(t.s.linked_file_observations.size(), 3u);
    t.s.close_document(0);
    run(t.s, kCmd);
    EXPECT_EQ(t.s.linked_file_observations.size(), 1u);

    // A job on the active document: nothing happens, the table is not touched.
    Job job;
    job.document = t.s.active_document()->doc_id();
    t.s.jobs.push_back(std::move(job));
    t.s.linked_file_observations.clear();
    EXPECT_EQ(smart::update_changed_handler(t.s, nullptr)->dump(), updated({}));
    EXPECT_TRUE(t.s.linked_file_observations.empty());
    t.s.jobs.clear();
}

TEST(UpdateChanged, NeedsAnOpenDocument) {
    Session s;
    EXPECT_EQ(run(s, kCmd),
              "error: command `layer.smartObjects.updateChanged` is not available right now: no "
              "document open");
    EXPECT_EQ(smart::update_changed_handler(s, nullptr).error().text(), "no active document");
}
