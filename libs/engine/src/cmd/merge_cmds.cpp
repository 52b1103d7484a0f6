// Merge down, merge group and flatten: layers rendered by the compositor and replaced by one
// pixel layer holding the rendering.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cmd/layer_edit.hpp"
#include "cmd/session_handlers.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/engine/edit_step.hpp"
#include "velmora/engine/target.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::engine::detail {

using nlohmann::json;

namespace {

doc::Layer* parent_list_slot(doc::Doc& d, const doc::IndexPath& path,
                             std::vector<doc::Layer>*& list) {
    list = &d.layers;
    for (std::size_t k = 0; k + 1 < path.size(); ++k) {
        list = (*list)[path[k]].children();
    }
    return &(*list)[path.back()];
}

doc::Layer merged_pixel_layer(std::uint64_t id, std::string name, raster::Surface pixels) {
    doc::Layer l = doc::Layer::make(std::move(name), doc::Content{std::move(pixels)});
    l.id = id;
    return l;
}

}  // namespace

CommandResult merge_down_handler(Session& s, const json& p) {
    auto target = target_layer_id(s, p);
    if (!target) {
        return tl::unexpected(target.error());
    }
    std::uint64_t lower_id = 0;
    auto r = run_edit_step(s, "Merge Down", [&](doc::Doc& d) -> CommandResult {
        auto path = d.layer_index_path(*target);
        if (!path) {
            return tl::unexpected(CommandError::no_such_layer(*target));
        }
        if (path->back() == 0) {
            return tl::unexpected(CommandError::message("no layer below to merge into"));
        }
        std::vector<doc::Layer>* list = nullptr;
        parent_list_slot(d, *path, list);
        const std::size_t i = path->back();
        const doc::Layer& upper = (*list)[i];
        const doc::Layer& lower = (*list)[i - 1];
        const PixelFormat f = composite_format(d);
        doc::Doc merge = doc::Doc::make("merge", d.size, f.mode, d.depth);
        merge.icc_profile = d.icc_profile;
        merge.layers.push_back(lower);
        merge.layers.push_back(upper);
        raster::Surface pixels = render_composite_converted(merge, canvas_rect(d));
        doc::Layer m = merged_pixel_layer(lower.id, lower.name, std::move(pixels));
        m.blend = lower.blend;
        m.locks = lower.locks;
        m.clipped = lower.clipped && upper.clipped;
        m.label = lower.label;
        m.link_group = lower.link_group;
        lower_id = lower.id;
        list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
        (*list)[i - 1] = std::move(m);
        return nullptr;
    });
    if (!r) {
        return r;
    }
    Document* doc = s.active_document();
    doc->active_layer = lower_id;
    doc->normalize_layer_selection();
    doc->set_pending_state_data({doc->active_layer, doc->selected});
    return nullptr;
}

CommandResult merge_group_handler(Session& s, const json& p) {
    auto target = target_layer_id(s, p);
    if (!target) {
        return tl::unexpected(target.error());
    }
    const Document* doc = s.active_document();
    const doc::Layer* g = doc ? doc->content->layer_by_id(*target) : nullptr;
    if (g == nullptr || !g->is_group()) {
        return tl::unexpected(CommandError::message("Merge Group needs a group"));
    }
    EditStepOptions opts;
    opts.active_after = *target;
    auto r = run_edit_step(
        s, "Merge Group",
        [&](doc::Doc& d) -> CommandResult {
            const doc::Layer* group = d.layer_by_id(*target);
            if (group == nullptr) {
                return tl::unexpected(CommandError::no_such_layer(*target));
            }
            if (!group->visible) {
                return tl::unexpected(CommandError::message("the group is hidden"));
            }
            doc::Doc render = d;
            doc::Layer copy = *group;
            copy.opacity = 1.0f;
            copy.blend = BlendMode::Normal;
            copy.clipped = false;
            render.layers.clear();
            render.layers.push_back(std::move(copy));
            raster::Surface pixels = render_composite_converted(render, canvas_rect(d));
            doc::Layer m = merged_pixel_layer(group->id, group->name, std::move(pixels));
            m.opacity = group->opacity;
            m.blend = group->blend == BlendMode::PassThrough ? BlendMode::Normal : group->blend;
            m.locks = group->locks;
            m.clipped = group->clipped;
            *d.layer_mut_by_id(*target) = std::move(m);
            return nullptr;
        },
        opts);
    if (!r) {
        return r;
    }
    return json{{"layer", *target}};
}

CommandResult flatten_handler(Session& s, const json&) {
    const std::uint64_t id = doc::next_layer_id();
    EditStepOptions opts;
    opts.active_after = id;
    return run_edit_step(
        s, "Flatten Image",
        [&](doc::Doc& d) -> CommandResult {
            raster::Surface pixels =
                render_composite_converted(d, canvas_rect(d), std::array<float, 3>{1, 1, 1});
            doc::Layer bg = merged_pixel_layer(id, "Background", std::move(pixels));
            bg.locks.transparency = true;
            bg.locks.position = true;
            d.layers.clear();
            d.layers.push_back(std::move(bg));
            return nullptr;
        },
        opts);
}

}  // namespace velmora::engine::detail
