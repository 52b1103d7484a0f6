// The render entry points of smart-object layers and the pass behind them: resolve the contents,
// composite them in the host's pixel format and place them through the layer's transform.
#include "smart/smart_render.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "smart/smart_place.hpp"
#include "smart/smart_source.hpp"
#include "velmora/engine/doc_path.hpp"
#include "velmora/engine/registry.hpp"
#include "velmora/io/user_path.hpp"

namespace velmora::engine::smart {

namespace {

std::vector<const doc::SmartFilter*> active_filters(const doc::SmartObject& so) {
    std::vector<const doc::SmartFilter*> out;
    if (!so.filters_enabled) {
        return out;
    }
    for (const auto& f : so.smart_filters) {
        if (f.visible) {
            out.push_back(&f);
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> unsupported_smart_filter_names(const doc::SmartObject& so) {
    std::vector<std::string> names;
    for (const doc::SmartFilter* f : active_filters(so)) {
        if (lookup_command(f->command) != nullptr) {
            continue;
        }
        const nlohmann::json& p = f->params.get();
        if (p.is_object() && p.contains("name") && p["name"].is_string()) {
            names.push_back(p["name"].get<std::string>());
        } else {
            names.push_back(f->command);
        }
    }
    return names;
}

tl::expected<std::optional<raster::Surface>, CommandError> rerender_smart_filter_stack(
    const doc::Doc& host, const doc::SmartObject& so, JobProgress& progress) {
    const auto filters = active_filters(so);
    if (const CommandHook& hook = current_command_hook()) {
        for (const doc::SmartFilter* f : filters) {
            if (auto refused = hook(f->command, f->params.get())) {
                return tl::unexpected(std::move(*refused));
            }
        }
    }
    auto contents = resolve_smart_object_source(host, so.source);
    if (!contents) {
        return std::optional<raster::Surface>();
    }
    if (so.stack_mode) {
        return tl::unexpected(
            CommandError::message("rendering stack-mode smart objects is not built yet"));
    }
    if (!filters.empty()) {
        return tl::unexpected(CommandError::message("rendering smart filters is not built yet"));
    }
    auto source = render_smart_object_source(contents->file_name, contents->bytes.bytes(),
                                             host_pixel_format(host));
    if (!source) {
        return tl::unexpected(source.error());
    }
    auto placed = place_contents(source->surface, source->rect, so.perspective, so.transform,
                                 so.warp.get(), 1.0);
    if (!placed) {
        return tl::unexpected(placed.error());
    }
    progress.raise_progress(1.0f);
    return std::optional<raster::Surface>(std::move(*placed));
}

tl::expected<bool, CommandError> render_smart_object_contents(doc::Doc& d, std::uint64_t layer,
                                                              JobProgress& progress) {
    const doc::Layer* l = doc::find_layer_by_id(d.layers, layer);
    if (l == nullptr) {
        return tl::unexpected(CommandError::no_such_layer(layer));
    }
    const doc::SmartObject* so = l->content.smart();
    if (so == nullptr) {
        return tl::unexpected(CommandError::message("the layer is not a smart object"));
    }
    auto render = rerender_smart_filter_stack(d, *so, progress);
    if (!render) {
        return tl::unexpected(render.error());
    }
    if (!*render) {
        return false;
    }
    d.layer_mut_by_id(layer)->content.smart()->cache = std::move(**render);
    return true;
}

tl::expected<bool, CommandError> render_smart_object_fresh(doc::Doc& d, std::uint64_t layer) {
    JobProgress fresh;
    return render_smart_object_contents(d, layer, fresh);
}

tl::expected<void, CommandError> rerender_smart_object(doc::Doc& d, std::uint64_t layer,
                                                       JobProgress& progress) {
    auto rendered = render_smart_object_contents(d, layer, progress);
    if (!rendered) {
        return tl::unexpected(rendered.error());
    }
    if (*rendered) {
        return {};
    }
    const doc::SmartObject* so = d.layer_by_id(layer)->content.smart();
    if (const auto* linked = std::get_if<doc::SmartSource::Linked>(&so->source.value)) {
        auto resolved = io::resolve_user_path(linked->path, current_doc_path());
        if (!resolved && resolved.error() != io::UserPathError::RelativeWithoutDocument) {
            return tl::unexpected(CommandError::message(
                fmt::format("the linked file {} is not opened: {}", linked->path,
                            io::user_path_error_text(resolved.error()))));
        }
    }
    return tl::unexpected(CommandError::message(
        "the smart object's contents are unavailable (missing linked file?), so it can't be "
        "re-rendered"));
}

tl::expected<void, CommandError> with_shared_render_context(doc::Doc& d, std::uint64_t layer) {
    JobProgress fresh;
    return rerender_smart_object(d, layer, fresh);
}

}  // namespace velmora::engine::smart
