// Command targets: the `layer` parameter, the active layer fallback and the layer listing.
#include "velmora/engine/target.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "velmora/doc/doc.hpp"
#include "velmora/engine/params.hpp"
#include "velmora/engine/session.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::engine {

using nlohmann::json;

namespace {

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lo = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lo(a[i]) != lo(b[i])) {
            return false;
        }
    }
    return true;
}

// The first `max` Unicode scalar values of `s`, and whether anything was cut.
std::pair<std::string, bool> cut_chars(const std::string& s, std::size_t max) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (chars == max) {
                return {s.substr(0, i), true};
            }
            ++chars;
        }
    }
    return {s, false};
}

}  // namespace

std::string describe_document_layers(const doc::Doc& d) {
    auto flat = d.flat_layers();
    if (flat.empty()) {
        return "the document has no layers";
    }
    std::string list;
    std::size_t shown = 0;
    for (auto it = flat.rbegin(); it != flat.rend() && shown < 20; ++it, ++shown) {
        auto [name, cut] = cut_chars(it->layer->name, 64);
        if (cut) {
            name += "\xE2\x80\xA6";
        }
        list += fmt::format("{}{} {}", shown ? ", " : "", it->layer->id, doc::debug_quote(name));
    }
    if (flat.size() > 20) {
        list += fmt::format(", \xE2\x80\xA6 {} more (see `document.inspect`)", flat.size() - 20);
    }
    return fmt::format("the document's layers are {} (a `layer` param takes an id or a name)",
                       list);
}

tl::expected<std::optional<std::uint64_t>, CommandError> resolve_layer_param(const Session& s,
                                                                             const json& p) {
    if (!p.is_object()) {
        return std::nullopt;
    }
    auto it = p.find("layer");
    if (it == p.end() || it->is_null()) {
        return std::nullopt;
    }
    if (it->is_string()) {
        const Document* d = s.active_document();
        if (d == nullptr) {
            return tl::unexpected(CommandError::no_document());
        }
        const auto& name = it->get_ref<const std::string&>();
        auto flat = d->content->flat_layers();
        for (int pass = 0; pass < 2; ++pass) {
            for (auto f = flat.rbegin(); f != flat.rend(); ++f) {
                if (pass == 0 ? f->layer->name == name : ascii_iequal(f->layer->name, name)) {
                    return f->layer->id;
                }
            }
        }
        return tl::unexpected(CommandError::message(
            fmt::format("no layer named \"{}\"; {}", name, describe_document_layers(*d->content))));
    }
    if (is_index_value(*it)) {
        return it->get<std::uint64_t>();
    }
    if (it->is_number()) {
        return tl::unexpected(CommandError::message(
            fmt::format("layer id {} is not a non-negative integer", it->dump())));
    }
    return tl::unexpected(
        CommandError::message(fmt::format("`layer` must be an id or a name, not {}", it->dump())));
}

tl::expected<std::uint64_t, CommandError> target_layer_id(const Session& s, const json& p) {
    auto named = resolve_layer_param(s, p);
    if (!named) {
        return tl::unexpected(named.error());
    }
    if (*named) {
        return **named;
    }
    const Document* d = s.active_document();
    if (d == nullptr || !d->active_layer) {
        return tl::unexpected(CommandError::message("no active layer"));
    }
    return *d->active_layer;
}

tl::expected<raster::Surface, CommandError> convert_surface_format(raster::Surface s,
                                                                   SampleFormat target) {
    if (s.format().sample == target) {
        return s;
    }
    PixelFormat f = s.format();
    f.sample = target;
    auto r = s.try_convert_format(f);
    if (!r) {
        return tl::unexpected(CommandError::message(
            fmt::format("not enough memory for this operation ({}); the document was not changed",
                        r.error().to_string())));
    }
    return std::move(*r);
}

}  // namespace velmora::engine
