// The smart-object family of commands: its catalogue rows, in catalogue order, with the
// availability checks the family shares. Rows whose handler is null answer that the command is
// not built yet.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cmd/command_tables.hpp"
#include "smart/linked_files.hpp"
#include "smart/smart_checks.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/engine/session.hpp"

namespace velmora::engine::smart {

namespace {

struct KindLabel {
    const char* article;
    const char* label;
};

KindLabel kind_label(doc::ContentKind k) {
    switch (k) {
        case doc::ContentKind::Raster:
            return {"a", "Pixel"};
        case doc::ContentKind::Group:
            return {"a", "Group"};
        case doc::ContentKind::Adjustment:
            return {"an", "Adjustment"};
        case doc::ContentKind::Fill:
            return {"a", "Fill"};
        case doc::ContentKind::Text:
            return {"a", "Type"};
        case doc::ContentKind::Shape:
            return {"a", "Shape"};
        case doc::ContentKind::Smart:
            return {"a", "Smart Object"};
    }
    return {"a", "Pixel"};
}

std::string not_smart_reason(const doc::Layer& l) {
    KindLabel k = kind_label(l.content.kind());
    return fmt::format("the active layer is {} {} layer, not a smart object", k.article, k.label);
}

}  // namespace

tl::expected<const doc::Layer*, std::string> require_active_layer(const Session& s) {
    const Document* d = s.active_document();
    if (d == nullptr) {
        return tl::unexpected(std::string("no document open"));
    }
    const doc::Layer* l =
        d->active_layer ? doc::find_layer_by_id(d->content->layers, *d->active_layer) : nullptr;
    if (l == nullptr) {
        return tl::unexpected(std::string("no active layer"));
    }
    return l;
}

tl::expected<const doc::SmartObject*, std::string> active_smart_object(const Session& s) {
    auto l = require_active_layer(s);
    if (!l) {
        return tl::unexpected(l.error());
    }
    if (const doc::SmartObject* so = (*l)->content.smart()) {
        return so;
    }
    return tl::unexpected(not_smart_reason(**l));
}

std::optional<std::string> check_smart_object(const Session& s) {
    auto so = active_smart_object(s);
    return so ? std::nullopt : std::optional<std::string>(so.error());
}

std::optional<std::string> check_linked_smart_object(const Session& s) {
    auto so = active_smart_object(s);
    if (!so) {
        return so.error();
    }
    if (std::holds_alternative<doc::SmartSource::Embedded>((*so)->source.value)) {
        return "the smart object is embedded";
    }
    return std::nullopt;
}

std::optional<std::string> check_smart_object_with_smart_filters(const Session& s) {
    auto so = active_smart_object(s);
    if (!so) {
        return so.error();
    }
    if ((*so)->smart_filters.empty()) {
        return "the smart object has no smart filters";
    }
    return std::nullopt;
}

std::optional<std::string> check_smart_object_with_filter_mask(const Session& s) {
    auto so = active_smart_object(s);
    if (!so) {
        return so.error();
    }
    if (!(*so)->filter_mask) {
        return "the smart object has no filter mask";
    }
    return std::nullopt;
}

std::optional<std::string> check_not_smart_object(const Session& s) {
    auto l = require_active_layer(s);
    if (!l) {
        return l.error();
    }
    if ((*l)->content.smart() != nullptr) {
        return "the layer is already a smart object";
    }
    return std::nullopt;
}

std::optional<std::string> check_convert_to_smart_object(const Session& s) {
    auto l = require_active_layer(s);
    if (!l) {
        return l.error();
    }
    if (s.active_document()->selected_layer_ids().size() >= 2) {
        return std::nullopt;
    }
    return check_not_smart_object(s);
}

std::optional<std::string> check_filter_mask_target(const doc::Layer& layer) {
    const doc::SmartObject* so = layer.content.smart();
    if (so == nullptr) {
        return not_smart_reason(layer);
    }
    if (so->smart_filters.empty()) {
        return fmt::format("smart object \"{}\" has no smart filters, so no filter mask",
                           layer.name);
    }
    return std::nullopt;
}

}  // namespace velmora::engine::smart

namespace velmora::engine::detail {

std::vector<CommandSpec> smart_command_table() {
    using namespace smart;
    const std::vector<std::string> so_menu{"Layer", "Smart Objects"};
    const std::vector<std::string> sf_menu{"Layer", "Smart Filter"};
    const std::vector<std::string> none;
    // clang-format off
    return {
        {"layer.smartObjects.convertToSmartObject", "Convert to Smart Object", so_menu, R"~({"layer":id?} (default: combine selected layers))~", check_convert_to_smart_object, nullptr, std::nullopt, true},
        {"filter.convertForSmartFilters", "Convert for Smart Filters", {"Filter"}, R"~({"layer":id?} (default: combine selected layers))~", check_not_smart_object, nullptr, std::nullopt, true},
        {"layer.smartObjects.newSmartObjectViaCopy", "New Smart Object via Copy", so_menu, R"~({"layer":id?})~", check_smart_object, nullptr, std::nullopt, true},
        {"layer.smartObjects.rasterize", "Rasterize", so_menu, R"~({"layer":id?})~", check_smart_object, nullptr, std::nullopt, true},
        {"layer.smartObjects.editContents", "Edit Contents", so_menu, R"~({"layer":id?} → opens the contents as a new document; saving (layer.smartObjects.saveContents) or closing it updates the smart object)~", check_smart_object, nullptr, std::nullopt, true},
        {"layer.smartObjects.saveContents", "Save Contents", none, R"~({} (in an Edit Contents document))~", requires_open_document, nullptr, std::nullopt, true},
        {"layer.smartObjects.replaceContents", "Replace Contents…", so_menu, R"~({"layer":id?,"path":str})~", check_smart_object, nullptr, std::nullopt, true},
        {"layer.smartObjects.exportContents", "Export Contents…", so_menu, R"~({"layer":id?,"path":str (another extension than the contents' own exports them in that format)})~", check_smart_object, nullptr, std::nullopt, true},
        {"layer.smartObjects.relinkToFile", "Relink to File…", so_menu, R"~({"layer":id?,"path":str})~", check_smart_object, nullptr, std::nullopt, true},
        {"layer.smartObjects.updateModifiedContent", "Update Modified Content", so_menu, R"~({"layer":id?})~", check_linked_smart_object, nullptr, std::nullopt, true},
        {"layer.smartObjects.updateChanged", "Update Changed Linked Content", none, R"~({} — re-render the active document's linked smart objects whose files changed on disk since they were last seen (size or modification time); the desktop app does this by itself every two seconds, as Photoshop does while a document is open. Files seen for the first time are only remembered. One Update Modified Content undo step per file → {updated: [layer ids]})~", requires_open_document, update_changed_handler, std::nullopt, true},
        {"layer.smartObjects.updateAllModifiedContent", "Update All Modified Content", so_menu, R"~({})~", requires_open_document, nullptr, std::nullopt, true},
        {"layer.smartObjects.convertToLayers", "Convert to Layers", so_menu, R"~({"layer":id?} (contents unpacked at the placement: one layer, or a group named after the smart object; smart filters are discarded))~", check_smart_object, nullptr, std::nullopt, true},
        {"layer.smartObjects.convertToEmbedded", "Convert to Embedded", so_menu, R"~({"layer":id?})~", check_linked_smart_object, nullptr, std::nullopt, true},
        {"layer.smartObjects.convertToLinked", "Convert to Linked…", so_menu, R"~({"layer":id?,"path":str} (writes the contents there))~", check_smart_object, nullptr, std::nullopt, true},
        {"layer.smartFilter.disableSmartFilters", "Disable Smart Filters", sf_menu, R"~({"layer":id?,"enabled":bool? (default: toggle)})~", check_smart_object_with_smart_filters, nullptr, std::nullopt, true},
        {"layer.smartFilter.deleteFilterMask", "Delete Filter Mask", sf_menu, R"~({"layer":id?})~", check_smart_object_with_filter_mask, nullptr, std::nullopt, true},
        {"layer.smartFilter.disableFilterMask", "Disable Filter Mask", sf_menu, R"~({"layer":id?,"enabled":bool? (default: toggle)})~", check_smart_object_with_filter_mask, nullptr, std::nullopt, true},
        {"layer.smartFilter.blendingOptions", "Blending Options…", sf_menu, R"~({"layer":id?,"index":u32? (0 = bottom; default top),"blend":str?,"opacity":0..1?})~", check_smart_object_with_smart_filters, nullptr, std::nullopt, true},
        {"layer.smartFilter.clearSmartFilters", "Clear Smart Filters", sf_menu, R"~({"layer":id?})~", check_smart_object_with_smart_filters, nullptr, std::nullopt, true},
        {"layer.smartFilter.setVisible", "Show/Hide Smart Filter", none, R"~({"layer":id?,"index":u32?,"visible":bool? (default: toggle)})~", check_smart_object_with_smart_filters, nullptr, std::nullopt, true},
        {"layer.smartFilter.setParams", "Edit Smart Filter", none, R"~({"layer":id?,"index":u32?,"params":{…} (merged)})~", check_smart_object_with_smart_filters, nullptr, std::nullopt, true},
        {"layer.smartFilter.delete", "Delete Smart Filter", none, R"~({"layer":id?,"index":u32?})~", check_smart_object_with_smart_filters, nullptr, std::nullopt, true},
        {"layer.smartFilter.move", "Move Smart Filter", none, R"~({"layer":id?,"index":u32?,"to":u32})~", check_smart_object_with_smart_filters, nullptr, std::nullopt, true},
        {"layer.smartFilter.transfer", "Move or Copy Smart Filters", none, R"~({"from":id,"to":id,"filter":u32? (default: all, with the filter mask),"copy":bool=false})~", requires_open_document, nullptr, std::nullopt, true},
    };
    // clang-format on
}

}  // namespace velmora::engine::detail
