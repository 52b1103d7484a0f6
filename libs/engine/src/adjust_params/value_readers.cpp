// The key readers every adjustment setting goes through: absent and null mean "keep the
// default", numbers are clamped into range, and only a value of the wrong JSON type is refused,
// with a message naming the key.
#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <nlohmann/json.hpp>

#include "adjust_params/adjust_params.hpp"

namespace velmora::engine::adjust_params {

using nlohmann::json;

namespace {

constexpr float kArrayLimit = 1000000.0f;

CommandError invalid(std::string_view command, std::string message) {
    return CommandError::invalid_params(std::string(command), std::move(message));
}

CommandError colour_error(std::string_view command, std::string_view key) {
    return invalid(command, fmt::format("`{}` must be \"#rrggbb\" or [r, g, b] in 0..1", key));
}

// NaN lands on the lower bound, so a clamped value is always inside the range.
float clamp_f32(float v, float lo, float hi) {
    if (!(v >= lo)) {
        return lo;
    }
    return v > hi ? hi : v;
}

// A finite double narrowed to f32 without overflowing into an infinity.
float narrow(double d) {
    return static_cast<float>(
        std::clamp(d, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

const json* find_param(const json& params, std::string_view key) {
    if (!params.is_object()) {
        return nullptr;
    }
    auto it = params.find(key);
    if (it == params.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

Result<float> clamped_number_value(std::string_view command, std::string_view key,
                                   const json& value, float min, float max) {
    if (!value.is_number()) {
        return tl::unexpected(invalid(command, fmt::format("`{}` must be a number", key)));
    }
    const double d = value.get<double>();
    if (!std::isfinite(d)) {
        return tl::unexpected(invalid(command, fmt::format("`{}` must be a number", key)));
    }
    return clamp_f32(narrow(d), min, max);
}

Result<float> read_f32_param(const AdjustmentParamsCtx& ctx, std::string_view key, float def,
                             float min, float max) {
    const json* v = find_param(*ctx.params, key);
    if (v == nullptr) {
        return clamp_f32(def, min, max);
    }
    return clamped_number_value(ctx.command, key, *v, min, max);
}

Result<bool> read_bool_param(const AdjustmentParamsCtx& ctx, std::string_view key, bool def) {
    const json* v = find_param(*ctx.params, key);
    if (v == nullptr) {
        return def;
    }
    if (!v->is_boolean()) {
        return tl::unexpected(invalid(ctx.command, fmt::format("`{}` must be true or false", key)));
    }
    return v->get<bool>();
}

Result<std::optional<AdjustmentParamsCtx>> read_object_param(const AdjustmentParamsCtx& ctx,
                                                             std::string_view key) {
    const json* v = find_param(*ctx.params, key);
    if (v == nullptr) {
        return std::optional<AdjustmentParamsCtx>{};
    }
    if (!v->is_object()) {
        return tl::unexpected(invalid(ctx.command, fmt::format("`{}` must be an object", key)));
    }
    return std::optional<AdjustmentParamsCtx>{AdjustmentParamsCtx{ctx.command, v}};
}

Result<std::optional<std::vector<float>>> read_f32_array_param(const AdjustmentParamsCtx& ctx,
                                                               std::string_view key,
                                                               std::size_t n) {
    const json* v = find_param(*ctx.params, key);
    if (v == nullptr) {
        return std::optional<std::vector<float>>{};
    }
    if (!v->is_array() || v->size() != n) {
        return tl::unexpected(
            invalid(ctx.command, fmt::format("`{}` must be an array of {} numbers", key, n)));
    }
    std::vector<float> out;
    out.reserve(n);
    for (const auto& e : *v) {
        auto f = clamped_number_value(ctx.command, key, e, -kArrayLimit, kArrayLimit);
        if (!f) {
            return tl::unexpected(f.error());
        }
        out.push_back(*f);
    }
    return std::optional<std::vector<float>>{std::move(out)};
}

Result<float> rgb_component_value(std::string_view command, std::string_view key, const json& array,
                                  std::size_t index) {
    if (!array.is_array() || index >= array.size() || !array[index].is_number()) {
        return tl::unexpected(colour_error(command, key));
    }
    const double d = array[index].get<double>();
    if (!std::isfinite(d)) {
        return tl::unexpected(colour_error(command, key));
    }
    return clamp_f32(narrow(d), 0.0f, 1.0f);
}

Result<RgbColor> parse_rgb_color_value(std::string_view command, std::string_view key,
                                       const json& value) {
    if (value.is_string()) {
        std::string_view s = value.get_ref<const std::string&>();
        while (!s.empty() && s.front() == '#') {
            s.remove_prefix(1);
        }
        if (s.size() != 6 && s.size() != 8) {
            return tl::unexpected(colour_error(command, key));
        }
        RgbColor c{};
        for (std::size_t i = 0; i < 3; ++i) {
            const int hi = hex_digit(s[2 * i]);
            const int lo = hex_digit(s[2 * i + 1]);
            if (hi < 0 || lo < 0) {
                return tl::unexpected(colour_error(command, key));
            }
            c[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
        }
        return c;
    }
    if (value.is_array() && value.size() >= 3) {
        RgbColor c{};
        for (std::size_t i = 0; i < 3; ++i) {
            auto f = rgb_component_value(command, key, value, i);
            if (!f) {
                return tl::unexpected(f.error());
            }
            c[i] = *f;
        }
        return c;
    }
    return tl::unexpected(colour_error(command, key));
}

Result<RgbColor> read_tint_color_param(const AdjustmentParamsCtx& ctx, const RgbColor& def) {
    const json* v = find_param(*ctx.params, "tintColor");
    if (v == nullptr) {
        return def;
    }
    return parse_rgb_color_value(ctx.command, "tintColor", *v);
}

std::array<float, 4> channel_mixer_row(std::span<const float> numbers) {
    std::array<float, 4> row{0.0f, 0.0f, 0.0f, 0.0f};
    for (std::size_t i = 0; i < std::min<std::size_t>(numbers.size(), 4); ++i) {
        row[i] = clamp_f32(numbers[i], -200.0f, 200.0f) / 100.0f;
    }
    return row;
}

CommandError unknown_filter_error(std::string_view command, std::string_view filter) {
    return invalid(command, fmt::format("unknown filter `{}`", filter));
}

json params_object_map(const json& value) {
    json out = json::object();
    if (!value.is_object()) {
        return out;
    }
    for (const auto& [k, v] : value.items()) {
        if (k == "layer" || k == "channel" || k == "coalesce" || k == "targetChannel" ||
            k.rfind("__", 0) == 0) {
            continue;
        }
        out[k] = v;
    }
    return out;
}

json strip_target_params(const json& value) {
    return params_object_map(value);
}

}  // namespace velmora::engine::adjust_params
