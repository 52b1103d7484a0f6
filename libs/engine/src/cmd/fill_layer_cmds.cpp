// Solid colour and gradient fill layers: the colour or gradient, the mask step (a path as vector
// mask, else the selection as layer mask, else an all-revealing mask) and the placement.
#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "cmd/layer_edit.hpp"
#include "cmd/session_handlers.hpp"
#include "vector_json/path_json.hpp"
#include "velmora/color/color.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/engine/edit_step.hpp"
#include "velmora/engine/layer_place.hpp"
#include "velmora/engine/target.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::engine::detail {

using nlohmann::json;

namespace {

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lo = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
               return lo(x) == lo(y);
           });
}

// The mask step shared by the fill layer commands.
std::optional<CommandError> apply_fill_mask(std::string_view id, const json& p, doc::Doc& d,
                                            doc::Layer& layer, bool default_mask) {
    if (p.is_object() && p.contains("path") && !p["path"].is_null()) {
        const json& v = p["path"];
        std::optional<doc::Path> path;
        if (v.is_string()) {
            const auto& name = v.get_ref<const std::string&>();
            if (name.empty() || name == "Work Path" || iequals(name, "work")) {
                if (!d.work_path) {
                    return CommandError::invalid_params_str(id, "no work path");
                }
                path = *d.work_path;
            } else {
                for (const auto& np : d.paths) {
                    if (np.name == name) {
                        path = np.path;
                        break;
                    }
                }
                if (!path) {
                    return CommandError::invalid_params_str(
                        id, fmt::format("no path named \"{}\"", name));
                }
            }
        } else {
            auto parsed = parse_path_json(v);
            if (!parsed) {
                return CommandError::invalid_params(std::string(id), std::move(parsed.error()));
            }
            path = std::move(*parsed);
        }
        layer.vector_mask = doc::VectorMask::from_path(std::move(*path));
        return std::nullopt;
    }
    std::optional<raster::Surface> surface;
    if (d.selection) {
        surface = *d.selection;
        d.selection.reset();
    } else if (default_mask) {
        surface = raster::Surface::new_filled(
            PixelFormat{ColorMode::Grayscale, SampleFormat::U8, false}, std::array<float, 1>{1});
    }
    if (surface) {
        auto converted = convert_surface_format(std::move(*surface), d.depth);
        if (!converted) {
            return converted.error();
        }
        doc::Mask m;
        m.surface = std::move(*converted);
        layer.mask = std::move(m);
    }
    return std::nullopt;
}

CommandResult add_fill_layer(Session& s, const json& p, std::string_view id, const char* title,
                             const char* base,
                             const std::function<doc::Fill(const doc::Doc&)>& make_fill) {
    const Document* doc = s.active_document();
    if (doc == nullptr) {
        return tl::unexpected(CommandError::no_document());
    }
    const auto anchor = doc->active_layer;
    doc::Layer layer = doc::Layer::make(doc->content->unique_layer_name(base),
                                        doc::Content{make_fill(*doc->content)});
    const std::uint64_t lid = layer.id;
    EditStepOptions opts;
    opts.active_after = lid;
    auto r = run_edit_step(
        s, title,
        [&](doc::Doc& d) -> CommandResult {
            if (auto e = apply_fill_mask(id, p, d, layer, true)) {
                return tl::unexpected(*e);
            }
            place_new_layer(d, anchor, std::move(layer), LayerPlacement::Auto);
            return nullptr;
        },
        opts);
    if (!r) {
        return r;
    }
    return json{{"layer", lid}};
}

Color rgb_of(const Color& c) {
    return Color{ColorMode::Rgb, {c.c[0], c.c[1], c.c[2], 0}, c.alpha};
}

}  // namespace

CommandResult solid_fill_layer_handler(Session& s, const json& params) {
    constexpr std::string_view kId = "layer.newFillLayer.solidColor";
    const json p = params.is_object() ? params : json::object();
    auto color = parse_rgba_color_param(kId, p, "color", s.foreground);
    if (!color) {
        return tl::unexpected(color.error());
    }
    auto inks = read_cmyk_param(kId, p, "cmyk");
    if (!inks) {
        return tl::unexpected(inks.error());
    }
    std::optional<std::array<float, 4>> picked = *inks;
    if (!picked) {
        for (auto it = s.picked_cmyk.rbegin(); it != s.picked_cmyk.rend(); ++it) {
            if ((*it)[0] == color->c[0] && (*it)[1] == color->c[1] && (*it)[2] == color->c[2]) {
                picked = std::array<float, 4>{(*it)[3], (*it)[4], (*it)[5], (*it)[6]};
                break;
            }
        }
    }
    const Color c = *color;
    return add_fill_layer(
        s, p, kId, "New Color Fill Layer", "Color Fill", [&](const doc::Doc& d) -> doc::Fill {
            if (d.mode == ColorMode::Cmyk && picked) {
                return Color{ColorMode::Cmyk,
                             {(*picked)[0], (*picked)[1], (*picked)[2], (*picked)[3]},
                             c.alpha};
            }
            return color::convert_to(rgb_of(c), d.mode);
        });
}

CommandResult gradient_fill_layer_handler(Session& s, const json& params) {
    constexpr std::string_view kId = "layer.newFillLayer.gradient";
    const json p = params.is_object() ? params : json::object();
    auto from = parse_rgba_color_param(kId, p, "from", s.foreground);
    if (!from) {
        return tl::unexpected(from.error());
    }
    auto to = parse_rgba_color_param(kId, p, "to", s.background_color);
    if (!to) {
        return tl::unexpected(to.error());
    }
    float angle = 90.0f;
    if (p.contains("angle")) {
        const json& a = p["angle"];
        if (!a.is_number() || !std::isfinite(static_cast<float>(a.get<double>()))) {
            return tl::unexpected(
                CommandError::invalid_params_str(kId, "`angle` is a number (degrees)"));
        }
        float r = std::fmod(static_cast<float>(a.get<double>()), 360.0f);
        if (r < 0) {
            r += 360.0f;
        }
        angle = r > 180.0f ? r - 360.0f : r;
    }
    std::string style =
        p.contains("style") && p["style"].is_string() ? p["style"].get<std::string>() : "linear";
    doc::GradientStyle gs = iequals(style, "radial")      ? doc::GradientStyle::Radial
                            : iequals(style, "angle")     ? doc::GradientStyle::Angle
                            : iequals(style, "reflected") ? doc::GradientStyle::Reflected
                            : iequals(style, "diamond")   ? doc::GradientStyle::Diamond
                                                          : doc::GradientStyle::Linear;
    const bool reverse = p.contains("reverse") && p["reverse"] == json(true);
    const Color a = *from, b = *to;
    return add_fill_layer(s, p, kId, "New Gradient Fill Layer", "Gradient Fill",
                          [&](const doc::Doc& d) -> doc::Fill {
                              doc::GradientFill g;
                              g.stops = {{0.0f, color::convert_to(rgb_of(a), d.mode)},
                                         {1.0f, color::convert_to(rgb_of(b), d.mode)}};
                              g.angle = angle;
                              g.style = gs;
                              g.reverse = reverse;
                              return g;
                          });
}

}  // namespace velmora::engine::detail
