// Small layer-tree helpers the history, snapshot and layer commands share.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>
#include <tl/expected.hpp>

#include "velmora/base/types.hpp"
#include "velmora/engine/command_error.hpp"

namespace velmora::doc {
struct Doc;
struct Layer;
}  // namespace velmora::doc
namespace velmora::raster {
class Surface;
}

namespace velmora::engine::detail {

/// The pixel format a composite of the document is kept in: the document's depth with alpha;
/// Bitmap and Duotone as Grayscale, Indexed and Multichannel as Rgb.
PixelFormat composite_format(const doc::Doc& d);

/// The composite of `layers` (the document's own list when none) over `rect`, converted to
/// `composite_format`.
raster::Surface render_composite_converted(const doc::Doc& d, const Rect& rect,
                                           std::optional<std::array<float, 3>> matte = {});

/// The canvas rectangle, each side limited to the signed 32-bit range.
Rect canvas_rect(const doc::Doc& d);

/// Gives every layer a fresh id and rewrites the document's references to layer ids.
void renumber_layer_ids(doc::Doc& d);

/// A blend mode by its name or display name, ignoring ASCII case ("multiply", "Pass Through").
std::optional<BlendMode> blend_mode_from_name(std::string_view text);

/// A colour parameter: an array [r,g,b,a?] (finite 32-bit values, not clamped), a hex text with
/// any number of leading "#", or `start` for anything else.
tl::expected<Color, CommandError> parse_rgba_color_param(std::string_view id,
                                                         const nlohmann::json& p, const char* key,
                                                         Color start);
/// Four CMYK inks clamped to 0..1; none when absent or null.
tl::expected<std::optional<std::array<float, 4>>, CommandError> read_cmyk_param(
    std::string_view id, const nlohmann::json& p, const char* key);

/// The Background layer test: lowest root pixel layer, not clipped, transparency and position
/// locked.
bool is_background_layer(const doc::Doc& d, const doc::Layer& l);

}  // namespace velmora::engine::detail
