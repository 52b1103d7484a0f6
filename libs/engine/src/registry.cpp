// The process-wide command registry, lookup, listing objects and filter matching.
#include "velmora/engine/registry.hpp"

#include <nlohmann/json.hpp>
#include <unordered_map>

#include "velmora/engine/session.hpp"

namespace velmora::engine {

using nlohmann::json;

namespace {

constexpr const char* kPathSelector =
    R"~("name":str|"work"|"layer"="work","layer":id? (with "layer": a shape layer's path, a vector mask, or else type on a path's Type Path),"typePath":bool=false (with "layer": the Type Path even when the type layer has a vector mask))~";

constexpr const char* kSelectRectKeywords =
    R"~(Rectangular Marquee, Elliptical Marquee ("ellipse":true), ellipse, oval, circle, Single Row/Column Marquee ("line"))~";

struct Registry {
    std::vector<CommandSpec> catalogue;
    std::unordered_map<std::string_view, std::size_t> index;

    Registry() : catalogue(build_command_catalogue()) {
        index.reserve(catalogue.size());
        for (std::size_t i = 0; i < catalogue.size(); ++i) {
            index.emplace(catalogue[i].id, i);  // an id seen before keeps its first position
        }
    }
};

const Registry& registry() {
    static const Registry r;  // built once, on first use; other threads wait for it
    return r;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> always_available(const Session&) {
    return std::nullopt;
}

std::optional<std::string> requires_open_document(const Session& s) {
    if (s.has_open_document()) {
        return std::nullopt;
    }
    return std::string("no document open");
}

const std::vector<CommandSpec>& command_catalogue() {
    return registry().catalogue;
}

const CommandSpec* lookup_command(std::string_view id) {
    const Registry& r = registry();
    auto it = r.index.find(id);
    if (it == r.index.end() || it->second >= r.catalogue.size()) {
        return nullptr;
    }
    return &r.catalogue[it->second];
}

CommandSpec path_command_spec(std::string id, std::string title, Handler handler,
                              std::string_view extra) {
    CommandSpec s;
    s.id = std::move(id);
    s.title = std::move(title);
    s.params = std::string("{") + kPathSelector + "," + std::string(extra) + "} \u2192 {name,path}";
    s.availability = requires_open_document;
    s.handler = handler;
    s.recordable = true;
    return s;
}

json command_availability(const Session& s, const CommandSpec& spec,
                          const std::optional<std::string>& reason) {
    json o = json::object();
    o["id"] = spec.id;
    o["label"] = spec.title;
    o["menu"] = spec.menu;
    o["shortcut"] = spec.shortcut ? json(*spec.shortcut) : json(nullptr);
    o["params"] = spec.params;
    o["enabled"] = !reason.has_value();
    o["disabledReason"] = reason ? json(*reason) : json(nullptr);
    bool needs = false;
    if (reason && !s.has_open_document()) {
        for (std::string_view p : {"no document", "no active document", "no open document"}) {
            needs = needs || reason->rfind(p, 0) == 0;
        }
    }
    o["needsDocument"] = needs;
    if (spec.id == "select.rect") {
        o["keywords"] = kSelectRectKeywords;
    }
    return o;
}

bool list_commands_matching(const json& listed, std::string_view filter) {
    if (!listed.is_object()) {
        return false;
    }
    std::string f = ascii_lower(filter);
    for (const char* key : {"id", "label"}) {
        auto it = listed.find(key);
        if (it != listed.end() && it->is_string() &&
            ascii_lower(it->get_ref<const std::string&>()).find(f) != std::string::npos) {
            return true;
        }
    }
    return false;
}

CommandResult run_command_if_enabled(Session& s, std::string_view id, const json& params) {
    const CommandSpec* spec = lookup_command(id);
    if (spec == nullptr) {
        return tl::unexpected(CommandError::unknown_command(std::string(id)));
    }
    if (spec->availability) {
        if (auto reason = spec->availability(s)) {
            return tl::unexpected(CommandError::unavailable(spec->id, std::move(*reason)));
        }
    }
    if (spec->handler == nullptr) {
        return tl::unexpected(CommandError::message("`" + spec->id + "` is not built yet"));
    }
    return spec->handler(s, params);
}

}  // namespace velmora::engine
