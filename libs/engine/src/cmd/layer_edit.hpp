// Small layer-tree helpers the history, snapshot and layer commands share.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/base/types.hpp"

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

/// The Background layer test: lowest root pixel layer, not clipped, transparency and position
/// locked.
bool is_background_layer(const doc::Doc& d, const doc::Layer& l);

}  // namespace velmora::engine::detail
