// Session and document commands: inspection, activation, moving, closing, the command list and
// one composite pixel. None of them edits a document or pushes a history state.
#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "cmd/session_handlers.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/engine/inspect.hpp"
#include "velmora/engine/params.hpp"
#include "velmora/engine/registry.hpp"
#include "velmora/engine/session.hpp"

namespace velmora::engine::detail {

using nlohmann::json;

namespace {

const json* member(const json& p, const char* key) {
    if (!p.is_object()) {
        return nullptr;
    }
    auto it = p.find(key);
    return it == p.end() ? nullptr : &*it;
}

const json* given(const json& p, const char* key) {
    const json* v = member(p, key);
    return v && !v->is_null() ? v : nullptr;
}

}  // namespace

CommandResult session_inspect_handler(Session& s, const json&) {
    return inspect_session(s);
}

CommandResult document_inspect_handler(Session& s, const json& p) {
    if (const json* v = member(p, "document")) {
        if (!is_index_value(*v)) {
            return tl::unexpected(
                CommandError::invalid_params("document.inspect", "`document` must be an index"));
        }
        auto i = v->get<std::uint64_t>();
        if (i >= s.documents.size()) {
            return tl::unexpected(CommandError::message(fmt::format("no document at index {}", i)));
        }
        return inspect_layers(s, s.documents[i]);
    }
    const Document* d = s.active_document();
    if (d == nullptr) {
        return tl::unexpected(CommandError::no_document());
    }
    return inspect_layers(s, *d);
}

CommandResult document_activate_handler(Session& s, const json& p) {
    constexpr const char* kId = "document.activate";
    const json* doc = given(p, "document");
    const json* off = given(p, "offset");
    if (doc && off) {
        return tl::unexpected(
            CommandError::invalid_params(kId, "give `document` or `offset`, not both"));
    }
    if (!doc && !off) {
        return tl::unexpected(
            CommandError::invalid_params(kId, "needs `document` (a tab index) or `offset`"));
    }
    std::size_t target = 0;
    if (doc) {
        if (!is_index_value(*doc)) {
            return tl::unexpected(
                CommandError::invalid_params(kId, "`document` must be a tab index"));
        }
        auto i = doc->get<std::uint64_t>();
        if (i >= s.documents.size()) {
            return tl::unexpected(CommandError::message(fmt::format("no document at index {}", i)));
        }
        target = i;
    } else {
        bool fits =
            off->is_number_integer() &&
            (off->is_number_unsigned() ? off->get<std::uint64_t>() <=
                                             std::uint64_t(std::numeric_limits<std::int64_t>::max())
                                       : true);
        if (!fits) {
            return tl::unexpected(CommandError::invalid_params(kId, "`offset` must be an integer"));
        }
        std::int64_t o = off->get<std::int64_t>();
        if (s.active_document() == nullptr) {
            return tl::unexpected(CommandError::no_document());
        }
        std::int64_t active = static_cast<std::int64_t>(*s.active);
        std::int64_t sum = 0;
        if (__builtin_add_overflow(active, o, &sum) || sum < 0 ||
            static_cast<std::uint64_t>(sum) >= s.documents.size()) {
            std::uint64_t mag = o < 0 ? 0 - static_cast<std::uint64_t>(o) : std::uint64_t(o);
            return tl::unexpected(CommandError::message(
                fmt::format("no document {} {} the active one, which is {} of {}", mag,
                            o < 0 ? "before" : "after", active + 1, s.documents.size())));
        }
        target = static_cast<std::size_t>(sum);
    }
    s.activate_document(target);
    return json{{"document", target}};
}

CommandResult document_move_handler(Session& s, const json& p) {
    constexpr const char* kId = "document.move";
    std::size_t from = 0;
    if (const json* v = member(p, "document")) {
        if (!is_index_value(*v)) {
            return tl::unexpected(
                CommandError::invalid_params(kId, "`document` must be a tab index"));
        }
        from = v->get<std::uint64_t>();
    } else if (s.active_document() == nullptr) {
        return tl::unexpected(CommandError::no_document());
    } else {
        from = *s.active;
    }
    const json* to = member(p, "to");
    if (to == nullptr) {
        return tl::unexpected(CommandError::invalid_params(kId, "missing `to`"));
    }
    if (!is_index_value(*to)) {
        return tl::unexpected(CommandError::invalid_params(kId, "`to` must be a tab index"));
    }
    auto at = move_document(s, from, to->get<std::uint64_t>());
    if (!at) {
        return tl::unexpected(CommandError::no_document());
    }
    return json{{"document", *at}};
}

CommandResult command_list_handler(Session& s, const json&) {
    json out = json::array();
    for (const auto& spec : command_catalogue()) {
        auto reason = spec.availability ? spec.availability(s) : std::nullopt;
        out.push_back(command_availability(s, spec, reason));
    }
    return out;
}

namespace {

tl::expected<std::int32_t, CommandError> pixel_coord(const json& p, const char* key) {
    const json* v = member(p, key);
    if (v == nullptr || !v->is_number()) {
        return 0;
    }
    if (v->is_number_integer()) {
        if (v->is_number_unsigned()
                ? v->get<std::uint64_t>() <= INT32_MAX
                : (v->get<std::int64_t>() >= INT32_MIN && v->get<std::int64_t>() <= INT32_MAX)) {
            return static_cast<std::int32_t>(v->get<std::int64_t>());
        }
    } else {
        double r = std::round(v->get<double>());
        if (std::isfinite(r) && r >= INT32_MIN && r <= INT32_MAX) {
            return static_cast<std::int32_t>(r);
        }
    }
    return tl::unexpected(
        CommandError::invalid_params("document.pixel", fmt::format("{} must fit in 32 bits", key)));
}

}  // namespace

CommandResult document_pixel_handler(Session& s, const json& p) {
    auto x = pixel_coord(p, "x");
    if (!x) {
        return tl::unexpected(x.error());
    }
    auto y = pixel_coord(p, "y");
    if (!y) {
        return tl::unexpected(y.error());
    }
    const Document* d = s.active_document();
    if (d == nullptr) {
        return tl::unexpected(CommandError::no_document());
    }
    auto sat = [](std::int32_t v) { return v == INT32_MAX ? v : v + 1; };
    Rect r{*x, *y, sat(*x), sat(*y)};
    std::array<float, 4> px{0, 0, 0, 0};
    if (!r.is_empty()) {
        auto img = compose::render_document_region(*d->content, r, 256);
        if (!img.pixels.empty()) {
            px = img.pixels[0];
        }
    }
    json out = json::array();
    for (float v : px) {
        out.push_back(finite_or_null(v));
    }
    return out;
}

CommandResult file_close_handler(Session& s, const json& p) {
    std::size_t index = 0;
    if (const json* v = member(p, "document"); v && is_index_value(*v)) {
        index = v->get<std::uint64_t>();
    } else if (s.active_document() == nullptr) {
        return tl::unexpected(CommandError::no_document());
    } else {
        index = *s.active;
    }
    if (!s.close_document(index)) {
        return tl::unexpected(CommandError::no_document());
    }
    return nullptr;
}

}  // namespace velmora::engine::detail
