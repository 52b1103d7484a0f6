#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "smart/smart_place.hpp"
#include "smart/smart_render.hpp"
#include "smart/smart_source.hpp"
#include "smart_fixtures.hpp"
#include "velmora/engine/doc_path.hpp"

using namespace velmora;
using namespace velmora::engine;
using namespace velmora::engine::smart_fixtures;

namespace {

doc::Doc host(int w = 16, int h = 16) {
    return doc::Doc::make("host", doc::Size{std::uint32_t(w), std::uint32_t(h)}, ColorMode::Rgb,
                          SampleFormat::U8);
}

std::array<float, 4> pixel(const doc::Doc& d, doc::LayerId id, int x, int y) {
    const auto& cache = d.layer_by_id(id)->content.smart()->cache;
    std::array<float, 4> px{};
    if (cache) {
        cache->get_pixel(x, y, px);
    }
    return px;
}

std::string error_of(const tl::expected<void, CommandError>& r) {
    return r ? "ok" : r.error().text();
}

}  // namespace

TEST(SmartRender, EntryErrorsNameTheCause) {
    ScratchDir dir;
    doc::Doc d = host();
    d.layers.push_back(doc::Layer::make("pixels", doc::Content{raster::Surface()}));
    d.layers.push_back(linked_layer("gone", dir / "missing.png"));
    d.layers.push_back(linked_layer("remote", "file://server/share/x.png"));
    d.layers.push_back(linked_layer("relative", "x.png"));
    d.layers.push_back(linked_layer("empty", ""));
    const std::string unavailable =
        "the smart object's contents are unavailable (missing linked file?), so it can't be "
        "re-rendered";
    struct Case {
        doc::LayerId id;
        std::string message;
    } cases[] = {
        {999999999, "no such layer 999999999"},
        {d.layers[0].id, "the layer is not a smart object"},
        {d.layers[1].id, unavailable},
        {d.layers[2].id,
         "the linked file file://server/share/x.png is not opened: the path is on "
         "another computer"},
        {d.layers[3].id, unavailable},  // relative, and the document was never saved
        {d.layers[4].id, "the linked file  is not opened: the path is not valid"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(smart::with_shared_render_context(d, c.id)), c.message);
    }
    auto fresh = smart::render_smart_object_fresh(d, d.layers[1].id);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(*fresh);
}

TEST(SmartRender, FailedRenderKeepsTheOldCache) {
    ScratchDir dir;
    write_file(dir.path / "a.png", png_bytes(2, 2, {255, 0, 0, 255}));
    doc::Doc d = host();
    d.layers.push_back(linked_layer("a", dir / "a.png"));
    const auto id = d.layers[0].id;
    ASSERT_EQ(error_of(smart::with_shared_render_context(d, id)), "ok");
    const raster::Surface before = *d.layers[0].content.smart()->cache;
    std::filesystem::remove(dir.path / "a.png");
    EXPECT_NE(error_of(smart::with_shared_render_context(d, id)), "ok");
    EXPECT_TRUE(*d.layers[0].content.smart()->cache == before);
}

TEST(SmartRender, PlacementMovesWholePixelsAndResamplesFractions) {
    ScratchDir dir;
    write_file(dir.path / "a.png", png_bytes(2, 2, {255, 0, 0, 255}));
    doc::Doc d = host();
    d.layers.push_back(linked_layer("identity", dir / "a.png"));
    d.layers.push_back(linked_layer("moved", dir / "a.png", doc::Affine::translate(5, 3)));
    d.layers.push_back(linked_layer("half", dir / "a.png", doc::Affine::translate(0.5, 0)));
    d.layers.push_back(linked_layer("scaled", dir / "a.png", doc::Affine::scale(4, 4)));
    for (const auto& l : d.layers) {
        ASSERT_EQ(error_of(smart::with_shared_render_context(d, l.id)), "ok") << l.name;
    }
    const std::array<float, 4> red{1, 0, 0, 1}, clear{0, 0, 0, 0};
    EXPECT_EQ(pixel(d, d.layers[0].id, 0, 0), red);
    EXPECT_EQ(pixel(d, d.layers[0].id, 1, 1), red);
    EXPECT_EQ(pixel(d, d.layers[0].id, 2, 0), clear);
    EXPECT_EQ(d.layers[0].content.smart()->cache->content_bounds(), (Rect{0, 0, 2, 2}));
    EXPECT_EQ(d.layers[1].content.smart()->cache->content_bounds(), (Rect{5, 3, 7, 5}));
    EXPECT_EQ(pixel(d, d.layers[1].id, 5, 3), red);
    // Half a pixel to the right: both edges are partly covered, so they are resampled.
    auto edge = pixel(d, d.layers[2].id, 0, 0);
    EXPECT_GT(edge[3], 0.0f);
    EXPECT_LT(edge[3], 1.0f);
    EXPECT_EQ(edge[0], 1.0f);  // colour does not bleed from the transparent outside
    EXPECT_GT(pixel(d, d.layers[2].id, 2, 0)[3], 0.0f);
    EXPECT_EQ(d.layers[3].content.smart()->cache->content_bounds(), (Rect{0, 0, 8, 8}));
    EXPECT_EQ(pixel(d, d.layers[3].id, 4, 4), red);
}

TEST(SmartRender, PerspectiveMatchesTheEquivalentAffine) {
    ScratchDir dir;
    write_file(dir.path / "a.png", png_bytes(3, 3, {0, 128, 255, 255}));
    doc::Doc d = host();
    d.layers.push_back(linked_layer("affine", dir / "a.png", doc::Affine{{2, 0, 0, 1.5, 1.25, 2}}));
    d.layers.push_back(linked_layer("matrix", dir / "a.png", doc::Affine::translate(100, 100)));
    d.layers[1].content.smart()->perspective = std::array<double, 8>{2, 0, 1.25, 0, 1.5, 2, 0, 0};
    for (const auto& l : d.layers) {
        ASSERT_EQ(error_of(smart::with_shared_render_context(d, l.id)), "ok") << l.name;
    }
    EXPECT_TRUE(*d.layers[0].content.smart()->cache == *d.layers[1].content.smart()->cache);
}

TEST(SmartRender, GapsAnswerNotBuiltYet) {
    ScratchDir dir;
    write_file(dir.path / "a.png", png_bytes(2, 2, {255, 0, 0, 255}));
    doc::Doc d = host();
    d.layers.push_back(linked_layer("filtered", dir / "a.png"));
    d.layers[0].content.smart()->smart_filters.push_back(
        doc::SmartFilter{"filter.blur.gaussianBlur", nlohmann::json{{"radius", 2}}});
    d.layers.push_back(linked_layer("stack", dir / "a.png"));
    d.layers[1].content.smart()->stack_mode = doc::StackMode::Median;
    EXPECT_EQ(error_of(smart::with_shared_render_context(d, d.layers[0].id)),
              "rendering smart filters is not built yet");
    EXPECT_EQ(error_of(smart::with_shared_render_context(d, d.layers[1].id)),
              "rendering stack-mode smart objects is not built yet");
    // Hidden filters and disabled stacks render the placed contents alone.
    d.layers[0].content.smart()->filters_enabled = false;
    EXPECT_EQ(error_of(smart::with_shared_render_context(d, d.layers[0].id)), "ok");
    d.layers[0].content.smart()->filters_enabled = true;
    d.layers[0].content.smart()->smart_filters[0].visible = false;
    EXPECT_EQ(error_of(smart::with_shared_render_context(d, d.layers[0].id)), "ok");
}

TEST(SmartRender, CommandHookGuardsFiltersAndLinkedFiles) {
    ScratchDir dir;
    write_file(dir.path / "a.png", png_bytes(2, 2, {255, 0, 0, 255}));
    doc::Doc d = host();
    d.layers.push_back(linked_layer("a", dir / "a.png"));
    d.layers[0].content.smart()->smart_filters.push_back(
        doc::SmartFilter{"filter.blur.gaussianBlur", nlohmann::json::object()});
    std::vector<std::string> asked;
    CommandHook hook = [&](std::string_view id,
                           const nlohmann::json&) -> std::optional<CommandError> {
        asked.emplace_back(id);
        return CommandError::message("refused " + std::string(id));
    };
    ThreadContextScope scope(std::nullopt, &hook);
    EXPECT_EQ(error_of(smart::with_shared_render_context(d, d.layers[0].id)),
              "refused filter.blur.gaussianBlur");
    d.layers[0].content.smart()->filters_enabled = false;
    auto r = smart::render_smart_object_fresh(d, d.layers[0].id);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);  // the linked file read was refused
    EXPECT_EQ(asked.back(), "layer.smartObjects.updateModifiedContent");
}

TEST(SmartRender, UnsupportedFilterNames) {
    doc::SmartObject so;
    so.smart_filters = {
        {"psd.unsupportedFilter", nlohmann::json{{"name", "Oil Paint"}}},
        {"psd.unsupportedFilter", nlohmann::json{{"name", 3}}},
        {"filter.noSuchThing", nlohmann::json::object(), BlendMode::Normal, 1.0f, false},
        {"image.adjustments.invert", nlohmann::json::object()},
    };
    EXPECT_EQ(smart::unsupported_smart_filter_names(so),
              (std::vector<std::string>{"Oil Paint", "psd.unsupportedFilter"}));
    so.filters_enabled = false;
    EXPECT_TRUE(smart::unsupported_smart_filter_names(so).empty());
}

TEST(SmartSource, EmbeddedContentsShareTheBlobAndDecodeErrorsNameTheFile) {
    doc::Doc d = host();
    d.layers.push_back(embedded_layer("e", "e.png", png_bytes(1, 1, {0, 255, 0, 255})));
    const auto& src = d.layers[0].content.smart()->source;
    auto c = smart::resolve_smart_object_source(d, src);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->bytes.shares_with(std::get<doc::SmartSource::Embedded>(src.value).blob));
    ASSERT_EQ(error_of(smart::with_shared_render_context(d, d.layers[0].id)), "ok");
    EXPECT_EQ(pixel(d, d.layers[0].id, 0, 0), (std::array<float, 4>{0, 1, 0, 1}));

    const std::vector<std::uint8_t> junk{'n', 'o', 't', ' ', 'a', 'n',
                                         ' ', 'i', 'm', 'a', 'g', 'e'};
    for (const char* name : {"c.velm", "c.png", "c.bin"}) {
        auto r = smart::decode_smart_object_contents(name, junk);
        ASSERT_FALSE(r);
        const std::string head =
            std::string("can't read smart object contents \"") + name + "\": " + name + ": ";
        EXPECT_EQ(r.error().text().rfind(head, 0), 0u) << r.error().text();
    }
}

TEST(SmartSource, HostileContentsFailCleanly) {
    doc::Doc d = host();
    auto big = png_bytes(1, 1, {0, 0, 0, 255});
    big[18] = big[19] = big[22] = big[23] = 0xff;  // 65535 × 65535, one pixel of data
    auto truncated = png_bytes(4, 4, {0, 0, 0, 255});
    truncated.resize(30);
    for (auto* bytes : {&big, &truncated}) {
        d.layers.push_back(embedded_layer("e", "e.png", *bytes));
        auto r = smart::with_shared_render_context(d, d.layers.back().id);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text().rfind("can't read smart object contents \"e.png\": e.png: ", 0),
                  0u)
            << r.error().text();
    }
}

TEST(SmartSource, LinkedNamesAndHostFormats) {
    EXPECT_EQ(smart::linked_file_name("/a/b/c.png"), "c.png");
    EXPECT_EQ(smart::linked_file_name("C:\\x\\y.psd"), "y.psd");
    EXPECT_EQ(smart::linked_file_name("dir/"), "");
    EXPECT_EQ(smart::linked_file_name("plain"), "plain");
    auto d = doc::Doc::make("h", {4, 4}, ColorMode::Duotone, SampleFormat::U16);
    EXPECT_EQ(smart::host_pixel_format(d),
              (PixelFormat{ColorMode::Grayscale, SampleFormat::U16, true}));
    d.mode = ColorMode::Indexed;
    EXPECT_EQ(smart::host_pixel_format(d).mode, ColorMode::Rgb);
}

TEST(SmartPlace, DegenerateAndHugePlacements) {
    auto s = raster::Surface::new_transparent(PixelFormat{ColorMode::Rgb, SampleFormat::U8, true});
    const float red[4] = {1, 0, 0, 1};
    s.fill_rect(Rect{0, 0, 4, 4}, red);
    auto flat = smart::place_contents(s, Rect{0, 0, 4, 4}, std::nullopt,
                                      doc::Affine{{0, 0, 0, 0, 3, 3}}, nullptr, 1.0);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->tile_count(), 0u);
    auto huge = smart::place_contents(s, Rect{0, 0, 4, 4}, std::nullopt,
                                      doc::Affine::scale(1e6, 1e6), nullptr, 1.0);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().text(),
              "not enough memory for this operation (requested surface allocation is too large); "
              "the document was not changed");
    auto nan = smart::place_contents(s, Rect{0, 0, 4, 4}, std::nullopt,
                                     doc::Affine{{NAN, 0, 0, 1, 0, 0}}, nullptr, 1.0);
    ASSERT_TRUE(nan);
    EXPECT_EQ(nan->tile_count(), 0u);
}
