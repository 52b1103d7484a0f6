// Where a smart object's contents come from and how they become pixels: the embedded bytes or a
// linked file read afresh, decoded through the file-opening roads, and composited into the pixel
// format of the document that holds the smart object.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora/doc/doc.hpp"
#include "velmora/engine/command_error.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::engine::smart {

/// Resolved contents: the file name (the format hint) and the bytes, shared with the source.
struct SmartContents {
    std::string file_name;
    doc::SharedBytes bytes;
};

/// Contents as pixels in the host pixel format and the rect they cover in contents pixels.
struct SourceRender {
    raster::Surface surface;
    Rect rect;
};

/// Linked files are read in pieces of this many bytes.
inline constexpr std::uint64_t kLinkedReadPiece = 67108864;
/// Contents of more pixels than this are refused.
inline constexpr std::uint64_t kMaxContentsPixels = 1073741824;

/// Bitmap and Duotone render as Grayscale, Indexed and Multichannel as Rgb, others as themselves.
ColorMode render_color_mode(ColorMode mode);
/// Alpha on, the host's depth, the host's render colour mode.
PixelFormat host_pixel_format(const doc::Doc& host);

/// What the document itself holds for the source: an embedded file's name and bytes (shared);
/// none for a linked source.
std::optional<SmartContents> stored_smart_object_contents(const doc::Doc& host,
                                                          const doc::SmartSource& source);
/// The bytes of the linked file, read afresh: none for an empty path, a path the thread's command
/// hook refuses, one that does not resolve against the thread's document path, a file that is not
/// a regular file, or a read error.
std::optional<std::vector<std::uint8_t>> read_linked_smart_object_file(std::string_view path);
/// The name a linked path gives its contents: the text after the last "/" or "\".
std::string linked_file_name(std::string_view path);
/// The contents, or none when they are unavailable.
std::optional<SmartContents> resolve_smart_object_source(const doc::Doc& host,
                                                         const doc::SmartSource& source);

/// Opens contents bytes as a document: native bundles by the ".velm" name, everything else by
/// the open dispatcher. Fails with `can't read smart object contents "{name}": {name}: {why}`.
tl::expected<doc::Doc, CommandError> decode_smart_object_contents(
    std::string_view file_name, std::span<const std::uint8_t> bytes);

/// The whole-canvas composite of the contents in `host`: "the smart object's {w}×{h} contents are
/// too large to render" beyond 2^30 pixels; a zero-sized canvas gives a surface without tiles.
tl::expected<SourceRender, CommandError> render_smart_object_source(
    std::string_view file_name, std::span<const std::uint8_t> bytes, const PixelFormat& host);

/// The composite of an opened contents document converted into `target`, band by band.
raster::Surface render_composite_to_surface(const doc::Doc& contents, const PixelFormat& target);

}  // namespace velmora::engine::smart
