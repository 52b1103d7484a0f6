// Adjustment settings written back as the parameter object of their adjustment command, in the
// keys, units and ranges the reader takes, for layer listings and the eyedroppers.
#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <variant>

#include "adjust_params/adjust_params.hpp"

namespace velmora::engine::adjust_params {

using nlohmann::json;
namespace adj = doc::adjust;

namespace {

constexpr std::string_view kHueRangeNames[] = {"reds",  "yellows", "greens",
                                               "cyans", "blues",   "magentas"};
constexpr std::string_view kSelectiveRanges[] = {
    "reds", "yellows", "greens", "cyans", "blues", "magentas", "whites", "neutrals", "blacks"};
constexpr RgbColor kDefaultTint{0.882f, 0.827f, 0.702f};

// A stored f32 as the shortest decimal that reads back as the same f32; null when not finite.
json stored(float v) {
    if (!std::isfinite(v)) {
        return nullptr;
    }
    const std::string text = fmt::format("{}", v);
    const double d = std::strtod(text.c_str(), nullptr);
    return static_cast<float>(d) == v ? d : static_cast<double>(v);
}

json rounded(float v, double scale, double decimals) {
    if (!std::isfinite(v)) {
        return nullptr;
    }
    return std::round(static_cast<double>(v) * scale * decimals) / decimals;
}

json level_form(float v) {
    return rounded(v, 255.0, 100.0);
}

json percent_form(float v) {
    return rounded(v, 100.0, 10.0);
}

std::string colour_form(const RgbColor& c) {
    auto byte = [](float v) {
        const float x = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
        return static_cast<int>(std::clamp(std::lround(x * 255.0f), 0L, 255L));
    };
    return fmt::format("#{:02x}{:02x}{:02x}", byte(c[0]), byte(c[1]), byte(c[2]));
}

template <std::size_t N>
json stored_array(const std::array<float, N>& v) {
    json a = json::array();
    for (float f : v) {
        a.push_back(stored(f));
    }
    return a;
}

json levels_params(const adj::Levels& l) {
    const bool lab = l.space == doc::AdjustmentSpace::Lab;
    json o = levels_channel_to_params(lab ? l.per_channel[0] : l.master);
    const auto keys = channel_keys(l.space);
    for (std::size_t k = 0; k < keys.size(); ++k) {
        o[std::string(keys[k])] = levels_channel_to_params(levels_slot(l, k));
    }
    return o;
}

json curves_params(const adj::Curves& c) {
    json o = json::object();
    const bool lab = c.space == doc::AdjustmentSpace::Lab;
    o["points"] = curve_to_params(c.pencil, lab ? c.per_channel[0] : c.master);
    const auto keys = channel_keys(c.space);
    for (std::size_t k = 0; k < keys.size(); ++k) {
        o[std::string(keys[k])] = curve_to_params(c.pencil, curves_slot(c, k));
    }
    if (c.pencil) {
        o["pencil"] = true;
    }
    return o;
}

json hue_saturation_params(const adj::HueSaturation& h) {
    json o = {{"hue", stored(h.hue)},
              {"saturation", stored(h.saturation)},
              {"lightness", stored(h.lightness)},
              {"colorize", h.colorize}};
    for (std::size_t i = 0; i < 6; ++i) {
        const auto& r = h.ranges[i];
        o[std::string(kHueRangeNames[i])] = {{"hue", stored(r.hue)},
                                             {"saturation", stored(r.saturation)},
                                             {"lightness", stored(r.lightness)},
                                             {"range", stored_array(r.bounds)}};
    }
    return o;
}

json black_white_params(const adj::BlackWhite& b) {
    json o = {{"tint", b.tint.has_value()},
              {"tintColor", colour_form(b.tint.value_or(kDefaultTint))}};
    for (std::size_t i = 0; i < 6; ++i) {
        o[std::string(kHueRangeNames[i])] = stored(b.weights[i]);
    }
    return o;
}

json channel_mixer_params(const adj::ChannelMixer& m) {
    auto row = [](const std::array<float, 4>& r) {
        json a = json::array();
        for (float f : r) {
            a.push_back(percent_form(f));
        }
        return a;
    };
    json o = {{"red", row(m.matrix[0])},
              {"green", row(m.matrix[1])},
              {"blue", row(m.matrix[2])},
              {"monochrome", m.monochrome}};
    if (m.monochrome) {
        o["gray"] = row(m.matrix[0]);
    }
    return o;
}

json gradient_map_params(const adj::GradientMap& g) {
    json stops = json::array();
    for (const auto& [at, colour] : g.stops) {
        stops.push_back(json::array({stored(at), colour_form(colour)}));
    }
    return {{"stops", std::move(stops)}, {"reverse", g.reverse}, {"dither", g.dither}};
}

json selective_color_params(const adj::SelectiveColor& s) {
    json o = {{"method", s.relative ? "relative" : "absolute"}};
    for (std::size_t i = 0; i < 9; ++i) {
        o[std::string(kSelectiveRanges[i])] = stored_array(s.adjustments[i]);
    }
    return o;
}

struct Writer {
    json operator()(const adj::BrightnessContrast& v) const {
        return {{"brightness", stored(v.brightness)},
                {"contrast", stored(v.contrast)},
                {"legacy", v.legacy}};
    }
    json operator()(const adj::Levels& v) const { return levels_params(v); }
    json operator()(const adj::Curves& v) const { return curves_params(v); }
    json operator()(const adj::Exposure& v) const {
        return {{"exposure", stored(v.exposure)},
                {"offset", stored(v.offset)},
                {"gamma", stored(v.gamma)}};
    }
    json operator()(const adj::Vibrance& v) const {
        return {{"vibrance", stored(v.vibrance)}, {"saturation", stored(v.saturation)}};
    }
    json operator()(const adj::HueSaturation& v) const { return hue_saturation_params(v); }
    json operator()(const adj::ColorBalance& v) const {
        return {{"shadows", stored_array(v.shadows)},
                {"midtones", stored_array(v.midtones)},
                {"highlights", stored_array(v.highlights)},
                {"preserveLuminosity", v.preserve_luminosity}};
    }
    json operator()(const adj::BlackWhite& v) const { return black_white_params(v); }
    json operator()(const adj::PhotoFilter& v) const {
        return {{"color", colour_form(v.color)},
                {"density", percent_form(v.density)},
                {"preserveLuminosity", v.preserve_luminosity}};
    }
    json operator()(const adj::ChannelMixer& v) const { return channel_mixer_params(v); }
    json operator()(const adj::ColorLookup& v) const {
        return {{"interpolation", v.tetrahedral ? "tetrahedral" : "trilinear"},
                {"dither", v.dither}};
    }
    json operator()(const adj::Invert&) const { return json::object(); }
    json operator()(const adj::Posterize& v) const { return {{"levels", v.levels}}; }
    json operator()(const adj::Threshold& v) const {
        if (!std::isfinite(v.level)) {
            return {{"level", nullptr}};
        }
        return {{"level", std::round(static_cast<double>(v.level) * 255.0)}};
    }
    json operator()(const adj::GradientMap& v) const { return gradient_map_params(v); }
    json operator()(const adj::SelectiveColor& v) const { return selective_color_params(v); }
    json operator()(const adj::Unsupported&) const { return json::object(); }
};

}  // namespace

json adjustment_to_params(const doc::Adjustment& a) {
    return std::visit(Writer{}, a.value);
}

json levels_channel_to_params(const doc::LevelsChannel& c) {
    return {{"inBlack", level_form(c.in_black)},
            {"inWhite", level_form(c.in_white)},
            {"gamma", rounded(c.gamma, 1.0, 1000.0)},
            {"outBlack", level_form(c.out_black)},
            {"outWhite", level_form(c.out_white)}};
}

json curve_points_to_params(const doc::CurvePoints& points) {
    const doc::CurvePoints& p = points.size() < 2 ? doc::kIdentityCurve : points;
    json a = json::array();
    for (const auto& pt : p) {
        a.push_back(json::array({level_form(pt.input), level_form(pt.output)}));
    }
    return a;
}

json curve_to_params(bool pencil, const doc::CurvePoints& points) {
    if (!pencil) {
        return curve_points_to_params(points);
    }
    std::vector<std::pair<float, float>> pairs;
    pairs.reserve(points.size());
    for (const auto& p : points) {
        pairs.emplace_back(p.input, p.output);
    }
    json a = json::array();
    for (float v : doc::curve_table_from_points(pairs)) {
        a.push_back(level_form(v));
    }
    return a;
}

}  // namespace velmora::engine::adjust_params
