// The save and open roads: byte-identical round trips, peer tools on what we write, the cache
// reuse of repeated saves, hostile bundles refused with their messages, and a killed save.
#include "velmora/format/bundle.hpp"
#include "velmora/format/content_hash.hpp"
#include "velmora/format/zip.hpp"

#include "bundle/archive_save.hpp"

#include "test_util.hpp"

#include "velmora/doc/doc.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace velmora::format {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::run_command;
using testing::ScratchDir;

raster::Surface gradient_surface(std::int32_t w, std::int32_t h, float shift) {
    raster::Surface s =
        raster::Surface::new_transparent(PixelFormat{ColorMode::Rgb, SampleFormat::U8, true});
    std::vector<float> px(static_cast<std::size_t>(w) * h * 4);
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            float* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<float>(x % 256) / 255.0f;
            p[1] = static_cast<float>(y % 256) / 255.0f;
            p[2] = shift;
            p[3] = 1.0f;
        }
    }
    s.write_region(Rect{0, 0, w, h}, px);
    return s;
}

doc::Path outline_path() {
    doc::Path p;
    p.subpaths.push_back(doc::Subpath{
        false, {doc::Knot::corner({1, 2}), doc::Knot::corner({30, 4})}, doc::PathOp::Exclude});
    p.fill_rule = doc::FillRule::EvenOdd;
    return p;
}

doc::Doc sample_doc() {
    doc::Doc d = doc::Doc::make("sample \"doc\"", {600, 300}, ColorMode::Rgb, SampleFormat::U8);
    doc::Layer background =
        doc::Layer::make("background", doc::Content{gradient_surface(600, 300, 0.25f)});
    // Same pixels in a second layer: its tiles are stored once.
    doc::Layer copy = doc::Layer::make("copy", doc::Content{gradient_surface(600, 300, 0.25f)});
    copy.opacity = 0.5f;
    copy.blend = BlendMode::Multiply;
    doc::Layer masked = doc::Layer::make("masked", doc::Content{gradient_surface(256, 256, 0.75f)});
    masked.mask = doc::Mask::reveal_all();
    masked.mask->surface.fill_rect(Rect{0, 0, 100, 100}, std::vector<float>{0.0f});
    doc::Path outline;
    outline.subpaths.push_back(
        doc::Subpath{true,
                     {doc::Knot::corner({10, 10}), doc::Knot::corner({200.5, 10}),
                      doc::Knot{{100, 180}, {90, 170}, {110, 190}, true}},
                     doc::PathOp::Combine});
    masked.vector_mask = doc::VectorMask{outline, true, false, 0.75f, 1.5f};
    masked.psd_blocks.push_back({{'l', 'f', 'x', '2'}, doc::SharedBytes({1, 2, 3})});
    d.layers.push_back(std::move(background));
    d.layers.push_back(std::move(copy));
    d.layers.push_back(doc::Layer::make_group("group", {std::move(masked)}));
    d.icc_profile = doc::SharedBytes(std::vector<std::uint8_t>(300, 7));
    d.guides.horizontal = {12.5};
    d.paths.push_back({"Path 1", outline_path(), doc::SharedBytes({9, 9})});
    d.work_path = outline_path();
    d.clipping_path = doc::ClippingPath{"Path 1", 0.5f};
    doc::LayerComp comp;
    comp.id = 3;
    comp.name = "comp";
    comp.comment = "first";
    comp.states.push_back({d.layers[1].id, false, std::array<std::int32_t, 2>{-12, 40},
                           doc::CompAppearance{BlendMode::Screen, 0.25f, 0.5f, {}}});
    d.layer_comps.push_back(comp);
    d.last_applied_comp = 3;
    d.last_document_state = comp;
    return d;
}

PreviewImage preview(std::uint32_t w, std::uint32_t h) {
    PreviewImage p;
    p.width = w;
    p.height = h;
    p.pixels.assign(std::size_t{w} * h * 4, 200);
    return p;
}

std::vector<std::string> entry_names(std::span<const std::uint8_t> bytes) {
    auto a = zip_read_directory(bytes);
    std::vector<std::string> out;
    for (const auto& e : a->entries)
        out.push_back(e.name);
    return out;
}

std::string manifest_of(std::span<const std::uint8_t> bytes) {
    auto a = zip_read_directory(bytes);
    auto m = read_zip_entry(*a, "manifest.json", UINT64_MAX);
    return std::string(m->begin(), m->end());
}

// The archive with its manifest replaced (and optionally more entries), every other entry kept.
std::vector<std::uint8_t> with_manifest(
    std::span<const std::uint8_t> bytes, const std::string& text,
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> extra = {}) {
    auto a = zip_read_directory(bytes);
    ZipWriter w;
    (void)zip_write_entry(w, "manifest.json",
                          {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    for (const auto& e : a->entries) {
        if (e.name == "manifest.json")
            continue;
        (void)zip_write_entry(w, e.name, *read_zip_entry_data(*a, e, UINT64_MAX));
    }
    for (const auto& [name, data] : extra)
        (void)zip_write_entry(w, name, data);
    return *zip_write_directory(std::move(w));
}

TEST(Bundle, SaveOpenSaveIsByteIdentical) {
    const doc::Doc d = sample_doc();
    auto first = encode_bundle_zip(d, {preview(4, 2), preview(8, 4)});
    ASSERT_TRUE(first) << first.error().message();
    auto opened = load_bundle_from_bytes(*first);
    ASSERT_TRUE(opened) << opened.error().message();
    auto second = encode_bundle_zip(*opened, {preview(4, 2), preview(8, 4)});
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(*first, *second);

    // Same pixels, masks, ids and shared tiles.
    ASSERT_EQ(opened->layers.size(), 3u);
    EXPECT_EQ(opened->id, d.id);
    EXPECT_EQ(opened->name, d.name);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(opened->layers[i].id, d.layers[i].id);
        EXPECT_TRUE(*opened->layers[i].content.raster() == *d.layers[i].content.raster());
    }
    EXPECT_TRUE(opened->layers[0].content.raster()->shares_tile_with(
        *opened->layers[1].content.raster(), {0, 0}));
    const doc::Layer& masked = (*opened->layers[2].children())[0];
    EXPECT_TRUE(masked.mask->surface == (*d.layers[2].children())[0].mask->surface);
    EXPECT_TRUE(masked.vector_mask == (*d.layers[2].children())[0].vector_mask);
    EXPECT_EQ(masked.psd_blocks[0].data, doc::SharedBytes({1, 2, 3}));
    EXPECT_EQ(opened->icc_profile->size(), 300u);
    EXPECT_EQ(opened->layers[1].blend, BlendMode::Multiply);
    EXPECT_EQ(opened->paths, d.paths);
    EXPECT_EQ(opened->work_path, d.work_path);
    EXPECT_EQ(opened->clipping_path, d.clipping_path);
    ASSERT_EQ(opened->layer_comps.size(), 1u);
    EXPECT_EQ(opened->layer_comps[0].states[0], d.layer_comps[0].states[0]);
    EXPECT_EQ(opened->last_applied_comp, 3u);
    EXPECT_TRUE(opened->last_document_state.has_value());
}

TEST(Bundle, EntryOrderAndManifestMembers) {
    auto bytes = encode_bundle_zip(sample_doc(), {preview(2, 2), preview(3, 3)});
    ASSERT_TRUE(bytes);
    const auto names = entry_names(*bytes);
    ASSERT_GE(names.size(), 5u);
    EXPECT_EQ(names[0], "manifest.json");
    EXPECT_EQ(names[1], "thumb.png");
    EXPECT_EQ(names[2], "composite/preview.png");
    EXPECT_TRUE(std::is_sorted(names.begin() + 3, names.end()));
    EXPECT_TRUE(names[3].starts_with("blobs/"));
    EXPECT_TRUE(names.back().starts_with("tiles/"));
    const std::string text = manifest_of(*bytes);
    EXPECT_NE(text.find("\"thumbnail\": \"thumb.png\""), std::string::npos);
    EXPECT_NE(text.find("\"6c667832\""), std::string::npos);  // the block key "lfx2"

    auto bare = encode_bundle_zip(sample_doc(), {});
    const auto bare_names = entry_names(*bare);
    EXPECT_TRUE(bare_names[1].starts_with("blobs/"));
    EXPECT_NE(manifest_of(*bare).find("\"composite\": null\n}"), std::string::npos);

    doc::Doc empty = doc::Doc::make("empty", {1, 1}, ColorMode::Rgb, SampleFormat::U8);
    EXPECT_EQ(entry_names(*encode_bundle_zip(empty, {})),
              std::vector<std::string>{"manifest.json"});
}

TEST(Bundle, PeerToolsAcceptWhatWeWrite) {
    ScratchDir dir("bundle-peers");
    const auto path = dir / "doc.velm";
    BundleSaveState state;
    ASSERT_TRUE(save_bundle(state, sample_doc(), path, {preview(5, 3), preview(9, 7)}));
    auto unzip = run_command("unzip -t " + path.string());
    EXPECT_EQ(unzip.status, 0) << unzip.output;
    auto py = run_command(
        "/usr/bin/python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
        "assert z.testzip() is None\" " +
        path.string());
    EXPECT_EQ(py.status, 0) << py.output;
    auto ex = run_command("cd " + dir.path().string() + " && unzip -q doc.velm -d x");
    ASSERT_EQ(ex.status, 0) << ex.output;
    int checked = 0;
    for (const char* folder : {"tiles", "blobs"}) {
        for (const auto& e : fs::directory_iterator(dir.path() / "x" / folder)) {
            const std::string file = e.path().string();
            EXPECT_EQ(run_command("zstd -t -q " + file).status, 0) << file;
            auto sum = run_command("zstd -d -q -c " + file + " | b3sum --no-names");
            const std::string stem = e.path().filename().string();
            EXPECT_EQ(sum.output, stem.substr(0, 64) + "\n") << file;
            ++checked;
        }
    }
    EXPECT_GT(checked, 3);
    for (const char* png : {"x/thumb.png", "x/composite/preview.png"}) {
        auto r = run_command("pngcheck " + (dir.path() / png).string());
        EXPECT_EQ(r.status, 0) << r.output;
    }
    auto opened = load_bundle_from_path(path);
    ASSERT_TRUE(opened) << opened.error().message();
}

TEST(Bundle, RepeatedSavesReuseTheState) {
    const doc::Doc d = sample_doc();
    BundleSaveState state;
    auto first = encode_bundle_zip_bytes(state, d, {});
    ASSERT_TRUE(first);
    const std::size_t cached = state.compressed_entry_count();
    EXPECT_GT(cached, 0u);
    auto second = encode_bundle_zip_bytes(state, d, {});
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(state.compressed_entry_count(), cached);
    // A small budget keeps fewer entries but still writes them all.
    state.set_compressed_budget(1);
    auto third = encode_bundle_zip_bytes(state, d, {});
    EXPECT_EQ(*first, *third);
    EXPECT_EQ(state.compressed_entry_count(), 0u);
}

TEST(Bundle, ReadRegularFile) {
    ScratchDir dir("read-file");
    std::vector<std::uint8_t> data(10007);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 13);
    testing::write_file(dir / "f.bin", data);
    for (std::uint64_t chunk : {0ull, 7ull, 4096ull, 1ull << 26}) {
        auto r = read_regular_file(dir / "f.bin", chunk);
        ASSERT_TRUE(r) << chunk;
        EXPECT_EQ(*r, data) << chunk;
    }
    auto folder = read_regular_file(dir.path(), 64);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message, "path is not a regular file");
    EXPECT_EQ(folder.error().kind, IoKind::InvalidInput);
    // A FIFO with no writer is refused at once instead of waiting for one.
    const auto fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto pipe = read_regular_file(fifo, 64);
    ASSERT_FALSE(pipe);
    EXPECT_EQ(pipe.error().message, "path is not a regular file");
}

TEST(Bundle, FolderBundlesAreAClearGap) {
    ScratchDir dir("bundle-folder");
    BundleSaveState state;
    EXPECT_EQ(state.lock_wait(), std::chrono::seconds(10));
    EXPECT_EQ(state.compressed_budget(), UINT64_MAX);
    EXPECT_EQ(state.recheck_budget(), 16777216u);
    EXPECT_FALSE(state.has_directory_record());
    for (const fs::path& target : {dir.path(), dir.path() / "new/"}) {
        auto r = save_bundle(state, sample_doc(), target, {});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(),
                  "unsupported .velm feature: saving folder bundles is not built yet");
    }
    EXPECT_FALSE(fs::exists(dir / "new"));
    EXPECT_EQ(load_bundle_from_path(dir.path()).error().message(),
              "unsupported .velm feature: opening folder bundles is not built yet");
}

TEST(Bundle, CompressionWorkerCount) {
    struct Case {
        std::size_t processors, entries, workers;
    };
    const Case cases[] = {{64, 40, 32}, {64, 5, 5},  {64, 1, 0},
                          {1, 100, 0},  {0, 100, 0}, {16, 2, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(compression_worker_count(c.processors, c.entries), c.workers)
            << c.processors << " processors, " << c.entries << " entries";
    }
}

TEST(Bundle, NonFiniteValuesRefuseTheSave) {
    ScratchDir dir("bundle-nan");
    doc::Doc d = sample_doc();
    d.layers[1].opacity = std::nanf("");
    BundleSaveState state;
    auto r = save_bundle(state, d, dir / "nan.velm", {});
    ASSERT_FALSE(r);
    EXPECT_EQ(
        r.error().message(),
        "`document.layers[1].opacity` is NaN or infinite, which a .velm manifest cannot hold; "
        "reset that value and save again");
    EXPECT_FALSE(fs::exists(dir / "nan.velm"));
    doc::Doc p = sample_doc();
    p.work_path->subpaths[0].knots[1].out_ctrl.y = INFINITY;
    EXPECT_EQ(encode_bundle_zip(p, {}).error().detail,
              "document.work_path.subpaths[0].knots[1].out_ctrl.y");
}

TEST(Bundle, GroupNestingLimit) {
    auto nest = [](std::size_t depth, bool leaf_child) {
        doc::Layer inner = doc::Layer::make_group("g");
        if (leaf_child) {
            inner.children()->push_back(doc::Layer::make("p", doc::Content{raster::Surface()}));
        }
        for (std::size_t i = 1; i < depth; ++i)
            inner = doc::Layer::make_group("g", {std::move(inner)});
        doc::Doc d = doc::Doc::make("deep", {4, 4}, ColorMode::Rgb, SampleFormat::U8);
        d.layers.push_back(std::move(inner));
        return d;
    };
    auto ok = encode_bundle_zip(nest(100, true), {});
    ASSERT_TRUE(ok) << ok.error().message();
    ASSERT_TRUE(load_bundle_from_bytes(*ok)) << load_bundle_from_bytes(*ok).error().message();
    EXPECT_TRUE(encode_bundle_zip(nest(101, false), {}));  // an empty group at depth 101
    auto deep = encode_bundle_zip(nest(101, true), {});
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message(), "limit exceeded: layer groups nested deeper than 100");
}

TEST(Bundle, UnsupportedMembersAreRefusedNotDropped) {
    doc::Doc d = sample_doc();
    d.notes.push_back(doc::Note{});
    auto r = encode_bundle_zip(d, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "unsupported .velm feature: saving the document member `notes` is not built yet");
}

TEST(Bundle, PreviewsOfSingleLayerDocuments) {
    doc::Doc d = doc::Doc::make("one", {600, 300}, ColorMode::Rgb, SampleFormat::U8);
    d.layers.push_back(doc::Layer::make("only", doc::Content{gradient_surface(600, 300, 0.25f)}));
    d.layers[0].opacity = 0.5f;
    auto previews = render_bundle_previews(d);
    ASSERT_TRUE(previews) << previews.error().message();
    EXPECT_EQ(previews->thumbnail->width, 256u);
    EXPECT_EQ(previews->thumbnail->height, 128u);
    ASSERT_EQ(previews->composite->width, 600u);  // no enlargement past the canvas
    // At full size the composite is the layer's pixels with its opacity.
    const std::uint8_t* p = previews->composite->pixels.data() + (10 * 600 + 37) * 4;
    EXPECT_EQ(p[0], 37);
    EXPECT_EQ(p[1], 10);
    EXPECT_EQ(p[2], 64);
    EXPECT_EQ(p[3], 128);

    auto bytes = encode_bundle_zip(d, *previews);
    ASSERT_TRUE(bytes);
    auto opened = load_bundle_from_bytes(*bytes);
    ASSERT_TRUE(opened);
    auto again = render_bundle_previews(*opened);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->composite->pixels, previews->composite->pixels);
    EXPECT_EQ(again->thumbnail->pixels, previews->thumbnail->pixels);

    auto many = render_bundle_previews(sample_doc());
    ASSERT_FALSE(many);
    EXPECT_EQ(many.error().message(),
              "unsupported .velm feature: compositing previews of more than one raster layer is "
              "not built yet");
}

struct Hostile {
    const char* name;
    std::function<void(Json&)> edit;
    const char* message;
};

TEST(Bundle, HostileManifestsTable) {
    auto good = *encode_bundle_zip(sample_doc(), {});
    const Json base = Json::parse(manifest_of(good));
    const std::string first_tile =
        base["document"]["layers"][0]["content"]["surface"]["tiles"][0]["hash"];
    const std::string tile_entry = "tiles/" + first_tile + ".zst";
    const Hostile cases[] = {
        {"version 2", [](Json& m) { m["format_version"] = 2; },
         "bundle written by a newer version (format 2, this build reads up to 1)"},
        {"version 0", [](Json& m) { m["format_version"] = 0; }, "format_version 0 is invalid"},
        {"version text", [](Json& m) { m["format_version"] = "1"; },
         "manifest has no format_version"},
        {"version fraction", [](Json& m) { m["format_version"] = 1.0; },
         "manifest has no format_version"},
        {"version huge", [](Json& m) { m["format_version"] = 4294967296ull; },
         "format_version out of range"},
        {"root array", [](Json& m) { m = Json::array(); }, "manifest has no format_version"},
        {"empty canvas", [](Json& m) { m["document"]["size"]["width"] = 0; },
         "canvas size 0x300 is empty"},
        {"canvas side", [](Json& m) { m["document"]["size"]["width"] = 300001; },
         "canvas 300001x300 exceeds 300000 pixels per side"},
        {"f32 overflow", [](Json& m) { m["document"]["layers"][1]["opacity"] = 1e39; },
         "`document.layers[1].opacity` is out of range"},
        {"bad tile hash",
         [](Json& m) {
             m["document"]["layers"][0]["content"]["surface"]["tiles"][0]["hash"] = "ABC";
         },
         "invalid tile hash `ABC`"},
        {"path as blob name", [](Json& m) { m["document"]["icc_profile"] = "../../etc/passwd"; },
         "invalid blob hash `../../etc/passwd`"},
        {"missing tile",
         [](Json& m) {
             m["document"]["layers"][0]["content"]["surface"]["tiles"][0]["hash"] =
                 std::string(64, 'e');
         },
         "missing `tiles/eeee"},
        {"tile outside",
         [](Json& m) {
             m["document"]["layers"][0]["content"]["surface"]["tiles"][0]["tx"] = 8388607;
         },
         "tile (8388607, 0) is outside the coordinate range"},
        {"duplicate tile",
         [](Json& m) {
             auto& t = m["document"]["layers"][0]["content"]["surface"]["tiles"];
             t[1] = t[0];
         },
         "duplicate tile (0, 0)"},
        {"default size",
         [](Json& m) { m["document"]["layers"][0]["content"]["surface"]["default"] = "000000"; },
         "default pixel has wrong size for its format"},
        {"tile of another size",
         [](Json& m) {
             auto& s = m["document"]["layers"][1]["content"]["surface"];
             s["format"]["alpha"] = false;
             s["default"] = "000000";
         },
         "is referenced with different sizes"},
        {"unknown kind", [](Json& m) { m["document"]["layers"][0]["content"]["kind"] = "video"; },
         "manifest JSON: unknown variant `video`"},
    };
    for (const auto& c : cases) {
        Json m = base;
        c.edit(m);
        auto bytes = with_manifest(good, m.dump());
        auto r = load_bundle_from_bytes(bytes);
        ASSERT_FALSE(r) << c.name;
        EXPECT_NE(r.error().message().find(c.message), std::string::npos)
            << c.name << ": " << r.error().message();
    }
    (void)tile_entry;
}

TEST(Bundle, HostileTextAndEntries) {
    auto good = *encode_bundle_zip(sample_doc(), {});
    const std::string text = manifest_of(good);
    EXPECT_TRUE(load_bundle_from_bytes(with_manifest(good, text + "\n")));
    auto r = load_bundle_from_bytes(with_manifest(good, text + "x"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message().rfind("manifest JSON: parse error at line", 0), 0u)
        << r.error().message();
    r = load_bundle_from_bytes(with_manifest(good, std::string(400, '[')));
    EXPECT_EQ(r.error().message(), "limit exceeded: manifest JSON nested deeper than 367 levels");

    // A tile entry whose bytes decode but do not match their name.
    const Json m = Json::parse(text);
    const std::string hash = m["document"]["layers"][2]["content"]["children"][0]["content"]
                              ["surface"]["tiles"][0]["hash"];
    auto a = zip_read_directory(good);
    ZipWriter w;
    for (const auto& e : a->entries) {
        auto data = *read_zip_entry_data(*a, e, UINT64_MAX);
        if (e.name == "tiles/" + hash + ".zst") {
            // Another tile's frame under this name.
            for (const auto& o : a->entries) {
                if (o.name.starts_with("tiles/") && o.name != e.name) {
                    data = *read_zip_entry_data(*a, o, UINT64_MAX);
                    break;
                }
            }
        }
        (void)zip_write_entry(w, e.name, data);
    }
    auto swapped = *zip_write_directory(std::move(w));
    r = load_bundle_from_bytes(swapped);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "corrupt .velm bundle: tiles/" + hash + ".zst: content does not match its hash");

    // A manifest entry over the limit is refused before it is read.
    ScratchDir dir("bundle-limits");
    testing::write_file(dir / "a.velm", good);
    LoadLimits small;
    small.max_manifest_bytes = 100;
    r = load_bundle_from_path(dir / "a.velm", small);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find("zip entry `manifest.json` is"), std::string::npos);
    LoadLimits budget;
    budget.max_expanded_bytes = 300000;
    r = load_bundle_from_path(dir / "a.velm", budget);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "limit exceeded: bundle expands beyond 300000 bytes");
    r = load_bundle_from_path(dir / "missing.velm");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message().rfind("I/O: No such file or directory", 0), 0u);
}

TEST(Bundle, StoredIdsKeptOrRenewed) {
    auto good = *encode_bundle_zip(sample_doc(), {});
    Json m = Json::parse(manifest_of(good));
    // Loading twice keeps the stored ids both times.
    auto once = load_bundle_from_bytes(good);
    auto twice = load_bundle_from_bytes(good);
    ASSERT_TRUE(once && twice);
    EXPECT_EQ(once->layers[0].id, twice->layers[0].id);
    // Ids far above the counter are replaced by fresh ones, children before their group.
    const std::uint64_t far = doc::next_layer_id() + 20000000;
    m["document"]["id"] = far;
    m["document"]["layers"][2]["id"] = far + 1;
    auto renewed = load_bundle_from_bytes(with_manifest(good, m.dump()));
    ASSERT_TRUE(renewed) << renewed.error().message();
    EXPECT_LT(renewed->id, far);
    const doc::Layer& group = renewed->layers[2];
    EXPECT_LT(group.id, far);
    EXPECT_GT(group.id, (*group.children())[0].id);
    EXPECT_GT(renewed->layers[1].id, renewed->layers[0].id);
}

TEST(Bundle, CompStatesOfMissingLayersKeepAMarker) {
    doc::Doc d = sample_doc();
    d.layer_comps[0].states.push_back({424242, true, std::nullopt, std::nullopt});
    auto opened = load_bundle_from_bytes(*encode_bundle_zip(d, {}));
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(static_cast<std::int64_t>(opened->layer_comps[0].states[1].layer),
              ~std::int64_t{424242});
    EXPECT_EQ(opened->layer_comps[0].states[0].layer, d.layers[1].id);
}

TEST(Bundle, OpenRefusesLayerTreesDeeperThan100) {
    auto good = *encode_bundle_zip(sample_doc(), {});
    Json m = Json::parse(manifest_of(good));
    const Json leaf = m["document"]["layers"][0];
    Json group = m["document"]["layers"][2];
    Json node = leaf;
    for (int i = 0; i < 101; ++i) {
        Json g = group;
        g["content"]["children"] = Json::array({node});
        node = g;
    }
    m["document"]["layers"] = Json::array({node});
    auto r = load_bundle_from_bytes(with_manifest(good, m.dump()));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "limit exceeded: layer groups nested deeper than 100");
}

TEST(Bundle, TileEntryThatExpandsPastItsSizeIsRefused) {
    auto good = *encode_bundle_zip(sample_doc(), {});
    const Json m = Json::parse(manifest_of(good));
    const std::string hash = m["document"]["layers"][0]["content"]["surface"]["tiles"][0]["hash"];
    const std::string name = "tiles/" + hash + ".zst";
    // 64 MiB of zeros in a few KiB: decoding stops one byte past the tile's length.
    ScratchDir dir("bundle-bomb");
    auto z =
        run_command("head -c 67108864 /dev/zero | zstd -q -c > " + (dir / "bomb.zst").string());
    ASSERT_EQ(z.status, 0) << z.output;
    const auto bomb = testing::read_file(dir / "bomb.zst");
    auto a = zip_read_directory(good);
    ZipWriter w;
    for (const auto& e : a->entries) {
        (void)zip_write_entry(w, e.name,
                              e.name == name ? bomb : *read_zip_entry_data(*a, e, UINT64_MAX));
    }
    auto r = load_bundle_from_bytes(*zip_write_directory(std::move(w)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "corrupt .velm bundle: " + name + ": expected 262144 bytes, got 262145");
}

TEST(Bundle, RandomDamageNeverCrashes) {
    const auto good = *encode_bundle_zip(sample_doc(), {});
    const std::string text = manifest_of(good);
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    int refused = 0;
    for (int i = 0; i < 300; ++i) {
        // Damaged archive bytes: a few random bytes anywhere.
        auto bytes = good;
        for (int k = 0; k < 1 + static_cast<int>(next() % 4); ++k) {
            bytes[next() % bytes.size()] = static_cast<std::uint8_t>(next());
        }
        refused += load_bundle_from_bytes(bytes).has_value() ? 0 : 1;
        // Damaged manifest text inside a sound archive.
        std::string t = text;
        const std::size_t at = next() % t.size();
        static constexpr char kChars[] = "{}[],:\"0-9e.ntf ";
        switch (next() % 3) {
            case 0:
                t.erase(at, 1 + next() % 8);
                break;
            case 1:
                t.insert(at, 1, kChars[next() % (sizeof kChars - 1)]);
                break;
            default:
                t[at] = kChars[next() % (sizeof kChars - 1)];
        }
        refused += load_bundle_from_bytes(with_manifest(good, t)).has_value() ? 0 : 1;
    }
    EXPECT_GT(refused, 300);
}

TEST(Bundle, KilledSaveLeavesThePreviousFile) {
    ScratchDir dir("bundle-kill");
    const auto target = dir / "doc.velm";
    BundleSaveState state;
    ASSERT_TRUE(save_bundle(state, sample_doc(), target, {}));
    const auto before = testing::read_file(target);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A larger document, saved again and again until the parent kills us.
        doc::Doc big = doc::Doc::make("big", {4096, 2048}, ColorMode::Rgb, SampleFormat::U8);
        big.layers.push_back(
            doc::Layer::make("noise", doc::Content{gradient_surface(4096, 2048, 0.5f)}));
        for (;;) {
            BundleSaveState fresh;
            (void)save_bundle(fresh, big, target, {});
        }
    }
    // Kill the child while its temporary file is being written.
    bool saw_temp = false;
    for (int i = 0; i < 4000 && !saw_temp; ++i) {
        for (const auto& e : fs::directory_iterator(dir.path())) {
            if (e.path().filename().string().ends_with(".vlsave.tmp"))
                saw_temp = true;
        }
        if (!saw_temp)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(saw_temp);
    const auto after = testing::read_file(target);
    // Either the old file, or a complete new one from an earlier finished save; never a mix.
    if (after != before) {
        ASSERT_TRUE(load_bundle_from_bytes(after));
    } else {
        EXPECT_TRUE(load_bundle_from_bytes(after));
    }
}

}  // namespace
}  // namespace velmora::format
