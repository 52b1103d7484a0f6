// Adjustment settings and their JSON parameters: the lenient key readers, the reader that turns
// a parameter object into an `Adjustment` of one of the sixteen editable kinds (laying it over
// current settings when an existing adjustment is edited), the Levels and Curves channel readers
// with their curve point lists, and the writer that gives settings back as parameters.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora/base/types.hpp"
#include "velmora/doc/adjustment.hpp"
#include "velmora/engine/command_error.hpp"

namespace velmora::engine::adjust_params {

template <class T>
using Result = tl::expected<T, CommandError>;

/// Red, green and blue in 0..1.
using RgbColor = std::array<float, 3>;

/// What every key reader gets: the command name its errors carry and the object it reads.
/// A params value that is not an object reads as if every key were absent.
struct AdjustmentParamsCtx {
    std::string command;
    const nlohmann::json* params = nullptr;
};

// ---- Value readers -------------------------------------------------------------------------
// Absent and null keys keep the default; numbers are clamped, never refused; a value of the
// wrong JSON type is an invalid-parameters error naming the key.

/// The member `key` when the params are an object holding it with a non-null value.
const nlohmann::json* find_param(const nlohmann::json& params, std::string_view key);

/// A finite JSON number as f32 clamped to [min, max]; else "`key` must be a number".
Result<float> clamped_number_value(std::string_view command, std::string_view key,
                                   const nlohmann::json& value, float min, float max);
Result<float> read_f32_param(const AdjustmentParamsCtx& ctx, std::string_view key, float def,
                             float min, float max);
Result<bool> read_bool_param(const AdjustmentParamsCtx& ctx, std::string_view key, bool def);
/// A context over the object under `key` (same command name); none when absent or null.
Result<std::optional<AdjustmentParamsCtx>> read_object_param(const AdjustmentParamsCtx& ctx,
                                                             std::string_view key);
/// Exactly `n` numbers, each clamped to -1000000..1000000; none when absent or null.
Result<std::optional<std::vector<float>>> read_f32_array_param(const AdjustmentParamsCtx& ctx,
                                                               std::string_view key, std::size_t n);
/// "#rrggbb" (leading "#" optional, 8 digits allowed, alpha ignored) or [r, g, b, ...] in 0..1.
Result<RgbColor> parse_rgb_color_value(std::string_view command, std::string_view key,
                                       const nlohmann::json& value);
/// The key "tintColor"; absent or null gives `def`.
Result<RgbColor> read_tint_color_param(const AdjustmentParamsCtx& ctx, const RgbColor& def);
/// Element `index` of an array as a finite number clamped to 0..1, else the colour message.
Result<float> rgb_component_value(std::string_view command, std::string_view key,
                                  const nlohmann::json& array, std::size_t index);
/// Up to four percentages clamped to -200..200 as fractions; missing ones are 0.
std::array<float, 4> channel_mixer_row(std::span<const float> numbers);
CommandError unknown_filter_error(std::string_view command, std::string_view filter);
/// The object's members except the keys that address the target rather than the settings
/// ("layer", "channel", "coalesce", "targetChannel" and keys beginning with "__"); an empty
/// object for anything that is not an object.
nlohmann::json params_object_map(const nlohmann::json& value);
/// The same filter under the name the layer command uses.
nlohmann::json strip_target_params(const nlohmann::json& value);

// ---- Curve point lists and drawn curves ----------------------------------------------------

/// A curve given as [[in, out], ...] pairs or as 256 output levels, both in 0..255: a point
/// curve, or a drawn curve of 256 points when `pencil` is set.
Result<doc::CurvePoints> read_curve_value(std::string_view command, std::string_view key,
                                          const nlohmann::json& value, bool pencil);
/// 2..64 pairs in 0..255, sorted by input, inputs closer than 0.5/255 merged, 2..19 kept.
Result<doc::CurvePoints> parse_curve_points(std::string_view command, std::string_view key,
                                            const nlohmann::json& value);
/// At most 16 control points fitted greedily to a drawn curve within 1/255.
doc::CurvePoints pencil_to_points(const doc::CurvePoints& drawn);
/// The 256 levels of a point curve as the compositor interpolates it.
doc::CurvePoints points_to_pencil(const doc::CurvePoints& points);

// ---- Levels and Curves ---------------------------------------------------------------------

/// The channel set the params speak of; `explicit_space` (the settings' own) is used when no
/// channel key decides, else the document mode.
doc::AdjustmentSpace infer_channel_space(const nlohmann::json& params,
                                         std::optional<doc::AdjustmentSpace> explicit_space,
                                         ColorMode mode);
Result<doc::LevelsChannel> read_levels_channel(const AdjustmentParamsCtx& ctx,
                                               const doc::LevelsChannel& base);
/// Levels read over `base` when it is a Levels adjustment, else over identity settings.
Result<doc::Adjustment> levels_from_params(const AdjustmentParamsCtx& ctx,
                                           const doc::Adjustment* base, ColorMode mode);
/// Curves read over `base` when it is a Curves adjustment, else over identity curves.
Result<doc::Adjustment> curves_from_params(const AdjustmentParamsCtx& ctx,
                                           const doc::Adjustment* base, ColorMode mode);

// ---- The reader ----------------------------------------------------------------------------

/// The adjustment of `kind` ("levels", "hueSaturation", ...) from `params` (null or an object),
/// laid over `current` when that is the same kind; pure.
Result<doc::Adjustment> parse_adjustment_params(std::string_view kind, const nlohmann::json& params,
                                                const doc::Adjustment* current, ColorMode mode);
/// 2..64 stops, each [location, colour] or {"location", "color"}, sorted stably by location.
Result<std::vector<doc::adjust::GradientMapStop>> parse_gradient_map_stops(
    std::string_view command, const nlohmann::json& value);
/// The Color Lookup settings ("lut", "fileName", "data", "file", "interpolation",
/// "tetrahedral", "dither") over `current`; errors under the command name "colorLookup".
Result<doc::Adjustment> parse_color_lookup_params(const nlohmann::json& params,
                                                  const doc::adjust::ColorLookup* current);
/// The Selective Color settings over `current`; errors under the command name
/// "selectiveColor".
Result<doc::Adjustment> parse_selective_color_params(const nlohmann::json& params,
                                                     const doc::adjust::SelectiveColor* current);

// ---- The writer ----------------------------------------------------------------------------

/// The parameter object of the adjustment command of this kind; never fails ({} for Invert
/// and Unsupported).
nlohmann::json adjustment_to_params(const doc::Adjustment& a);
/// One curve: [in, out] pairs in 0..255, or 256 levels when `pencil`.
nlohmann::json curve_to_params(bool pencil, const doc::CurvePoints& points);
/// [in, out] pairs in 0..255 with two decimals; the identity for fewer than two points.
nlohmann::json curve_points_to_params(const doc::CurvePoints& points);
nlohmann::json levels_channel_to_params(const doc::LevelsChannel& c);

// ---- Small shared pieces -------------------------------------------------------------------

/// Per-channel keys of a space, in slot order.
std::span<const std::string_view> channel_keys(doc::AdjustmentSpace space);
/// Slot k (0..3) of the four per-channel settings; slot 3 is the CMYK black channel.
doc::LevelsChannel& levels_slot(doc::adjust::Levels& l, std::size_t k);
const doc::LevelsChannel& levels_slot(const doc::adjust::Levels& l, std::size_t k);
doc::CurvePoints& curves_slot(doc::adjust::Curves& c, std::size_t k);
const doc::CurvePoints& curves_slot(const doc::adjust::Curves& c, std::size_t k);

}  // namespace velmora::engine::adjust_params
