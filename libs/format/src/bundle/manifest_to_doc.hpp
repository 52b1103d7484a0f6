// Turning the records of an opened manifest into the document: surfaces rebuilt from their
// tiles (shared between surfaces of one format), blobs loaded, ids kept or drawn afresh.
#pragma once

#include "bundle/content_store.hpp"
#include "records/doc_record.hpp"

#include "velmora/doc/doc.hpp"

namespace velmora::format {

struct ConvertContext {
    explicit ConvertContext(ContentStore& s) : store(s) {}
    ContentStore& store;
    bool ids_kept = true;
    std::unordered_map<std::uint64_t, std::uint64_t> layer_id_map;
    std::map<SampleFormat, std::unordered_map<std::string, raster::SharedTile>> tile_cache;
};

tl::expected<raster::Surface, BundleError> convert_surface(ConvertContext& ctx, const SurfaceM& s);

/// Converts every member of the document record, the layer tree first (at most 100 groups
/// deep). Deferred tiles are decoded before the first error is returned, so the error is the
/// one met first in conversion order.
tl::expected<doc::Doc, BundleError> manifest_to_doc(ConvertContext& ctx, DocM& m);

}  // namespace velmora::format
