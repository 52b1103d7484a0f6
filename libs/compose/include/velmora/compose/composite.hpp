// Layer tree compositing: a layer list into an accumulator over one rectangle, bottom to top,
// with clipping groups, knockout, excluded channels, blend-if and adjustment rounding; one base
// layer with the road that gives its picture cheapest (pass-through and isolated groups,
// adjustments, artboards, row streaming, content images); clipped members over their base.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/compose/rgba_image.hpp"

namespace velmora::doc {
struct Layer;
struct Artboard;
}  // namespace velmora::doc

namespace velmora::compose {

class Compositor;
using LayerRun = std::span<const doc::Layer>;

/// Composites `layers` (bottom first) into `acc` in place; `acc` holds the backdrop on entry.
void composite_layers(LayerRun layers, RgbaImage& acc, const Compositor& comp, bool is_root,
                      bool knock_to_transparent);

/// One base layer and its clipped members; `backdrop` is the knockout backdrop of the base.
void composite_clipping_group(const doc::Layer& base, LayerRun members, RgbaImage& acc,
                              const Compositor& comp, const RgbaImage* backdrop, bool is_root,
                              bool knock_to_transparent);

/// What deep knockouts reveal when they do not knock to transparency: the background layer
/// composited alone over transparency (opaque white in Multichannel documents).
RgbaImage deep_knockout_backdrop(const Compositor& comp, const Rect& rect);

/// The layer's knockout shape: its content alpha with transparency shapes on, else its mask
/// coverage, else 1.0, one value per pixel of `rect`.
std::vector<float> knockout_shape(const doc::Layer& layer, const Rect& rect,
                                  const Compositor& comp);

/// Blend-if limits the layer (Grayscale, Rgb and Duotone documents only).
bool blend_if_active(const doc::Layer& layer, ColorMode mode);
/// Moves `after` back toward `before` where the blend-if ranges exclude the pixel.
void apply_blend_if(const doc::Layer& layer, const RgbaImage& before, RgbaImage& after,
                    const Compositor& comp);

/// Keep weights of red, green and blue, or none when nothing is excluded or the mode is not
/// Grayscale, Duotone or Rgb.
std::optional<std::array<float, 3>> channel_exclusion_weights(std::uint32_t excluded,
                                                              ColorMode mode);

/// One base layer with its clipped run into the accumulator (artboard groups included).
void composite_base_layer(const doc::Layer& base, LayerRun run, RgbaImage& acc,
                          const Compositor& comp, bool knock_to_transparent);
/// The same for any layer but an artboard group.
void composite_layer(const doc::Layer& base, LayerRun run, RgbaImage& acc, const Compositor& comp,
                     bool knock_to_transparent);
/// An artboard group: its background and children inside the artboard rectangle only.
void composite_artboard_group(const doc::Layer& group, const doc::Artboard& artboard, LayerRun run,
                              RgbaImage& acc, const Compositor& comp, bool knock_to_transparent);

/// A finished image of the layer (the accumulator's rect) blended in with its mode, opacity,
/// fill opacity and transparency shapes.
void blend_image_into_accumulator(RgbaImage& acc, const RgbaImage& image, const doc::Layer& layer,
                                  const Compositor& comp, float gamma);

/// The clipped members composited onto the base image: colours change, alphas never.
void composite_clipped_members(LayerRun members, RgbaImage& image, const Compositor& comp);
void composite_clipped_member(const doc::Layer& member, RgbaImage& image, const Compositor& comp);

/// The layer's blend gamma: the text gamma for text layers, 1.0 for the rest.
float layer_blend_gamma(const doc::Layer& layer);

}  // namespace velmora::compose
