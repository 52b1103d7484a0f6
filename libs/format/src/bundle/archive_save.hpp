// The archive form of a save: the manifest's content compressed on worker threads, previews
// encoded beside it, and the ZIP built in one exactly sized buffer.
#pragma once

#include "bundle/save_state.hpp"
#include "records/doc_record.hpp"

#include <functional>

namespace velmora::format {

/// Finishes a manifest built from a document: the non-finite check, the text, the limits of
/// opening, and the entry map of the content it names.
tl::expected<WrittenManifest, BundleError> finish_manifest(Manifest manifest,
                                                           const BundleContent& content,
                                                           const PreviewOptions& previews);

using ManifestBuilder = std::function<tl::expected<WrittenManifest, BundleError>()>;

/// Runs `build` (the manifest of the document) while the previews encode on a worker, compresses
/// what the state's cache does not hold, and lays out the archive; refreshes the cache.
tl::expected<std::vector<std::uint8_t>, BundleError> encode_archive(BundleSaveState::Impl& state,
                                                                    const ManifestBuilder& build,
                                                                    const PreviewOptions& previews);

/// Number of compression workers for `entries` items on `processors` processors (0 = inline).
std::size_t compression_worker_count(std::size_t processors, std::size_t entries);

}  // namespace velmora::format
