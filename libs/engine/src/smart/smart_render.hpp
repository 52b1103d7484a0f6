// Rendering smart-object layers again from their contents: the entry points editing code calls
// after a change, the messages that say why a render could not be made, and the pass that turns
// contents into the layer's cached pixels in document coordinates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "velmora/doc/doc.hpp"
#include "velmora/engine/command_error.hpp"
#include "velmora/engine/jobs.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::engine::smart {

/// The render of a smart object in its host's pixel format, or none when the contents are
/// unavailable. Visible smart filters (filters enabled) are first offered to the thread's command
/// hook; rendering them answers "rendering smart filters is not built yet", and a stack mode
/// "rendering stack-mode smart objects is not built yet". The host is only read.
tl::expected<std::optional<raster::Surface>, CommandError> rerender_smart_filter_stack(
    const doc::Doc& host, const doc::SmartObject& so, JobProgress& progress);

/// Renders the layer's smart object and stores the render in its cache: true; false when the
/// contents are unavailable (nothing written); "no such layer {}" and "the layer is not a smart
/// object" for a wrong id. Nothing of the document changes on false or on an error.
tl::expected<bool, CommandError> render_smart_object_contents(doc::Doc& d, std::uint64_t layer,
                                                              JobProgress& progress);
/// The same with a fresh progress record.
tl::expected<bool, CommandError> render_smart_object_fresh(doc::Doc& d, std::uint64_t layer);
/// The same, with unavailable contents reported as the error that names the cause.
tl::expected<void, CommandError> rerender_smart_object(doc::Doc& d, std::uint64_t layer,
                                                       JobProgress& progress);
/// `rerender_smart_object` with a fresh progress record that nobody watches.
tl::expected<void, CommandError> with_shared_render_context(doc::Doc& d, std::uint64_t layer);

/// Names of the visible filters (filters enabled) whose command the catalogue does not hold:
/// the filter's "name" parameter when it is a string, else the command id.
std::vector<std::string> unsupported_smart_filter_names(const doc::SmartObject& so);

}  // namespace velmora::engine::smart
