// Effect render jobs (visibility through clipping bases, the depth bound, the region, masks that
// hide effects) and the frame-stroke paint of groups (when there is one, what it holds, and what
// it draws).
#include <gtest/gtest.h>

#include <cmath>

#include "velmora/doc/doc.hpp"
#include "velmora/render/layer_jobs.hpp"

namespace velmora::render {
namespace {

doc::Layer styled(const Rect& r, const std::string& name) {
    auto s = raster::Surface::new_transparent({ColorMode::Rgb, SampleFormat::U8, true});
    s.fill_rect(r, std::vector<float>{1, 0, 0, 1});
    auto l = doc::Layer::make(name, doc::Content{s});
    l.effects.items.push_back(doc::Effect::make(doc::EffectKind::ColorOverlay));
    return l;
}

std::vector<std::string> names(const std::vector<doc::Layer>& jobs) {
    std::vector<std::string> out;
    for (const auto& j : jobs)
        out.push_back(j.name);
    return out;
}

TEST(EffectJobs, VisibilityRegionDepthAndHidingMasks) {
    auto hidden_base = styled({0, 0, 8, 8}, "hidden base");
    hidden_base.visible = false;
    auto clipped = styled({0, 0, 8, 8}, "clipped");
    clipped.clipped = true;
    auto far = styled({500, 500, 508, 508}, "far");
    auto masked = styled({0, 0, 8, 8}, "masked");
    masked.mask = doc::Mask::hide_all();
    masked.advanced.layer_mask_hides_effects = true;
    auto plain = styled({0, 0, 8, 8}, "plain");
    plain.effects.items.front().common()->enabled = false;
    std::vector<doc::Layer> kids{styled({0, 0, 8, 8}, "child")};
    std::vector<doc::Layer> list{hidden_base, clipped, far,
                                 masked,      plain,   doc::Layer::make_group("group", kids)};
    std::vector<doc::Layer> jobs;
    collect_effect_render_jobs(list, {0, 0, 64, 64}, 0, jobs);
    EXPECT_EQ(names(jobs), (std::vector<std::string>{"masked", "child"}));
    EXPECT_FALSE(jobs[0].mask);  // the job renders the effects without the mask that hides them
    EXPECT_TRUE(list[3].mask);

    // A group standing in a list of depth 64 is not entered.
    jobs.clear();
    collect_effect_render_jobs(std::span(list).subspan(5), {0, 0, 64, 64}, 64, jobs);
    EXPECT_TRUE(jobs.empty());
    collect_effect_render_jobs(std::span(list).subspan(5), {0, 0, 64, 64}, 63, jobs);
    EXPECT_EQ(names(jobs), (std::vector<std::string>{"child"}));
}

doc::Layer framed_group() {
    doc::Path square;
    square.subpaths.push_back({true,
                               {doc::Knot::corner({4, 4}), doc::Knot::corner({28, 4}),
                                doc::Knot::corner({28, 28}), doc::Knot::corner({4, 28})},
                               doc::PathOp::Combine});
    square.inverted = true;
    auto g = doc::Layer::make_group("frame", {});
    g.vector_mask = doc::VectorMask::from_path(square);
    doc::ShapeStroke stroke;
    stroke.width = 2.0f;
    g.content.group()->frame_stroke = stroke;
    return g;
}

TEST(FrameStrokePaint, WhenAndWhat) {
    const auto paint = frame_stroke_paint(framed_group());
    ASSERT_TRUE(paint);
    EXPECT_EQ(paint->path.subpaths, framed_group().vector_mask->path.subpaths);
    EXPECT_FALSE(paint->path.inverted);
    EXPECT_FALSE(paint->fill);
    EXPECT_EQ(paint->stroke->width, 2.0f);
    EXPECT_EQ(paint->feather, 0.0f);
    EXPECT_EQ(paint->density, 1.0f);

    struct Case {
        const char* name;
        void (*edit)(doc::Layer&);
    };
    const Case cases[] = {
        {"no stroke", [](doc::Layer& g) { g.content.group()->frame_stroke.reset(); }},
        {"zero width", [](doc::Layer& g) { g.content.group()->frame_stroke->width = 0.0f; }},
        {"infinite width",
         [](doc::Layer& g) { g.content.group()->frame_stroke->width = INFINITY; }},
        {"NaN width", [](doc::Layer& g) { g.content.group()->frame_stroke->width = NAN; }},
        {"clear stroke", [](doc::Layer& g) { g.content.group()->frame_stroke->opacity = 0.0f; }},
        {"mask off", [](doc::Layer& g) { g.vector_mask->enabled = false; }},
        {"no mask", [](doc::Layer& g) { g.vector_mask.reset(); }},
        {"no knots", [](doc::Layer& g) { g.vector_mask->path.subpaths.front().knots.clear(); }},
        {"not a group",
         [](doc::Layer& g) {
             g.content = doc::Content{
                 raster::Surface::new_transparent({ColorMode::Rgb, SampleFormat::U8, true})};
         }},
    };
    for (const auto& c : cases) {
        auto g = framed_group();
        c.edit(g);
        EXPECT_FALSE(frame_stroke_paint(g)) << c.name;
    }
}

TEST(FrameStrokePaint, DrawsTheOutlineOnly) {
    const auto paint = frame_stroke_paint(framed_group());
    ASSERT_TRUE(paint);
    const auto s =
        draw_shape_paint(*paint, {ColorMode::Rgb, SampleFormat::F32, true}, {0, 0, 32, 32});
    float edge[4], centre[4], outside[4];
    s.get_pixel(16, 4, edge);
    s.get_pixel(16, 16, centre);
    s.get_pixel(1, 1, outside);
    EXPECT_GT(edge[3], 0.9f);
    EXPECT_EQ(edge[0], 0.0f);  // the default paint is black
    EXPECT_EQ(centre[3], 0.0f);
    EXPECT_EQ(outside[3], 0.0f);
}

}  // namespace
}  // namespace velmora::render
