// The one reader of adjustment parameters: a kind name and a parameter object become an
// `Adjustment`, each key read with its fixed range and default, laid over the current settings
// when an existing adjustment of the same kind is edited.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "adjust_params/adjust_params.hpp"

namespace velmora::engine::adjust_params {

using nlohmann::json;
namespace adj = doc::adjust;

namespace {

struct PhotoFilterPreset {
    std::string_view id;
    std::string_view label;
    std::uint8_t r, g, b;
};

constexpr PhotoFilterPreset kPhotoFilterPresets[] = {
    {"warming85", "Warming Filter (85)", 236, 138, 0},
    {"warmingLBA", "Warming Filter (LBA)", 250, 150, 0},
    {"warming81", "Warming Filter (81)", 235, 177, 19},
    {"cooling80", "Cooling Filter (80)", 0, 109, 255},
    {"coolingLBB", "Cooling Filter (LBB)", 0, 93, 255},
    {"cooling82", "Cooling Filter (82)", 0, 181, 255},
    {"red", "Red", 234, 26, 26},
    {"orange", "Orange", 243, 132, 23},
    {"yellow", "Yellow", 249, 227, 28},
    {"green", "Green", 25, 201, 25},
    {"cyan", "Cyan", 29, 203, 234},
    {"blue", "Blue", 29, 53, 234},
    {"violet", "Violet", 155, 29, 234},
    {"magenta", "Magenta", 227, 24, 227},
    {"sepia", "Sepia", 172, 122, 51},
    {"deepRed", "Deep Red", 255, 0, 0},
    {"deepBlue", "Deep Blue", 0, 34, 205},
    {"deepEmerald", "Deep Emerald", 0, 140, 0},
    {"deepYellow", "Deep Yellow", 255, 213, 0},
    {"underwater", "Underwater", 0, 194, 177},
};

constexpr std::string_view kHueRangeNames[] = {"reds",  "yellows", "greens",
                                               "cyans", "blues",   "magentas"};
constexpr RgbColor kDefaultTint{0.882f, 0.827f, 0.702f};
constexpr std::size_t kMaxStops = 64;

// Early return of the first error in a chain of readers.
#define VELMORA_TRY(var, expr)              \
    auto var = (expr);                      \
    if (!var) {                             \
        return tl::unexpected(var.error()); \
    }

template <class T>
T current_or_default(const doc::Adjustment* current) {
    if (current != nullptr) {
        if (const T* c = current->get<T>()) {
            return *c;
        }
    }
    return T{};
}

Result<doc::Adjustment> read_brightness_contrast(const AdjustmentParamsCtx& ctx,
                                                 const doc::Adjustment* current) {
    auto v = current_or_default<adj::BrightnessContrast>(current);
    VELMORA_TRY(legacy, read_bool_param(ctx, "legacy", v.legacy));
    VELMORA_TRY(brightness, read_f32_param(ctx, "brightness", v.brightness, -150.0f, 150.0f));
    const float lo = *legacy ? -100.0f : -50.0f;
    VELMORA_TRY(contrast, read_f32_param(ctx, "contrast", v.contrast, lo, 100.0f));
    return doc::Adjustment{adj::BrightnessContrast{*brightness, *contrast, *legacy}};
}

Result<doc::Adjustment> read_exposure(const AdjustmentParamsCtx& ctx,
                                      const doc::Adjustment* current) {
    auto v = current_or_default<adj::Exposure>(current);
    VELMORA_TRY(exposure, read_f32_param(ctx, "exposure", v.exposure, -20.0f, 20.0f));
    VELMORA_TRY(offset, read_f32_param(ctx, "offset", v.offset, -0.5f, 0.5f));
    VELMORA_TRY(gamma, read_f32_param(ctx, "gamma", v.gamma, 0.01f, 9.99f));
    return doc::Adjustment{adj::Exposure{*exposure, *offset, *gamma}};
}

Result<doc::Adjustment> read_vibrance(const AdjustmentParamsCtx& ctx,
                                      const doc::Adjustment* current) {
    auto v = current_or_default<adj::Vibrance>(current);
    VELMORA_TRY(vibrance, read_f32_param(ctx, "vibrance", v.vibrance, -100.0f, 100.0f));
    VELMORA_TRY(saturation, read_f32_param(ctx, "saturation", v.saturation, -100.0f, 100.0f));
    return doc::Adjustment{adj::Vibrance{*vibrance, *saturation}};
}

Result<doc::Adjustment> read_posterize(const AdjustmentParamsCtx& ctx,
                                       const doc::Adjustment* current) {
    auto v = current_or_default<adj::Posterize>(current);
    VELMORA_TRY(levels, read_f32_param(ctx, "levels", static_cast<float>(v.levels), 2.0f, 255.0f));
    return doc::Adjustment{adj::Posterize{static_cast<std::uint32_t>(std::round(*levels))}};
}

Result<doc::Adjustment> read_threshold(const AdjustmentParamsCtx& ctx,
                                       const doc::Adjustment* current) {
    auto v = current_or_default<adj::Threshold>(current);
    const float def = static_cast<float>(static_cast<double>(v.level) * 255.0);
    VELMORA_TRY(level, read_f32_param(ctx, "level", def, 1.0f, 255.0f));
    return doc::Adjustment{adj::Threshold{std::round(*level) / 255.0f}};
}

Result<std::optional<doc::HueRange>> read_hue_range(const AdjustmentParamsCtx& ctx,
                                                    std::string_view key,
                                                    const doc::HueRange& base) {
    VELMORA_TRY(sub, read_object_param(ctx, key));
    if (!*sub) {
        return std::optional<doc::HueRange>{};
    }
    const AdjustmentParamsCtx& r = **sub;
    doc::HueRange out = base;
    VELMORA_TRY(hue, read_f32_param(r, "hue", base.hue, -180.0f, 180.0f));
    VELMORA_TRY(sat, read_f32_param(r, "saturation", base.saturation, -100.0f, 100.0f));
    VELMORA_TRY(light, read_f32_param(r, "lightness", base.lightness, -100.0f, 100.0f));
    VELMORA_TRY(bounds, read_f32_array_param(r, "range", 4));
    out.hue = *hue;
    out.saturation = *sat;
    out.lightness = *light;
    if (*bounds) {
        const auto& b = **bounds;
        out.bounds = doc::normalize_hue_bounds(b[0], b[1], b[2], b[3]);
    }
    return std::optional<doc::HueRange>{out};
}

Result<doc::Adjustment> read_hue_saturation(const AdjustmentParamsCtx& ctx,
                                            const doc::Adjustment* current) {
    auto v = current_or_default<adj::HueSaturation>(current);
    VELMORA_TRY(colorize, read_bool_param(ctx, "colorize", v.colorize));
    float hue_def = v.hue;
    float hue_lo = -180.0f, hue_hi = 180.0f, sat_lo = -100.0f;
    float sat_def = v.saturation;
    if (*colorize) {
        float h = std::fmod(v.hue, 360.0f);
        hue_def = h < 0.0f ? h + 360.0f : h;
        hue_lo = 0.0f;
        hue_hi = 360.0f;
        sat_lo = 0.0f;
        if (!v.colorize) {
            sat_def = std::max(sat_def, 25.0f);
        }
    }
    VELMORA_TRY(hue, read_f32_param(ctx, "hue", hue_def, hue_lo, hue_hi));
    VELMORA_TRY(saturation, read_f32_param(ctx, "saturation", sat_def, sat_lo, 100.0f));
    VELMORA_TRY(lightness, read_f32_param(ctx, "lightness", v.lightness, -100.0f, 100.0f));
    adj::HueSaturation out = v;
    out.colorize = *colorize;
    out.hue = *hue;
    out.saturation = *saturation;
    out.lightness = *lightness;
    for (std::size_t i = 0; i < 6; ++i) {
        VELMORA_TRY(range, read_hue_range(ctx, kHueRangeNames[i], v.ranges[i]));
        if (*range) {
            out.ranges[i] = **range;
        }
    }
    return doc::Adjustment{out};
}

Result<doc::Adjustment> read_color_balance(const AdjustmentParamsCtx& ctx,
                                           const doc::Adjustment* current) {
    auto v = current_or_default<adj::ColorBalance>(current);
    for (auto [key, tone] : {std::pair<const char*, std::array<float, 3>*>{"shadows", &v.shadows},
                             {"midtones", &v.midtones},
                             {"highlights", &v.highlights}}) {
        VELMORA_TRY(given, read_f32_array_param(ctx, key, 3));
        if (*given) {
            for (std::size_t i = 0; i < 3; ++i) {
                (*tone)[i] = std::clamp((**given)[i], -100.0f, 100.0f);
            }
        }
    }
    VELMORA_TRY(preserve, read_bool_param(ctx, "preserveLuminosity", v.preserve_luminosity));
    v.preserve_luminosity = *preserve;
    return doc::Adjustment{v};
}

Result<doc::Adjustment> read_black_white(const AdjustmentParamsCtx& ctx,
                                         const doc::Adjustment* current) {
    auto v = current_or_default<adj::BlackWhite>(current);
    for (std::size_t i = 0; i < 6; ++i) {
        VELMORA_TRY(w, read_f32_param(ctx, kHueRangeNames[i], v.weights[i], -200.0f, 300.0f));
        v.weights[i] = *w;
    }
    VELMORA_TRY(color, read_tint_color_param(ctx, v.tint.value_or(kDefaultTint)));
    VELMORA_TRY(tint, read_bool_param(ctx, "tint", v.tint.has_value()));
    v.tint = *tint ? std::optional<std::array<float, 3>>(*color) : std::nullopt;
    return doc::Adjustment{v};
}

Result<doc::Adjustment> read_photo_filter(const AdjustmentParamsCtx& ctx,
                                          const doc::Adjustment* current) {
    auto v = current_or_default<adj::PhotoFilter>(current);
    if (const json* f = find_param(*ctx.params, "filter")) {
        if (!f->is_string()) {
            return tl::unexpected(
                CommandError::invalid_params(ctx.command, "`filter` must be a preset id"));
        }
        const auto& id = f->get_ref<const std::string&>();
        auto it = std::find_if(std::begin(kPhotoFilterPresets), std::end(kPhotoFilterPresets),
                               [&](const PhotoFilterPreset& p) { return p.id == id; });
        if (it == std::end(kPhotoFilterPresets)) {
            return tl::unexpected(unknown_filter_error(ctx.command, id));
        }
        v.color = {it->r / 255.0f, it->g / 255.0f, it->b / 255.0f};
    }
    if (const json* c = find_param(*ctx.params, "color")) {
        VELMORA_TRY(color, parse_rgb_color_value(ctx.command, "color", *c));
        v.color = *color;
    }
    const float density_def = static_cast<float>(static_cast<double>(v.density) * 100.0);
    VELMORA_TRY(density, read_f32_param(ctx, "density", density_def, 0.0f, 100.0f));
    VELMORA_TRY(preserve, read_bool_param(ctx, "preserveLuminosity", v.preserve_luminosity));
    v.density = *density / 100.0f;
    v.preserve_luminosity = *preserve;
    return doc::Adjustment{v};
}

Result<doc::Adjustment> read_channel_mixer(const AdjustmentParamsCtx& ctx,
                                           const doc::Adjustment* current) {
    auto v = current_or_default<adj::ChannelMixer>(current);
    VELMORA_TRY(mono, read_bool_param(ctx, "monochrome", v.monochrome));
    const bool gray_key = ctx.params->is_object() && ctx.params->contains("gray");
    if (*mono && !v.monochrome && !gray_key) {
        v.matrix[0] = {0.4f, 0.4f, 0.2f, 0.0f};
    }
    v.monochrome = *mono;
    constexpr std::string_view kRows[] = {"red", "green", "blue"};
    for (std::size_t i = 0; i < 3; ++i) {
        VELMORA_TRY(row, read_f32_array_param(ctx, kRows[i], 4));
        if (*row) {
            v.matrix[i] = channel_mixer_row(**row);
        }
    }
    VELMORA_TRY(gray, read_f32_array_param(ctx, "gray", 4));
    if (*gray) {
        v.matrix[0] = channel_mixer_row(**gray);
    }
    return doc::Adjustment{v};
}

Result<doc::Adjustment> read_gradient_map(const AdjustmentParamsCtx& ctx,
                                          const doc::Adjustment* current) {
    auto v = current_or_default<adj::GradientMap>(current);
    if (const json* s = find_param(*ctx.params, "stops")) {
        VELMORA_TRY(stops, parse_gradient_map_stops(ctx.command, *s));
        v.stops = std::move(*stops);
    }
    VELMORA_TRY(reverse, read_bool_param(ctx, "reverse", v.reverse));
    VELMORA_TRY(dither, read_bool_param(ctx, "dither", v.dither));
    v.reverse = *reverse;
    v.dither = *dither;
    return doc::Adjustment{v};
}

using KindReader = Result<doc::Adjustment> (*)(const AdjustmentParamsCtx&, const doc::Adjustment*);

Result<doc::Adjustment> read_invert(const AdjustmentParamsCtx&, const doc::Adjustment*) {
    return doc::Adjustment{adj::Invert{}};
}

Result<doc::Adjustment> read_color_lookup(const AdjustmentParamsCtx& ctx,
                                          const doc::Adjustment* current) {
    return parse_color_lookup_params(*ctx.params,
                                     current ? current->get<adj::ColorLookup>() : nullptr);
}

Result<doc::Adjustment> read_selective_color(const AdjustmentParamsCtx& ctx,
                                             const doc::Adjustment* current) {
    return parse_selective_color_params(*ctx.params,
                                        current ? current->get<adj::SelectiveColor>() : nullptr);
}

struct KindRow {
    std::string_view kind;
    KindReader read;  // null: Levels and Curves, which take the document mode
};

constexpr KindRow kKinds[] = {
    {"brightnessContrast", read_brightness_contrast},
    {"levels", nullptr},
    {"curves", nullptr},
    {"exposure", read_exposure},
    {"vibrance", read_vibrance},
    {"hueSaturation", read_hue_saturation},
    {"colorBalance", read_color_balance},
    {"blackWhite", read_black_white},
    {"photoFilter", read_photo_filter},
    {"channelMixer", read_channel_mixer},
    {"colorLookup", read_color_lookup},
    {"invert", read_invert},
    {"posterize", read_posterize},
    {"threshold", read_threshold},
    {"gradientMap", read_gradient_map},
    {"selectiveColor", read_selective_color},
};

CommandError stops_error(std::string_view command) {
    return CommandError::invalid_params(
        std::string(command), "`stops` must be an array of 2..=64 [location 0..1, colour] pairs");
}

}  // namespace

Result<doc::Adjustment> parse_adjustment_params(std::string_view kind, const json& params,
                                                const doc::Adjustment* current, ColorMode mode) {
    const std::string command = fmt::format("{} adjustment", kind);
    if (!params.is_null() && !params.is_object()) {
        return tl::unexpected(CommandError::invalid_params(command, "params must be an object"));
    }
    auto row = std::find_if(std::begin(kKinds), std::end(kKinds),
                            [&](const KindRow& r) { return r.kind == kind; });
    if (row == std::end(kKinds)) {
        return tl::unexpected(CommandError::invalid_params(
            "adjustment", fmt::format("unknown adjustment kind `{}`", kind)));
    }
    static const json kEmpty = json::object();
    const AdjustmentParamsCtx ctx{command, params.is_object() ? &params : &kEmpty};
    if (row->kind == "levels") {
        return levels_from_params(ctx, current, mode);
    }
    if (row->kind == "curves") {
        return curves_from_params(ctx, current, mode);
    }
    return row->read(ctx, current);
}

Result<std::vector<adj::GradientMapStop>> parse_gradient_map_stops(std::string_view command,
                                                                   const json& value) {
    if (!value.is_array() || value.size() < 2 || value.size() > kMaxStops) {
        return tl::unexpected(stops_error(command));
    }
    std::vector<adj::GradientMapStop> stops;
    stops.reserve(value.size());
    for (const auto& e : value) {
        const json* location = nullptr;
        const json* color = nullptr;
        if (e.is_array() && e.size() == 2) {
            location = &e[0];
            color = &e[1];
        } else if (e.is_object()) {
            auto l = e.find("location");
            auto c = e.find("color");
            if (l != e.end() && c != e.end()) {
                location = &*l;
                color = &*c;
            }
        }
        if (location == nullptr || !location->is_number()) {
            return tl::unexpected(stops_error(command));
        }
        const float at = static_cast<float>(std::clamp(location->get<double>(), 0.0, 1.0));
        VELMORA_TRY(c, parse_rgb_color_value(command, "stops", *color));
        stops.emplace_back(at, *c);
    }
    std::stable_sort(stops.begin(), stops.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return stops;
}

#undef VELMORA_TRY

}  // namespace velmora::engine::adjust_params
