// The stored form of warps and Bezier meshes: JSON records with their members in a fixed order.
// Readers check every member's type and report the first problem; they do not check a mesh's
// invariants (callers that use a mesh from outside ask `BezierMesh::is_valid`).
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>
#include <tl/expected.hpp>

#include "velmora/geom/bezier_mesh.hpp"
#include "velmora/geom/warp.hpp"

namespace velmora::geom {

/// {"us": [...], "vs": [...], "points": [[x, y], ...]}
nlohmann::ordered_json mesh_to_json(const BezierMesh& mesh);
tl::expected<BezierMesh, std::string> mesh_from_json(const nlohmann::json& j);

/// {"style", "bend", "hDistort", "vDistort", "vertical", "bounds", "mesh"?, "values"}; `style`
/// by its exact name. Absent numbers read as 0, `vertical` as false, `values` as empty;
/// `style` and `bounds` are required.
nlohmann::ordered_json warp_to_json(const Warp& warp);
tl::expected<Warp, std::string> warp_from_json(const nlohmann::json& j);

}  // namespace velmora::geom
