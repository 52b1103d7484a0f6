// Reading the "eyedropper" member, sampling its colour, and the two entry points that commands
// call before they store Levels or Curves settings.
#include "adjust_params/eyedropper.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <nlohmann/json.hpp>

#include "velmora/doc/doc.hpp"
#include "velmora/engine/session.hpp"

namespace velmora::engine::adjust_params {

using nlohmann::json;

namespace {

constexpr std::string_view kCommand = "eyedropper";

CommandError invalid(std::string message) {
    return CommandError::invalid_params(std::string(kCommand), std::move(message));
}

Result<EyedropperPoint> read_point(const json& e) {
    if (e.is_object()) {
        auto it = e.find("point");
        if (it != e.end() && it->is_string()) {
            const auto& s = it->get_ref<const std::string&>();
            if (s == "black") {
                return EyedropperPoint::Black;
            }
            if (s == "gray") {
                return EyedropperPoint::Gray;
            }
            if (s == "white") {
                return EyedropperPoint::White;
            }
        }
    }
    return tl::unexpected(invalid(R"(`eyedropper.point` must be "black", "gray" or "white")"));
}

bool numbers(const json& v, std::size_t n) {
    return v.is_array() && v.size() == n &&
           std::all_of(v.begin(), v.end(), [](const json& e) { return e.is_number(); });
}

// The params without "eyedropper" (and, for the layer path, without the target keys).
json without_eyedropper(const json& params, bool strip_targets) {
    json copy = strip_targets ? params_object_map(params) : params;
    copy.erase("eyedropper");
    return copy;
}

Result<doc::Adjustment> run_point(std::string_view kind, const json& params,
                                  const EyedropperSample& sample, ColorMode mode) {
    if (kind == "levels") {
        return levels_eyedropper(params, sample.point, sample.color, mode);
    }
    if (kind == "curves") {
        return curves_eyedropper(params, sample.point, sample.color, mode);
    }
    return tl::unexpected(invalid("`eyedropper` applies to Levels and Curves only"));
}

}  // namespace

Result<EyedropperSample> read_eyedropper_sample(const doc::Doc& d, bool hide_layer,
                                                std::uint64_t layer, const json& e) {
    auto point = read_point(e);
    if (!point) {
        return tl::unexpected(point.error());
    }
    EyedropperSample sample{*point, {}};
    if (auto c = e.find("color"); c != e.end()) {
        if (!numbers(*c, 3)) {
            return tl::unexpected(invalid("`eyedropper.color` must be [r, g, b] in 0..1"));
        }
        for (std::size_t i = 0; i < 3; ++i) {
            // Beyond the f32 range a component becomes an infinity, which the pickers refuse.
            const double v = (*c)[i].get<double>();
            sample.color[i] = std::fabs(v) > static_cast<double>(FLT_MAX)
                                  ? std::copysign(INFINITY, static_cast<float>(v > 0 ? 1 : -1))
                                  : static_cast<float>(v);
        }
        return sample;
    }
    auto at = e.find("at");
    if (at == e.end()) {
        return tl::unexpected(invalid("`eyedropper` needs `at` [x, y] or `color` [r, g, b]"));
    }
    if (!numbers(*at, 2)) {
        return tl::unexpected(invalid("`eyedropper.at` must be [x, y] in document pixels"));
    }
    const double x = (*at)[0].get<double>(), y = (*at)[1].get<double>();
    if (!(x >= 0.0 && x < static_cast<double>(d.size.width) && y >= 0.0 &&
          y < static_cast<double>(d.size.height))) {
        return tl::unexpected(invalid("`eyedropper.at` is outside the image"));
    }
    auto size = parse_sample_size(kCommand, e);
    if (!size) {
        return tl::unexpected(size.error());
    }
    std::array<float, 4> rgba{};
    if (hide_layer) {
        doc::Doc copy = d;  // pixel tiles stay shared
        if (doc::Layer* l = copy.layer_mut_by_id(layer)) {
            l->visible = false;
        }
        rgba = sample_document_color(copy, x, y, *size);
    } else {
        rgba = sample_document_color(d, x, y, *size);
    }
    if (!(rgba[3] > 0.0f)) {
        return tl::unexpected(invalid("the sampled pixel is transparent"));
    }
    sample.color = {rgba[0], rgba[1], rgba[2]};
    return sample;
}

Result<std::optional<doc::Adjustment>> apply_adjustment_eyedropper(Session& s,
                                                                   std::string_view kind,
                                                                   const json& params) {
    if (!params.is_object() || !params.contains("eyedropper")) {
        return std::optional<doc::Adjustment>{};
    }
    const Document* d = s.active_document();
    if (d == nullptr) {
        return tl::unexpected(CommandError::no_document());
    }
    auto sample = read_eyedropper_sample(*d->content, false, 0, *params.find("eyedropper"));
    if (!sample) {
        return tl::unexpected(sample.error());
    }
    auto out = run_point(kind, without_eyedropper(params, false), *sample, d->content->mode);
    if (!out) {
        return tl::unexpected(out.error());
    }
    return std::optional<doc::Adjustment>{std::move(*out)};
}

Result<std::optional<doc::Adjustment>> apply_layer_adjustment_eyedropper(Session& s,
                                                                         std::uint64_t layer,
                                                                         const json& params) {
    if (!params.is_object() || !params.contains("eyedropper")) {
        return std::optional<doc::Adjustment>{};
    }
    const Document* d = s.active_document();
    if (d == nullptr) {
        return tl::unexpected(CommandError::no_document());
    }
    const doc::Doc& doc = *d->content;
    const doc::Layer* l = doc.layer_by_id(layer);
    if (l == nullptr) {
        return tl::unexpected(CommandError::no_such_layer(layer));
    }
    const doc::Adjustment* current = l->content.adjustment();
    const bool levels = current && current->get<doc::adjust::Levels>() != nullptr;
    const bool curves = current && current->get<doc::adjust::Curves>() != nullptr;
    if (!levels && !curves) {
        return tl::unexpected(
            invalid("`eyedropper` applies to Levels and Curves adjustment layers only"));
    }
    const std::string_view kind = levels ? "levels" : "curves";
    const json rest = without_eyedropper(params, true);
    doc::Adjustment settings = *current;
    if (!rest.empty()) {
        auto read = parse_adjustment_params(kind, rest, current, doc.mode);
        if (!read) {
            return tl::unexpected(read.error());
        }
        settings = std::move(*read);
    }
    auto sample = read_eyedropper_sample(doc, true, layer, *params.find("eyedropper"));
    if (!sample) {
        return tl::unexpected(sample.error());
    }
    auto out = run_point(kind, adjustment_to_params(settings), *sample, doc.mode);
    if (!out) {
        return tl::unexpected(out.error());
    }
    return std::optional<doc::Adjustment>{std::move(*out)};
}

}  // namespace velmora::engine::adjust_params
