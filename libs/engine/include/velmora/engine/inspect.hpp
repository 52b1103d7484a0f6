// Inspection of the session, one document and one layer as JSON for people and programs. The
// routines only read; their objects are written with members in ascending key order.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <unordered_map>
#include <vector>

#include "velmora/base/types.hpp"

namespace velmora::doc {
struct Layer;
struct PsdBlock;
}  // namespace velmora::doc

namespace velmora::engine {

class Session;
class Document;

/// The session: "active", "documents", "foreground", "background", "historyOptions".
nlohmann::json inspect_session(const Session& s);

/// One document of the session completely: canvas, layer selection, layer tree (topmost first),
/// history, snapshots, channels, comps, measurement, notes, timeline and variables.
nlohmann::json inspect_layers(const Session& s, const Document& d);

/// One layer and, for a group, everything inside it. `instances` maps a smart object's contents
/// id to the number of smart-object layers sharing it.
nlohmann::json layer_to_json(const doc::Layer& layer, const std::vector<std::uint64_t>& selected,
                             const std::unordered_map<std::uint64_t, std::uint64_t>& instances,
                             const std::vector<doc::PsdBlock>& preserved);

/// The display name of a blend mode ("Linear Dodge (Add)").
const char* blend_display_name(BlendMode m);

/// A single-precision value widened, or null when not finite.
nlohmann::json finite_or_null(double v);

}  // namespace velmora::engine
