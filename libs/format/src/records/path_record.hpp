// Manifest records of vector paths (`Path`, `Subpath`, `Knot`, `Point`) and of a layer's vector
// mask, which holds a path and four settings.
#pragma once

#include "records/surface_record.hpp"

#include "velmora/doc/path.hpp"

namespace velmora::format {

void write_path(ManifestWriter& w, const doc::Path& p);
ReadResult<doc::Path> read_path(const Json& v);
/// First non-finite coordinate below `prefix` (subpaths, knots, anchor/in_ctrl/out_ctrl, x/y).
std::optional<std::string> path_non_finite(const std::string& prefix, const doc::Path& p);

void write_vector_mask(ManifestWriter& w, const doc::VectorMask& m);
ReadResult<doc::VectorMask> read_vector_mask(const Json& v);
std::optional<std::string> vector_mask_non_finite(const std::string& prefix,
                                                  const doc::VectorMask& m);

}  // namespace velmora::format
