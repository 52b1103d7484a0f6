// Turning a document into manifest records: surfaces become tile lists named by digest, byte
// payloads become blob names, and every member is copied into its record.
#pragma once

#include "bundle/save_state.hpp"
#include "records/doc_record.hpp"

#include "velmora/doc/doc.hpp"

namespace velmora::format {

/// Group nesting limit of saving and opening.
inline constexpr std::size_t kMaxGroupNesting = 100;

/// Limit error when a group deeper than 100 levels holds layers; nothing when the tree fits.
tl::expected<void, BundleError> check_group_nesting(const std::vector<doc::Layer>& layers);

/// Every tile the document's surfaces hold, in the order the manifest names them.
std::vector<std::pair<raster::SharedTile, SampleFormat>> collect_document_tiles(const doc::Doc& d);

/// The document record of `d`, registering tiles and blobs in `content`. Members whose records
/// are not built yet fail with Unsupported "… is not built yet" unless they hold their default.
tl::expected<DocM, BundleError> doc_to_manifest(const doc::Doc& d, BundleContent& content);

SurfaceM surface_to_manifest(const raster::Surface& s, BundleContent& content);

}  // namespace velmora::format
