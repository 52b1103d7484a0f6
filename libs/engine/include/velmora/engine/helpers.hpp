// Small helpers that command families share: memory-checked pixel buffers that report running
// out of memory as a command error, id list editing, the symmetry settings as JSON, the engine
// version, and the filter pass that wires a filter's progress and cancellation to its job.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "velmora/base/types.hpp"
#include "velmora/engine/command_error.hpp"

namespace velmora::raster {
class Surface;
}

namespace velmora::engine {

struct PaintSymmetry;
class JobProgress;

/// "not enough memory for {what} (requested size overflowed); the document was not changed".
CommandError size_overflow_error(std::string_view what);
/// An empty buffer with room for `count` floats, or the out-of-memory error naming `what`.
tl::expected<std::vector<float>, CommandError> try_f32_vec_with_capacity(std::uint64_t count,
                                                                         std::string_view what);
/// An empty list with room for `count` tile coordinate pairs.
tl::expected<std::vector<std::pair<std::int32_t, std::int32_t>>, CommandError>
try_tile_list_with_capacity(std::uint64_t count, std::string_view what);
/// `count` copies of `value`.
tl::expected<std::vector<float>, CommandError> try_filled_f32_vec(std::uint64_t count, float value,
                                                                  std::string_view what);
/// The rectangle's samples in the surface's format; an empty rectangle gives an empty buffer.
tl::expected<std::vector<float>, CommandError> read_region_checked(const raster::Surface& s,
                                                                   const Rect& r,
                                                                   std::string_view what);

/// Removes every occurrence of `id`, keeping order; returns the new length.
std::size_t remove_layer_id(std::vector<std::uint64_t>& ids, std::uint64_t id);
/// The surface when some pixel differs from its default pixel, else nothing.
std::optional<raster::Surface> keep_if_not_empty(std::optional<raster::Surface> s);
/// {"mode","center","rotation"} for an axis, {"mode":"path","source","segments"} for a path.
nlohmann::json symmetry_json(const PaintSymmetry& s);
/// "0.18.1 (dev build)".
const std::string& engine_version_text();
/// "LayerId(42)".
std::string layer_id_text(std::uint64_t id);

/// One filter pass on a job's thread: reports progress 0 with `stage`, then runs `driver`
/// with the job's cancellation poll and a progress sink; no surface back means "cancelled".
tl::expected<raster::Surface, CommandError> run_filter_pass(
    JobProgress& progress, std::string_view stage,
    const std::function<std::optional<raster::Surface>(
        const std::function<bool()>& cancelled, const std::function<void(float)>& report)>& driver);
/// The Displace filter's map cannot be kept in a smart object's filter.
CommandError displacement_map_too_large_error();

}  // namespace velmora::engine
