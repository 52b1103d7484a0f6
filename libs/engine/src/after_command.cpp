// Bookkeeping after every successful command: the masked-layer link, the state Edit › Fade
// works on, and the command log from which the last filter repeats and actions record.
// Layer-based slices, script events and the brush-preset sync join here with their families.
#include <nlohmann/json.hpp>

#include "engine_internal.hpp"
#include "family_seams.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/engine/registry.hpp"

namespace velmora::engine::detail {

using nlohmann::json;

namespace {

bool starts_with(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

const raster::Surface* content_pixels(const doc::Layer& l) {
    if (const auto* r = l.content.raster()) {
        return r;
    }
    if (const auto* t = l.content.text()) {
        return t->cache ? &*t->cache : nullptr;
    }
    if (const auto* s = l.content.shape()) {
        return s->cache ? &*s->cache : nullptr;
    }
    if (const auto* so = l.content.smart()) {
        return so->cache ? &*so->cache : nullptr;
    }
    return nullptr;
}

void update_masked_link(Document& d) {
    if (!d.masked_link) {
        return;
    }
    const doc::Layer* l = d.active_layer && *d.active_layer == d.masked_link->layer
                              ? d.content->layer_by_id(d.masked_link->layer)
                              : nullptr;
    bool has_mask = false;
    if (l != nullptr) {
        has_mask = d.masked_link->filter_mask
                       ? (l->content.smart() && l->content.smart()->filter_mask.has_value())
                       : l->mask.has_value();
    }
    if (!has_mask) {
        d.masked_link.reset();
    }
}

bool fadeable(std::string_view id) {
    for (auto p : {"filter.", "image.adjustments.", "paint."}) {
        if (starts_with(id, p)) {
            return true;
        }
    }
    for (auto e : {"edit.fill", "edit.stroke", "image.autoTone", "image.autoColor",
                   "image.autoContrast", "edit.contentAwareFill"}) {
        if (id == e) {
            return true;
        }
    }
    return false;
}

void update_fade_state(Session& s, Document& d, std::string_view id, const json& params) {
    const HistoryStore& h = d.history;
    std::string title = h.cleared         ? "Clear History"
                        : !h.kept.empty() ? h.current_title
                                          : std::string(id);
    json p = params;
    inject_channel_target_param(s, id, p);
    PaintTarget target = parse_paint_target(p);
    FadeState f{FadeState::Kind::LayerPixels, 0, title, d.doc_id(), d.revision};
    if (paints_channel_targets(id) && target.kind == PaintTarget::Kind::Channel &&
        target.channel < d.content->channels.size() +
                             static_cast<std::uint64_t>(color_channels(d.content->mode))) {
        f.kind = FadeState::Kind::Channel;
        f.target = target.channel;
        s.fade = std::move(f);
        return;
    }
    if (paints_channel_targets(id) && target.kind == PaintTarget::Kind::QuickMask &&
        d.content->quick_mask) {
        f.kind = FadeState::Kind::QuickMask;
        s.fade = std::move(f);
        return;
    }
    if (!d.active_layer) {
        return;
    }
    const doc::Layer* l = d.content->layer_by_id(*d.active_layer);
    if (l != nullptr && l->mask && !h.kept.empty() &&
        mask_only_changed(d.content->layers, *d.active_layer, h.kept.back().content)) {
        f.kind = FadeState::Kind::LayerMask;
    }
    f.target = *d.active_layer;
    s.fade = std::move(f);
}

}  // namespace

bool mask_only_changed(const std::vector<doc::Layer>& layers, std::uint64_t id,
                       const DocHandle& before) {
    const doc::Layer* now = doc::find_layer_by_id(layers, id);
    const doc::Layer* then = before ? doc::find_layer_by_id(before->layers, id) : nullptr;
    if (now == nullptr || then == nullptr) {
        return false;
    }
    const raster::Surface* a = content_pixels(*now);
    const raster::Surface* b = content_pixels(*then);
    bool same_pixels = (a == nullptr && b == nullptr) || (a && b && *a == *b);
    if (!same_pixels) {
        return false;
    }
    return !(now->mask == then->mask);
}

void after_command(Session& s, std::string_view id, const json& params, bool edits_document,
                   std::size_t log_length_before,
                   const std::optional<std::vector<std::uint64_t>>&) {
    if (Document* d = s.active_document()) {
        update_masked_link(*d);
        if (fadeable(id)) {
            update_fade_state(s, *d, id, params);
        }
    }
    if (!edits_document) {
        return;
    }
    const CommandSpec* spec = lookup_command(id);
    if (spec != nullptr && spec->recordable && s.command_log.size() > log_length_before) {
        // Steps that nested commands logged while this one ran are folded into it.
        s.command_log.resize(log_length_before);
    }
    s.command_log.emplace_back(std::string(id), std::make_shared<json>(params));
}

}  // namespace velmora::engine::detail
