// The Properties panel of an adjustment layer: new settings within the layer's kind, laid over
// the current ones (or the kind's defaults when no setting is given), with the Levels and
// Curves pickers, as one undoable step.
#include <nlohmann/json.hpp>

#include "adjust_params/adjust_params.hpp"
#include "adjust_params/eyedropper.hpp"
#include "cmd/core_handlers.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/engine/edit_step.hpp"
#include "velmora/engine/target.hpp"

namespace velmora::engine::detail {

using nlohmann::json;

namespace {

constexpr std::string_view kTitle = "Modify Adjustment";

}  // namespace

CommandResult set_adjustment_handler(Session& s, const json& p) {
    auto id = target_layer_id(s, p);
    if (!id) {
        return tl::unexpected(id.error());
    }
    auto picked = adjust_params::apply_layer_adjustment_eyedropper(s, *id, p);
    if (!picked) {
        return tl::unexpected(picked.error());
    }
    const bool has_settings = !adjust_params::strip_target_params(p).empty();
    return run_edit_step(s, kTitle, [&](doc::Doc& d) -> CommandResult {
        doc::Layer* l = d.layer_mut_by_id(*id);
        if (l == nullptr) {
            return tl::unexpected(CommandError::no_such_layer(*id));
        }
        doc::Adjustment* a = l->content.adjustment();
        if (a == nullptr) {
            return tl::unexpected(CommandError::message("not an adjustment layer"));
        }
        if (a->kind() == doc::Adjustment::Kind::Unsupported) {
            return tl::unexpected(
                CommandError::message("this adjustment can't be edited (kept as imported)"));
        }
        if (*picked) {
            *a = std::move(**picked);
            return nullptr;
        }
        const std::string_view kind = doc::command_kind_name(a->kind());
        auto next = has_settings ? adjust_params::parse_adjustment_params(kind, p, a, d.mode)
                                 : adjust_params::parse_adjustment_params(kind, json::object(),
                                                                          nullptr, d.mode);
        if (!next) {
            return tl::unexpected(next.error());
        }
        *a = std::move(*next);
        return nullptr;
    });
}

}  // namespace velmora::engine::detail
