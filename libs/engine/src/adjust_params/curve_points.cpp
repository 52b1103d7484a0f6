// Curves as parameters: a point curve of a few control points, or a drawn (pencil) curve of one
// output level per input level, and the conversions between the two forms.
#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <nlohmann/json.hpp>

#include "adjust_params/adjust_params.hpp"
#include "velmora/compose/effects_paint.hpp"

namespace velmora::engine::adjust_params {

using nlohmann::json;

namespace {

constexpr std::size_t kLevels = 256;
constexpr std::size_t kMinPairs = 2;
constexpr std::size_t kMaxPairs = 64;
constexpr std::size_t kMaxPoints = 19;
constexpr std::size_t kMaxFitted = 16;
constexpr float kSameInput = 0.5f / 255.0f;
constexpr float kFitTolerance = 1.0f / 255.0f;
constexpr double kBoundSlack = 0.000001;

CommandError pairs_error(std::string_view command, std::string_view key) {
    return CommandError::invalid_params(
        std::string(command),
        fmt::format("`{}` must be an array of 2..={} [input, output] pairs in 0..255", key,
                    kMaxPoints));
}

float level_from_json(const json& v) {
    const double d = std::clamp(v.get<double>(), 0.0, 255.0);
    return static_cast<float>(d) / 255.0f;
}

// The table read at x in 0..1 with linear interpolation; an empty table gives x.
float read_table(const std::vector<float>& t, float x) {
    if (t.empty()) {
        return x;
    }
    const std::size_t n = t.size();
    const float u = std::min(x, 1.0f) * static_cast<float>(n - 1);
    const std::size_t i = std::min(static_cast<std::size_t>(std::max(u, 0.0f)), n - 1);
    const float next = t[std::min(i + 1, n - 1)];
    return t[i] + (u - static_cast<float>(i)) * (next - t[i]);
}

std::vector<std::pair<float, float>> as_pairs(const doc::CurvePoints& points) {
    std::vector<std::pair<float, float>> out;
    out.reserve(points.size());
    for (const auto& p : points) {
        out.emplace_back(p.input, p.output);
    }
    return out;
}

doc::CurvePoints from_pairs(const std::vector<std::pair<float, float>>& pairs) {
    doc::CurvePoints out;
    out.reserve(pairs.size());
    for (const auto& [x, y] : pairs) {
        out.push_back({x, y});
    }
    return out;
}

void sort_by_input(doc::CurvePoints& points) {
    std::stable_sort(
        points.begin(), points.end(),
        [](const doc::CurvePoint& a, const doc::CurvePoint& b) { return a.input < b.input; });
}

Result<doc::CurvePoints> read_levels_array(std::string_view command, std::string_view key,
                                           const json& value, bool pencil) {
    const bool ok =
        value.size() == kLevels &&
        std::all_of(value.begin(), value.end(), [](const json& e) { return e.is_number(); });
    if (!ok) {
        return tl::unexpected(CommandError::invalid_params(
            std::string(command),
            fmt::format("`{}` must be {} output levels in 0..255 (a pencil-drawn map) or "
                        "[input, output] pairs",
                        key, kLevels)));
    }
    std::vector<float> levels;
    levels.reserve(kLevels);
    for (const auto& e : value) {
        levels.push_back(level_from_json(e));
    }
    doc::CurvePoints drawn = from_pairs(doc::pencil_points_from_values(levels));
    return pencil ? drawn : pencil_to_points(drawn);
}

}  // namespace

Result<doc::CurvePoints> parse_curve_points(std::string_view command, std::string_view key,
                                            const json& value) {
    if (!value.is_array() || value.size() < kMinPairs || value.size() > kMaxPairs) {
        return tl::unexpected(pairs_error(command, key));
    }
    doc::CurvePoints points;
    points.reserve(value.size());
    for (const auto& e : value) {
        if (!e.is_array() || e.size() != 2 || !e[0].is_number() || !e[1].is_number()) {
            return tl::unexpected(pairs_error(command, key));
        }
        for (const auto& n : e) {
            const double d = n.get<double>();
            if (!(d >= -kBoundSlack && d <= 255.0 + kBoundSlack)) {
                return tl::unexpected(pairs_error(command, key));
            }
        }
        points.push_back({level_from_json(e[0]), level_from_json(e[1])});
    }
    sort_by_input(points);
    doc::CurvePoints kept;
    for (const auto& p : points) {
        if (!kept.empty() && p.input - kept.back().input < kSameInput) {
            continue;
        }
        kept.push_back(p);
    }
    if (kept.size() < kMinPairs || kept.size() > kMaxPoints) {
        return tl::unexpected(pairs_error(command, key));
    }
    return kept;
}

Result<doc::CurvePoints> read_curve_value(std::string_view command, std::string_view key,
                                          const json& value, bool pencil) {
    if (value.is_array() && !value.empty() && value[0].is_number()) {
        return read_levels_array(command, key, value, pencil);
    }
    auto points = parse_curve_points(command, key, value);
    if (!points) {
        return points;
    }
    return pencil ? points_to_pencil(*points) : *points;
}

doc::CurvePoints points_to_pencil(const doc::CurvePoints& points) {
    const compose::Lut table = compose::curve_lut_from_points(points);
    doc::CurvePoints drawn;
    drawn.reserve(kLevels);
    float previous = 0.0f;
    for (std::size_t i = 0; i < kLevels; ++i) {
        const float x = static_cast<float>(i) / 255.0f;
        float level = read_table(table, x);
        if (std::isfinite(level)) {
            level = std::clamp(level, 0.0f, 1.0f);
        } else {
            level = previous;
        }
        previous = level;
        drawn.push_back({x, level});
    }
    return drawn;
}

doc::CurvePoints pencil_to_points(const doc::CurvePoints& drawn) {
    const std::vector<float> levels = doc::curve_table_from_points(as_pairs(drawn));
    doc::CurvePoints points{{0.0f, levels[0]}, {1.0f, levels[kLevels - 1]}};
    while (points.size() < kMaxFitted) {
        const compose::Lut table = compose::curve_lut_from_points(points);
        float worst = -1.0f;
        std::size_t h = 0;
        for (std::size_t i = 0; i < kLevels; ++i) {
            const float err =
                std::fabs(read_table(table, static_cast<float>(i) / 255.0f) - levels[i]);
            if (err >= worst) {
                worst = err;
                h = i;
            }
        }
        if (worst <= kFitTolerance) {
            break;
        }
        const float x = static_cast<float>(h) / 255.0f;
        const bool taken = std::any_of(points.begin(), points.end(), [&](const auto& p) {
            return std::fabs(p.input - x) < kSameInput;
        });
        if (taken) {
            break;
        }
        points.push_back({x, levels[h]});
        sort_by_input(points);
    }
    return points;
}

}  // namespace velmora::engine::adjust_params
