#include "velmora/doc/text.hpp"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::doc;

namespace {

TextRun run(std::size_t len, float size) {
    TextRun r;
    r.style.size_pt = size;
    r.len = len;
    return r;
}

ParagraphRun para(std::size_t len, ParagraphAlign a) {
    ParagraphRun r;
    r.style.align = a;
    r.len = len;
    return r;
}

std::vector<std::size_t> lengths(const auto& runs) {
    std::vector<std::size_t> out;
    for (const auto& r : runs)
        out.push_back(r.len);
    return out;
}

}  // namespace

TEST(TextRuns, Normalisation) {
    TextData t;
    t.text = "h\u00e9llo";  // 6 bytes, the second character two bytes long
    t.runs = {run(2, 10), run(10, 20)};
    EXPECT_EQ(lengths(t.resolve_runs()), (std::vector<std::size_t>{3, 3}));

    t.runs = {run(1, 10)};
    EXPECT_EQ(lengths(t.resolve_runs()), (std::vector<std::size_t>{6}));  // last run grows

    t.font_family = "Inter";
    t.size_pt = 33;
    t.runs = {run(0, 10), run(0, 20)};
    auto base = t.resolve_runs();
    ASSERT_EQ(base.size(), 1u);
    EXPECT_EQ(base[0].len, 6u);
    EXPECT_EQ(base[0].style.size_pt, 33.0f);
    EXPECT_EQ(base[0].style.font_family, "Inter");

    t.runs = {run(SIZE_MAX, 10), run(3, 20)};  // saturating sum, later runs dropped
    EXPECT_EQ(lengths(t.resolve_runs()), (std::vector<std::size_t>{6}));

    TextData empty;
    empty.runs = {run(4, 18)};
    auto e = empty.resolve_runs();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].len, 0u);
    EXPECT_EQ(e[0].style.size_pt, 18.0f);
    EXPECT_EQ(TextData{}.resolve_runs().size(), 1u);
}

TEST(TextRuns, ParagraphAfterFinalLineBreak) {
    TextData t;
    t.text = "ab\n";
    t.paragraphs = {para(3, ParagraphAlign::Left), para(1, ParagraphAlign::Right)};
    auto p = t.resolve_paragraphs();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].len, 3u);
    EXPECT_EQ(p[1].len, 0u);
    EXPECT_EQ(p[1].style.align, ParagraphAlign::Right);

    t.paragraphs = {para(2, ParagraphAlign::Left), para(1, ParagraphAlign::Right)};
    EXPECT_EQ(lengths(t.resolve_paragraphs()), (std::vector<std::size_t>{2, 1}));
    t.paragraphs = {para(3, ParagraphAlign::Left)};
    EXPECT_EQ(lengths(t.resolve_paragraphs()), (std::vector<std::size_t>{3}));
    t.runs = {run(3, 10), run(1, 11)};  // character runs have no such rule
    EXPECT_EQ(lengths(t.resolve_runs()), (std::vector<std::size_t>{3}));
}

TEST(TextData, SyncFromFirstRun) {
    TextData t;
    t.sync_from_first_run();
    EXPECT_EQ(t.size_pt, 12.0f);
    TextRun r = run(1, 40);
    r.style.font_family = "Serif";
    r.style.color = Color{ColorMode::Rgb, {1, 0, 0, 0}, 1};
    t.runs = {r};
    t.sync_from_first_run();
    EXPECT_EQ(t.font_family, "Serif");
    EXPECT_EQ(t.size_pt, 40.0f);
    EXPECT_EQ(t.color, r.style.color);
}
