// The compositor's entry for adjustment layers: prepared Levels and Curves tables built once per
// render, the choice between them and the general tone road, and the pool split of pixel runs.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <mutex>

#include "adjust_detail.hpp"
#include "velmora/compose/adjust.hpp"
#include "velmora/compose/adjust_luts.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/doc/layer.hpp"

namespace velmora::compose {

using A = doc::Adjustment;

std::uint8_t depth_code(SampleFormat f) {
    switch (f) {
        case SampleFormat::U8:
            return kDepthU8;
        case SampleFormat::U16:
            return kDepthU16;
        case SampleFormat::F32:
            return kDepthF32;
    }
    return kDepthOther;
}

SampleFormat depth_format(std::uint8_t depth) {
    return depth == kDepthU16   ? SampleFormat::U16
           : depth == kDepthF32 ? SampleFormat::F32
                                : SampleFormat::U8;
}

void detail::parallel_pixels(std::size_t count, void (*body)(void*, std::size_t, std::size_t),
                             void* ctx) {
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, count, kMinTaskPixels),
        [&](const tbb::blocked_range<std::size_t>& r) { body(ctx, r.begin(), r.end()); });
}

struct AdjustmentTables::Slot {
    const doc::Adjustment* adjustment;
    std::once_flag once;
    color::ToneTables tables;
};

AdjustmentTables::AdjustmentTables(const std::vector<const doc::Adjustment*>& adjustments,
                                   SampleFormat depth)
    : depth_(depth) {
    for (const doc::Adjustment* a : adjustments) {
        auto s = std::make_unique<Slot>();
        s->adjustment = a;
        slots_.push_back(std::move(s));
    }
}

AdjustmentTables::~AdjustmentTables() = default;

const color::ToneTables* AdjustmentTables::find(const doc::Adjustment& adj) const {
    for (const auto& s : slots_) {
        if (s->adjustment != &adj)
            continue;
        std::call_once(s->once, [&] { s->tables = build_adjustment_lut(adj, depth_); });
        return &s->tables;
    }
    return nullptr;
}

std::vector<const doc::Adjustment*> slot_adjustments(const Compositor& comp) {
    std::vector<const doc::Adjustment*> out;
    for (const doc::Layer* l : comp.adjustment_slots())
        if (const doc::Adjustment* a = l->content.adjustment())
            out.push_back(a);
    return out;
}

namespace {

color::ToneSpace tone_space(doc::AdjustmentSpace s) {
    switch (s) {
        case doc::AdjustmentSpace::Rgb:
            return color::ToneSpace::Rgb;
        case doc::AdjustmentSpace::Cmyk:
            return color::ToneSpace::Cmyk;
        case doc::AdjustmentSpace::Lab:
            return color::ToneSpace::Lab;
    }
    return color::ToneSpace::Rgb;
}

}  // namespace

void apply_adjustment_rows(const Compositor& comp, const doc::Adjustment& adj, RgbaImage& image,
                           const AdjustmentTables* tables) {
    const SampleFormat f = comp.sample_format();
    const auto* lv = adj.get<A::Levels>();
    const auto* cv = adj.get<A::Curves>();
    const bool float_rgb_levels =
        lv && lv->space == doc::AdjustmentSpace::Rgb && f == SampleFormat::F32;
    const color::ToneTables* t =
        (lv || cv) && !float_rgb_levels && tables ? tables->find(adj) : nullptr;
    if (!t) {
        apply_tone_rows(adj, image,
                        ToneOptions{comp.tone_gamma(), depth_code(f), comp.color_mode()});
        return;
    }
    const std::array<bool, 3> flags = adjustment_identity_flags(adj, f);
    if (flags[0] && flags[1] && flags[2])
        return;
    const doc::AdjustmentSpace sp = lv ? lv->space : cv->space;
    const bool extend = cv && sp == doc::AdjustmentSpace::Rgb && f == SampleFormat::F32 &&
                        comp.color_mode() == ColorMode::Rgb;
    float* base = image.data();
    detail::for_pixel_runs(image.pixels.size(), [&](std::size_t a, std::size_t b) {
        color::apply_tone_values({base + 4 * a, 4 * (b - a)}, tone_space(sp), *t, flags, extend);
    });
}

}  // namespace velmora::compose
