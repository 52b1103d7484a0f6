// Arrange, clipping masks and layer masks: a layer moved within its own list, clipping created
// or released, and layer masks added or deleted, each as one undoable step.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cmd/layer_edit.hpp"
#include "cmd/session_handlers.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/engine/edit_step.hpp"
#include "velmora/engine/layer_place.hpp"
#include "velmora/engine/layer_tree.hpp"
#include "velmora/engine/target.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::engine::detail {

using nlohmann::json;

namespace {

constexpr std::int64_t kMaxSteps = 10000;

std::vector<doc::Layer>* parent_list(doc::Doc& d, const doc::IndexPath& path) {
    std::vector<doc::Layer>* list = &d.layers;
    for (std::size_t k = 0; k + 1 < path.size(); ++k) {
        list = (*list)[path[k]].children();
    }
    return list;
}

CommandResult arrange_layer(Session& s, const json& p, std::int64_t step) {
    auto target = target_layer_id(s, p);
    if (!target) {
        return tl::unexpected(target.error());
    }
    step = std::clamp(step, -kMaxSteps, kMaxSteps);
    return run_edit_step(s, "Arrange", [&](doc::Doc& d) -> CommandResult {
        auto path = d.layer_index_path(*target);
        if (!path) {
            return tl::unexpected(CommandError::no_such_layer(*target));
        }
        std::vector<doc::Layer>* list = parent_list(d, *path);
        const std::int64_t i = static_cast<std::int64_t>(path->back());
        if (path->size() == 1 && i == 0 && is_background_layer(d, d.layers[0])) {
            return tl::unexpected(CommandError::message("the Background layer can't be moved"));
        }
        const std::int64_t lowest =
            path->size() == 1 && !d.layers.empty() && is_background_layer(d, d.layers[0]) ? 1 : 0;
        const std::int64_t to =
            std::clamp(i + step, lowest, static_cast<std::int64_t>(list->size()) - 1);
        if (to == i) {
            return tl::unexpected(CommandError::message("layer can't move further"));
        }
        ClippingSnapshot snap = ClippingSnapshot::capture(d, {*target});
        ReorderPlan plan{{*target}, snap.clipped_ids, snap.groups};
        doc::Layer moved = std::move((*list)[static_cast<std::size_t>(i)]);
        list->erase(list->begin() + i);
        list->insert(list->begin() + to, std::move(moved));
        repair_clipping_after_removal(d, snap);
        update_clipping_after_reorder(d, {*target}, plan, false);
        return nullptr;
    });
}

CommandResult set_clipping_mask(Session& s, const json& p, bool create) {
    std::vector<std::uint64_t> ids;
    if (p.is_object() && p.contains("layer")) {
        auto t = target_layer_id(s, p);
        if (!t) {
            return tl::unexpected(t.error());
        }
        ids = {*t};
    } else if (const Document* d = s.active_document()) {
        ids = d->selected_layer_ids();
        if (create && ids.size() > 1) {
            ids.erase(ids.begin());
        }
    }
    return run_edit_step(s, create ? "Create Clipping Mask" : "Release Clipping Mask",
                         [&](doc::Doc& d) -> CommandResult {
                             for (auto id : ids) {
                                 doc::Layer* l = d.layer_mut_by_id(id);
                                 if (l == nullptr) {
                                     return tl::unexpected(CommandError::no_such_layer(id));
                                 }
                                 if (create) {
                                     l->clipped = true;
                                     continue;
                                 }
                                 if (l->clipped) {
                                     for (const doc::Layer* up = sibling_layer(d, id, 1);
                                          up && up->clipped; up = sibling_layer(d, up->id, 1)) {
                                         d.layer_mut_by_id(up->id)->clipped = false;
                                     }
                                 }
                                 d.layer_mut_by_id(id)->clipped = false;
                             }
                             return nullptr;
                         });
}

bool locked_all(const doc::Doc& d, std::uint64_t id) {
    return d.effective_locks(id).all;
}

CommandResult edit_layer_mask(Session& s, const json& p, const char* title,
                              std::optional<doc::Mask> mask, bool deselect) {
    const Document* doc = s.active_document();
    if (doc == nullptr) {
        return tl::unexpected(CommandError::no_document());
    }
    std::vector<std::uint64_t> ids;
    if (p.is_object() && p.contains("layer")) {
        auto t = target_layer_id(s, p);
        if (!t) {
            return tl::unexpected(t.error());
        }
        ids = {*t};
    } else {
        ids = doc->selected_layer_ids();
        if (ids.size() > 1) {
            std::erase_if(ids, [&](std::uint64_t id) {
                const doc::Layer* l = doc->content->layer_by_id(id);
                return l == nullptr || l->mask || is_background_layer(*doc->content, *l);
            });
            if (ids.empty()) {
                return tl::unexpected(
                    CommandError::message("none of the selected layers can take a layer mask"));
            }
        }
    }
    if (mask) {
        auto converted = convert_surface_format(std::move(mask->surface), doc->content->depth);
        if (!converted) {
            return tl::unexpected(converted.error());
        }
        mask->surface = std::move(*converted);
    }
    return run_edit_step(s, title, [&](doc::Doc& d) -> CommandResult {
        for (auto id : ids) {
            doc::Layer* l = d.layer_mut_by_id(id);
            if (l == nullptr) {
                return tl::unexpected(CommandError::no_such_layer(id));
            }
            if (locked_all(d, id)) {
                return tl::unexpected(CommandError::message(fmt::format(
                    "Could not complete your request because the layer \"{}\" is locked",
                    l->name)));
            }
            if (mask && is_background_layer(d, *l)) {
                l->name = "Layer 0";
                l->locks.transparency = false;
                l->locks.position = false;
            }
            l->mask = mask;
        }
        if (deselect) {
            d.selection.reset();
        }
        return nullptr;
    });
}

doc::Mask reveal_all_mask() {
    doc::Mask m;
    m.surface = raster::Surface::new_filled(
        PixelFormat{ColorMode::Grayscale, SampleFormat::U8, false}, std::array<float, 1>{1.0f});
    return m;
}

}  // namespace

CommandResult bring_forward_handler(Session& s, const json& p) {
    return arrange_layer(s, p, 1);
}
CommandResult send_backward_handler(Session& s, const json& p) {
    return arrange_layer(s, p, -1);
}
CommandResult bring_to_front_handler(Session& s, const json& p) {
    return arrange_layer(s, p, INT32_MAX);
}
CommandResult send_to_back_handler(Session& s, const json& p) {
    return arrange_layer(s, p, INT32_MIN);
}
CommandResult create_clipping_handler(Session& s, const json& p) {
    return set_clipping_mask(s, p, true);
}
CommandResult release_clipping_handler(Session& s, const json& p) {
    return set_clipping_mask(s, p, false);
}
CommandResult mask_reveal_all_handler(Session& s, const json& p) {
    return edit_layer_mask(s, p, "Add Layer Mask", reveal_all_mask(), false);
}
CommandResult mask_hide_all_handler(Session& s, const json& p) {
    return edit_layer_mask(s, p, "Add Layer Mask", doc::Mask::hide_all(), false);
}
CommandResult mask_reveal_selection_handler(Session& s, const json& p) {
    const Document* d = s.active_document();
    if (d == nullptr || !d->content->selection) {
        return tl::unexpected(CommandError::message("no selection"));
    }
    doc::Mask m;
    m.surface = *d->content->selection;
    return edit_layer_mask(s, p, "Add Layer Mask", std::move(m), true);
}
CommandResult mask_delete_handler(Session& s, const json& p) {
    return edit_layer_mask(s, p, "Delete Layer Mask", std::nullopt, false);
}

}  // namespace velmora::engine::detail
