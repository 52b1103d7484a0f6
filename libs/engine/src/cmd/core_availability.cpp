// Availability checks of the core entries: the short lower-case reasons a listing shows and the
// executor wraps as "command `{}` is not available right now: {}".
#include <fmt/format.h>

#include "cmd/core_handlers.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/engine/session.hpp"

namespace velmora::engine::detail {

namespace {

using Reason = std::optional<std::string>;

const doc::Layer* active_layer(const Session& s) {
    const Document* d = s.active_document();
    if (d == nullptr || !d->active_layer) {
        return nullptr;
    }
    return d->content->layer_by_id(*d->active_layer);
}

// "a Group", "an Adjustment", ... for a layer that is not a pixel layer; none for pixels.
std::optional<std::string> kind_phrase(const doc::Layer& l) {
    switch (l.content.kind()) {
        case doc::ContentKind::Raster:
            return std::nullopt;
        case doc::ContentKind::Group:
            return std::string("a Group");
        case doc::ContentKind::Adjustment:
            return std::string("an Adjustment");
        case doc::ContentKind::Fill:
            return std::string("a Fill");
        case doc::ContentKind::Text:
            return std::string("a Type");
        case doc::ContentKind::Shape:
            return std::string("a Shape");
        case doc::ContentKind::Smart:
            return std::string("a Smart Object");
    }
    return std::nullopt;
}

Reason pixel_layer_reason(const Session& s, const char* no_document) {
    if (!s.has_open_document()) {
        return std::string(no_document);
    }
    const doc::Layer* l = active_layer(s);
    if (l == nullptr) {
        return std::string("no active layer");
    }
    if (auto k = kind_phrase(*l)) {
        return fmt::format("active layer is {} layer, not a pixel layer", *k);
    }
    return std::nullopt;
}

}  // namespace

Reason requires_document(const Session& s) {
    return s.has_open_document() ? std::nullopt : Reason("no document");
}

Reason requires_active_layer(const Session& s) {
    if (!s.has_open_document()) {
        return std::string("no document open");
    }
    return active_layer(s) ? std::nullopt : Reason("no active layer");
}

Reason requires_selection(const Session& s) {
    const Document* d = s.active_document();
    return d && d->content->selection ? std::nullopt : Reason("no selection");
}

Reason undo_check(const Session& s) {
    const Document* d = s.active_document();
    return d && can_undo(d->history) ? std::nullopt : Reason("nothing to undo");
}

Reason redo_check(const Session& s) {
    const Document* d = s.active_document();
    return d && can_redo(d->history) ? std::nullopt : Reason("nothing to redo");
}

Reason clear_history_check(const Session& s) {
    const Document* d = s.active_document();
    if (d == nullptr) {
        return std::string("no document open");
    }
    if (d->history.kept.empty() && d->history.redo_stack.empty()) {
        return std::string("the current state is the only state");
    }
    return std::nullopt;
}

Reason step_forward_check(const Session& s) {
    const Document* d = s.active_document();
    if (d == nullptr) {
        return std::string("no document open");
    }
    return can_redo(d->history) ? std::nullopt : Reason("no later state");
}

Reason step_back_check(const Session& s) {
    const Document* d = s.active_document();
    if (d == nullptr) {
        return std::string("no document open");
    }
    return can_undo(d->history) ? std::nullopt : Reason("no earlier state");
}

Reason delete_state_check(const Session& s) {
    const Document* d = s.active_document();
    bool ok = d && (!d->history.kept.empty() ||
                    (d->history.non_linear && !d->history.redo_stack.empty()));
    return ok ? std::nullopt : Reason("the oldest state can't be deleted");
}

Reason select_state_check(const Session& s) {
    const Document* d = s.active_document();
    if (d == nullptr) {
        return std::string("no document open");
    }
    if (d->history.kept.empty() && d->history.redo_stack.empty() && !d->history.cleared) {
        return std::string("the history holds only one state");
    }
    return std::nullopt;
}

Reason fill_availability(const Session& s) {
    const Document* d = s.active_document();
    if (d == nullptr) {
        return std::string("no document open");
    }
    if (d->content->quick_mask || d->channel_targeting.kind == ChannelTargeting::Kind::Channel) {
        return std::nullopt;
    }
    return pixel_layer_reason(s, "no document open");
}

Reason desaturate_availability(const Session& s) {
    return pixel_layer_reason(s, "no document open");
}

Reason stamp_down_availability(const Session& s) {
    if (!s.has_open_document()) {
        return std::string("no document");
    }
    return active_layer(s) ? std::nullopt : Reason("no active layer");
}

Reason vanishing_point_availability(const Session& s) {
    if (!s.has_open_document()) {
        return std::string("no document open");
    }
    const doc::Layer* l = active_layer(s);
    if (l == nullptr) {
        return std::string("no active layer");
    }
    if (auto k = kind_phrase(*l)) {
        return fmt::format("Vanishing Point needs a pixel layer (active layer is {} layer)", *k);
    }
    return std::nullopt;
}

Reason mask_overlay_availability(const Session& s) {
    if (!s.has_open_document()) {
        return std::string("no document open");
    }
    const doc::Layer* l = active_layer(s);
    if (l == nullptr) {
        return std::string("no active layer");
    }
    if (!l->mask) {
        return fmt::format("layer \"{}\" has no layer mask", l->name);
    }
    return std::nullopt;
}

}  // namespace velmora::engine::detail
