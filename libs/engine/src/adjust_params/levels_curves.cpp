// Levels and Curves settings from parameters: which channel set the keys speak of, the
// composite and per-channel keys laid over the starting settings, the switch between point and
// drawn curves, smoothing of drawn curves, and the fourth slot kept only for CMYK.
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "adjust_params/adjust_params.hpp"

namespace velmora::engine::adjust_params {

using doc::AdjustmentSpace;
using nlohmann::json;

namespace {

constexpr std::size_t kLevels = 256;
constexpr std::string_view kRgbKeys[] = {"red", "green", "blue"};
constexpr std::string_view kCmykKeys[] = {"cyan", "magenta", "yellow", "black"};
constexpr std::string_view kLabKeys[] = {"lightness", "a", "b"};

bool has_any(const json& p, std::initializer_list<std::string_view> keys) {
    return std::any_of(keys.begin(), keys.end(),
                       [&](std::string_view k) { return find_param(p, k) != nullptr; });
}

// Shared parts of the two readers: the start settings and the space they end in.
template <class T>
struct Start {
    T settings;
    std::optional<AdjustmentSpace> space;
};

template <class T>
Start<T> start_from(const doc::Adjustment* base) {
    if (base != nullptr) {
        if (const T* b = base->get<T>()) {
            return {*b, b->space};
        }
    }
    return {T{}, std::nullopt};
}

doc::CurvePoints sampled_as_points(const doc::CurvePoints& c) {
    std::vector<std::pair<float, float>> pairs;
    for (const auto& p : c) {
        pairs.emplace_back(p.input, p.output);
    }
    const std::vector<float> t = doc::curve_table_from_points(pairs);
    doc::CurvePoints out;
    out.reserve(kLevels);
    for (std::size_t i = 0; i < kLevels; ++i) {
        out.push_back({static_cast<float>(i) / 255.0f, t[i]});
    }
    return out;
}

doc::CurvePoints switch_pencil(const doc::CurvePoints& c, bool from, bool to) {
    if (!from && to) {
        return points_to_pencil(c);
    }
    if (from && to) {
        return c.size() == kLevels ? c : sampled_as_points(c);
    }
    if (from && !to) {
        return pencil_to_points(c);
    }
    return c;
}

// Moving averages over a reach of up to three levels, then rounding to a hundredth of a level.
doc::CurvePoints smoothed(const doc::CurvePoints& c, int passes) {
    std::vector<std::pair<float, float>> pairs;
    for (const auto& p : c) {
        pairs.emplace_back(p.input, p.output);
    }
    std::vector<float> s = doc::curve_table_from_points(pairs);
    std::vector<float> prev(kLevels);
    for (int pass = 0; pass < passes; ++pass) {
        prev = s;
        for (std::size_t m = 1; m + 1 < kLevels; ++m) {
            const std::size_t r = std::min({m, kLevels - 1 - m, std::size_t{3}});
            float sum = 0.0f;
            for (std::size_t j = m - r; j <= m + r; ++j) {
                sum += prev[j];
            }
            s[m] = sum / static_cast<float>(2 * r + 1);
        }
    }
    doc::CurvePoints out;
    out.reserve(kLevels);
    for (std::size_t i = 0; i < kLevels; ++i) {
        const double level = std::round(static_cast<double>(s[i]) * 255.0 * 100.0) / 100.0;
        out.push_back({static_cast<float>(i) / 255.0f, static_cast<float>(level / 255.0)});
    }
    return out;
}

bool is_identity_curve(const doc::CurvePoints& c, bool pencil) {
    if (pencil) {
        std::vector<std::pair<float, float>> pairs;
        for (const auto& p : c) {
            pairs.emplace_back(p.input, p.output);
        }
        const std::vector<float> t = doc::curve_table_from_points(pairs);
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (std::fabs(t[i] - static_cast<float>(i) / 255.0f) > 0.5f / 255.0f) {
                return false;
            }
        }
        return true;
    }
    return c.size() < 2 || c == doc::kIdentityCurve;
}

Result<int> read_smooth(const AdjustmentParamsCtx& ctx) {
    const json* v = find_param(*ctx.params, "smooth");
    if (v == nullptr) {
        return 0;
    }
    auto f = clamped_number_value(ctx.command, "smooth", *v, 0.0f, 10.0f);
    if (!f) {
        return tl::unexpected(f.error());
    }
    return static_cast<int>(std::round(*f));
}

}  // namespace

std::span<const std::string_view> channel_keys(AdjustmentSpace space) {
    switch (space) {
        case AdjustmentSpace::Cmyk:
            return kCmykKeys;
        case AdjustmentSpace::Lab:
            return kLabKeys;
        case AdjustmentSpace::Rgb:
            break;
    }
    return kRgbKeys;
}

doc::LevelsChannel& levels_slot(doc::adjust::Levels& l, std::size_t k) {
    return k < 3 ? l.per_channel[k] : l.black;
}
const doc::LevelsChannel& levels_slot(const doc::adjust::Levels& l, std::size_t k) {
    return k < 3 ? l.per_channel[k] : l.black;
}
doc::CurvePoints& curves_slot(doc::adjust::Curves& c, std::size_t k) {
    return k < 3 ? c.per_channel[k] : c.black;
}
const doc::CurvePoints& curves_slot(const doc::adjust::Curves& c, std::size_t k) {
    return k < 3 ? c.per_channel[k] : c.black;
}

AdjustmentSpace infer_channel_space(const json& params,
                                    std::optional<AdjustmentSpace> explicit_space, ColorMode mode) {
    if (has_any(params, {"cyan", "magenta", "yellow", "black"})) {
        return AdjustmentSpace::Cmyk;
    }
    if (has_any(params, {"a", "b"})) {
        return AdjustmentSpace::Lab;
    }
    const bool rgb = has_any(params, {"red", "green", "blue"});
    if (!rgb && has_any(params, {"lightness"})) {
        return AdjustmentSpace::Lab;
    }
    if (rgb) {
        return AdjustmentSpace::Rgb;
    }
    if (explicit_space) {
        return *explicit_space;
    }
    return mode == ColorMode::Cmyk  ? AdjustmentSpace::Cmyk
           : mode == ColorMode::Lab ? AdjustmentSpace::Lab
                                    : AdjustmentSpace::Rgb;
}

Result<doc::LevelsChannel> read_levels_channel(const AdjustmentParamsCtx& ctx,
                                               const doc::LevelsChannel& base) {
    // Levels are read on the 0..255 scale; the defaults are scaled in double precision so
    // that a stored k / 255 reads back as k exactly.
    auto scaled = [](float v) { return static_cast<float>(static_cast<double>(v) * 255.0); };
    auto in_black = read_f32_param(ctx, "inBlack", scaled(base.in_black), 0.0f, 253.0f);
    if (!in_black) {
        return tl::unexpected(in_black.error());
    }
    auto in_white = read_f32_param(ctx, "inWhite", scaled(base.in_white), 2.0f, 255.0f);
    if (!in_white) {
        return tl::unexpected(in_white.error());
    }
    auto gamma = read_f32_param(ctx, "gamma", base.gamma, 0.01f, 9.99f);
    if (!gamma) {
        return tl::unexpected(gamma.error());
    }
    auto out_black = read_f32_param(ctx, "outBlack", scaled(base.out_black), 0.0f, 255.0f);
    if (!out_black) {
        return tl::unexpected(out_black.error());
    }
    auto out_white = read_f32_param(ctx, "outWhite", scaled(base.out_white), 0.0f, 255.0f);
    if (!out_white) {
        return tl::unexpected(out_white.error());
    }
    const float white = std::max(*in_white, *in_black + 2.0f);
    return doc::LevelsChannel{*in_black / 255.0f, white / 255.0f, *gamma, *out_black / 255.0f,
                              *out_white / 255.0f};
}

Result<doc::Adjustment> levels_from_params(const AdjustmentParamsCtx& ctx,
                                           const doc::Adjustment* base, ColorMode mode) {
    auto [lv, had] = start_from<doc::adjust::Levels>(base);
    const AdjustmentSpace space = infer_channel_space(*ctx.params, had, mode);
    if (had && *had != space) {
        lv.per_channel.fill(doc::LevelsChannel{});
        lv.black = doc::LevelsChannel{};
    }
    lv.space = space;
    doc::LevelsChannel& top = space == AdjustmentSpace::Lab ? lv.per_channel[0] : lv.master;
    auto read_top = read_levels_channel(ctx, top);
    if (!read_top) {
        return tl::unexpected(read_top.error());
    }
    top = *read_top;
    if (space != AdjustmentSpace::Lab) {
        auto gray = read_object_param(ctx, "gray");
        if (!gray) {
            return tl::unexpected(gray.error());
        }
        if (*gray) {
            auto g = read_levels_channel(**gray, lv.master);
            if (!g) {
                return tl::unexpected(g.error());
            }
            lv.master = *g;
        }
    }
    const auto keys = channel_keys(space);
    for (std::size_t k = 0; k < keys.size(); ++k) {
        auto sub = read_object_param(ctx, keys[k]);
        if (!sub) {
            return tl::unexpected(sub.error());
        }
        if (*sub) {
            auto c = read_levels_channel(**sub, levels_slot(lv, k));
            if (!c) {
                return tl::unexpected(c.error());
            }
            levels_slot(lv, k) = *c;
        }
    }
    if (space != AdjustmentSpace::Cmyk) {
        lv.black = doc::LevelsChannel{};
    }
    return doc::Adjustment{lv};
}

Result<doc::Adjustment> curves_from_params(const AdjustmentParamsCtx& ctx,
                                           const doc::Adjustment* base, ColorMode mode) {
    auto [cv, had] = start_from<doc::adjust::Curves>(base);
    const AdjustmentSpace space = infer_channel_space(*ctx.params, had, mode);
    if (had && *had != space) {
        cv.per_channel.fill(doc::kIdentityCurve);
        cv.black = doc::kIdentityCurve;
    }
    cv.space = space;
    auto pencil = read_bool_param(ctx, "pencil", cv.pencil);
    if (!pencil) {
        return tl::unexpected(pencil.error());
    }
    cv.master = switch_pencil(cv.master, cv.pencil, *pencil);
    for (std::size_t k = 0; k < 4; ++k) {
        curves_slot(cv, k) = switch_pencil(curves_slot(cv, k), cv.pencil, *pencil);
    }
    cv.pencil = *pencil;
    const json* composite = find_param(*ctx.params, "points");
    if (composite == nullptr) {
        composite = find_param(*ctx.params, "gray");
    }
    if (composite != nullptr) {
        auto c = read_curve_value(ctx.command, "points", *composite, cv.pencil);
        if (!c) {
            return tl::unexpected(c.error());
        }
        (space == AdjustmentSpace::Lab ? cv.per_channel[0] : cv.master) = std::move(*c);
    }
    const auto keys = channel_keys(space);
    for (std::size_t k = 0; k < keys.size(); ++k) {
        if (const json* v = find_param(*ctx.params, keys[k])) {
            auto c = read_curve_value(ctx.command, keys[k], *v, cv.pencil);
            if (!c) {
                return tl::unexpected(c.error());
            }
            curves_slot(cv, k) = std::move(*c);
        }
    }
    auto passes = read_smooth(ctx);
    if (!passes) {
        return tl::unexpected(passes.error());
    }
    if (cv.pencil) {
        cv.master = smoothed(cv.master, *passes);
        for (std::size_t k = 0; k < 4; ++k) {
            curves_slot(cv, k) = smoothed(curves_slot(cv, k), *passes);
        }
    }
    if (space != AdjustmentSpace::Cmyk || is_identity_curve(cv.black, cv.pencil)) {
        cv.black.clear();
    }
    return doc::Adjustment{cv};
}

}  // namespace velmora::engine::adjust_params
