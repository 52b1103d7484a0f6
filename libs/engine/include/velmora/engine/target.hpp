// Which layer a command acts on, the short layer listing of error messages, and the sample
// format conversion that pixels joining another document or layer go through.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "velmora/base/types.hpp"
#include "velmora/engine/command_error.hpp"

namespace velmora::doc {
struct Doc;
}
namespace velmora::raster {
class Surface;
}

namespace velmora::engine {

class Session;

/// The `layer` parameter (an id or a layer name): none when absent or null.
tl::expected<std::optional<std::uint64_t>, CommandError> resolve_layer_param(
    const Session& s, const nlohmann::json& params);

/// The `layer` parameter, else the active layer of the active document ("no active layer").
/// An id is answered unchanged; whether it exists is the caller's to find out.
tl::expected<std::uint64_t, CommandError> target_layer_id(const Session& s,
                                                          const nlohmann::json& params);

/// "the document's layers are 7 "Layer 1", 3 "Background" (a `layer` param takes an id or a
/// name)": at most 20 layers from the top, names cut to 64 characters.
std::string describe_document_layers(const doc::Doc& d);

/// The surface in `target` sample format (unchanged when it already is), or the out-of-memory
/// error.
tl::expected<raster::Surface, CommandError> convert_surface_format(raster::Surface s,
                                                                   SampleFormat target);

}  // namespace velmora::engine
