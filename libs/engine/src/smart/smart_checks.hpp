// Availability checks of the smart-object commands: the active layer's smart object, its source,
// smart filters and filter mask, and the check of a smart filter mask as a paint target.
#pragma once

#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "velmora/doc/layer.hpp"

namespace velmora::engine {
class Session;
}

namespace velmora::engine::smart {

/// The active layer: "no document open" or "no active layer" (also when the tree lacks it).
tl::expected<const doc::Layer*, std::string> require_active_layer(const Session& s);
/// The active layer's smart object, or "the active layer is {a} {Kind} layer, not a smart
/// object".
tl::expected<const doc::SmartObject*, std::string> active_smart_object(const Session& s);

std::optional<std::string> check_smart_object(const Session& s);
/// ... and "the smart object is embedded".
std::optional<std::string> check_linked_smart_object(const Session& s);
/// ... and "the smart object has no smart filters".
std::optional<std::string> check_smart_object_with_smart_filters(const Session& s);
/// ... and "the smart object has no filter mask".
std::optional<std::string> check_smart_object_with_filter_mask(const Session& s);
/// "the layer is already a smart object" for an active smart object.
std::optional<std::string> check_not_smart_object(const Session& s);
/// Available with two or more selected layers, else `check_not_smart_object`.
std::optional<std::string> check_convert_to_smart_object(const Session& s);
/// A smart object with smart filters passes; without them: `smart object "{}" has no smart
/// filters, so no filter mask`; any other kind gives the not-a-smart-object reason.
std::optional<std::string> check_filter_mask_target(const doc::Layer& layer);

}  // namespace velmora::engine::smart
