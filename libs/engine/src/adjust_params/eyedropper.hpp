// The Set Black, Neutral Gray and White Point pickers of Levels and Curves: the "eyedropper"
// member of a command's params names the point and a colour or a document position to sample;
// the settings' points are moved so that colour becomes black, neutral or white.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "adjust_params/adjust_params.hpp"

namespace velmora::doc {
struct Doc;
}

namespace velmora::engine {
class Session;
}

namespace velmora::engine::adjust_params {

enum class EyedropperPoint : std::uint8_t { Black, Gray, White };

struct EyedropperSample {
    EyedropperPoint point = EyedropperPoint::Black;
    RgbColor color{};
};

/// For the commands that apply or create Levels or Curves: none without an "eyedropper" key,
/// else the finished settings; samples the active document as it stands.
Result<std::optional<doc::Adjustment>> apply_adjustment_eyedropper(Session& s,
                                                                   std::string_view kind,
                                                                   const nlohmann::json& params);
/// For editing a Levels or Curves adjustment layer: none without an "eyedropper" key, else
/// the layer's new settings, sampled with that layer hidden. Changes nothing.
Result<std::optional<doc::Adjustment>> apply_layer_adjustment_eyedropper(
    Session& s, std::uint64_t layer, const nlohmann::json& params);

/// The point and the colour: "color" as given, else the composite at "at" averaged over
/// "size", on a copy with `layer` hidden when `hide_layer` is set.
Result<EyedropperSample> read_eyedropper_sample(const doc::Doc& d, bool hide_layer,
                                                std::uint64_t layer,
                                                const nlohmann::json& eyedropper);

Result<doc::Adjustment> levels_eyedropper(const nlohmann::json& params, EyedropperPoint point,
                                          const RgbColor& color, ColorMode mode);
Result<doc::Adjustment> curves_eyedropper(const nlohmann::json& params, EyedropperPoint point,
                                          const RgbColor& color, ColorMode mode);

/// Squeezes the curve's inputs so its black (first) or white (last) point lands on x; when the
/// points would merge, the far end's outputs are set instead.
void curve_set_end_point(doc::CurvePoints& points, float x, bool black);
/// True when the points survive their params form unmerged and hold (x, y) as written.
bool curve_points_round_trip(const doc::CurvePoints& points, float x, float y);

// ---- Sampling the composite ----------------------------------------------------------------

/// The "size" member: absent, null or "point" give 1; else one of 1, 3, 5, 11, 31, 51, 101.
Result<std::uint32_t> parse_sample_size(std::string_view command, const nlohmann::json& params);
/// Red, green, blue and alpha of the composite of every visible layer at (x, y), averaged
/// over the size square clipped to the canvas; all zero off the canvas or for another size.
std::array<float, 4> sample_document_color(const doc::Doc& d, double x, double y,
                                           std::uint32_t size);

}  // namespace velmora::engine::adjust_params
