// CMYK and Lab layer chains: which plain stacks qualify, and the CMYK chain composited over a
// rectangle in inks, for display regions and for CMYK surfaces.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "velmora/color/cmyk.hpp"
#include "velmora/compose/adjust_chains.hpp"
#include "velmora/compose/adjust_luts.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/doc/doc.hpp"

namespace velmora::compose {

using A = doc::Adjustment;

std::size_t CmykChain::adjustment_count() const {
    return static_cast<std::size_t>(
        std::count_if(entries.begin(), entries.end(),
                      [](const auto& e) { return e.kind != CmykChainEntry::Kind::Pixels; }));
}

namespace {

float layer_weight(const doc::Layer& l) {
    return std::clamp(l.opacity * l.fill_opacity, 0.0f, 1.0f);
}

const doc::Mask* enabled_mask(const doc::Layer& l) {
    return l.mask && l.mask->enabled ? &*l.mask : nullptr;
}

/// The group conditions both chains share: 1 qualifies, 0 does not, -1 ends the whole walk.
int group_qualifies(const doc::Layer& g) {
    if (g.effects.any_enabled())
        return -1;
    const bool plain = !enabled_mask(g) && layer_weight(g) >= 1.0f &&
                       !g.content.group()->artboard && !g.clipped &&
                       !(g.vector_mask && g.vector_mask->enabled) && g.excluded_channels == 0 &&
                       !g.blend_if.limits() && g.advanced == doc::AdvancedBlending{};
    return plain && (g.blend == BlendMode::PassThrough || g.blend == BlendMode::Normal) ? 1 : 0;
}

std::optional<CmykChainEntry> cmyk_adjustment_entry(const doc::Layer& l, SampleFormat depth) {
    const A& adj = *l.content.adjustment();
    CmykChainEntry e;
    e.mask = enabled_mask(l);
    e.weight = layer_weight(l);
    e.adjustment = &adj;
    switch (adj.kind()) {
        case A::Kind::BrightnessContrast: {
            const auto& b = *adj.get<A::BrightnessContrast>();
            const auto t = brightness_contrast_table(b.brightness, b.contrast, b.legacy);
            e.kind = CmykChainEntry::Kind::Table;
            e.tables = {t, t, t, t};
            return e;
        }
        case A::Kind::Levels:
        case A::Kind::Curves: {
            const auto* lv = adj.get<A::Levels>();
            const auto sp = lv ? lv->space : adj.get<A::Curves>()->space;
            if (sp != doc::AdjustmentSpace::Cmyk)
                return std::nullopt;
            e.kind = CmykChainEntry::Kind::Table;
            e.tables = build_adjustment_lut(adj, depth);
            return e;
        }
        case A::Kind::HueSaturation:
            if (adj.get<A::HueSaturation>()->colorize)
                return std::nullopt;
            e.kind = CmykChainEntry::Kind::Buffer;
            return e;
        case A::Kind::ColorBalance:
            e.kind = CmykChainEntry::Kind::Buffer;
            return e;
        case A::Kind::Invert:
        case A::Kind::Posterize:
        case A::Kind::Threshold:
            e.kind = CmykChainEntry::Kind::PerPixel;
            return e;
        default:
            return std::nullopt;
    }
}

}  // namespace

bool qualifies_for_simple_path(const doc::Layer& l) {
    const bool feathered_mask =
        l.mask && l.mask->enabled && std::isfinite(l.mask->feather) && l.mask->feather > 0.0f;
    return l.blend == BlendMode::Normal && !l.clipped && !feathered_mask &&
           !(l.vector_mask && l.vector_mask->enabled) && !l.effects.any_enabled() &&
           l.excluded_channels == 0 && !l.blend_if.limits() &&
           l.advanced == doc::AdvancedBlending{} && !l.video;
}

bool layer_tree_adjustment_chain(const std::vector<doc::Layer>& layers, SampleFormat depth,
                                 bool allowed, std::vector<CmykChainEntry>& out,
                                 std::size_t level) {
    if (level > kChainDepthLimit)
        return false;
    for (const doc::Layer& l : layers) {
        if (!l.visible)
            continue;
        if (const raster::Surface* s = l.content.raster()) {
            if (!qualifies_for_simple_path(l) || s->format().mode != ColorMode::Cmyk)
                return false;
            CmykChainEntry e;
            e.surface = s, e.mask = enabled_mask(l), e.weight = layer_weight(l);
            out.push_back(std::move(e));
        } else if (l.content.group()) {
            if (group_qualifies(l) != 1 ||
                !layer_tree_adjustment_chain(*l.children(), depth,
                                             l.blend == BlendMode::PassThrough && allowed, out,
                                             level + 1))
                return false;
        } else if (l.content.adjustment()) {
            if (!allowed || !qualifies_for_simple_path(l))
                return false;
            auto e = cmyk_adjustment_entry(l, depth);
            if (!e)
                return false;
            out.push_back(std::move(*e));
        } else {
            return false;
        }
    }
    return true;
}

std::optional<CmykChain> cmyk_simple_chain(const doc::Doc& doc) {
    if (doc.mode != ColorMode::Cmyk)
        return std::nullopt;
    CmykChain chain;
    chain.depth = doc.depth;
    if (!layer_tree_adjustment_chain(doc.layers, doc.depth, true, chain.entries))
        return std::nullopt;
    return chain;
}

bool layer_tree_simple_path(const std::vector<doc::Layer>& layers, SampleFormat depth, bool allowed,
                            std::vector<LabChainEntry>& out, std::size_t level) {
    if (level > kChainDepthLimit)
        return false;
    for (const doc::Layer& l : layers) {
        if (!l.visible)
            continue;
        if (const raster::Surface* s = l.content.raster()) {
            if (!qualifies_for_simple_path(l) || s->format().mode != ColorMode::Lab)
                return false;
            out.push_back({false, layer_weight(l), enabled_mask(l), s, std::nullopt});
        } else if (l.content.group()) {
            if (group_qualifies(l) != 1 ||
                !layer_tree_simple_path(*l.children(), depth,
                                        l.blend == BlendMode::PassThrough && allowed, out,
                                        level + 1))
                return false;
        } else if (const A* adj = l.content.adjustment()) {
            if (!allowed || !qualifies_for_simple_path(l))
                return false;
            auto k = pixel_kernel(*adj, depth_code(depth));
            if (!k)
                return false;
            out.push_back({true, layer_weight(l), enabled_mask(l), nullptr, std::move(k)});
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace velmora::compose
