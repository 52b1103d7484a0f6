// The save road: manifest, compressed entries, previews, archive and atomic replacement.
#include "velmora/format/atomic_write.hpp"
#include "velmora/format/bundle.hpp"

#include "bundle/archive_save.hpp"
#include "bundle/doc_to_manifest.hpp"

#include <sys/stat.h>

namespace velmora::format {

namespace {

// Drops blob digests of buffers this save no longer names (their owning copies would
// otherwise keep them alive for as long as the state lives).
void prune_blob_digests(BlobDigestCache& cache, const BundleContent& content) {
    std::erase_if(cache, [&](const auto& kv) { return !content.blobs.contains(kv.second.name); });
}

tl::expected<WrittenManifest, BundleError> write_bundle_manifest(BundleSaveState::Impl& state,
                                                                 const doc::Doc& d,
                                                                 const PreviewOptions& previews) {
    prune_tile_digests(state.tile_digests);
    if (auto r = check_group_nesting(d.layers); !r)
        return tl::unexpected(r.error());
    prehash_tiles(state.tile_digests, collect_document_tiles(d));
    BundleContent content;
    content.tile_digests = &state.tile_digests;
    content.blob_digests = &state.blob_digests;
    auto docm = doc_to_manifest(d, content);
    if (!docm)
        return tl::unexpected(docm.error());
    prune_blob_digests(state.blob_digests, content);
    Manifest manifest;
    manifest.document = std::move(*docm);
    return finish_manifest(std::move(manifest), content, previews);
}

bool is_folder_target(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    const std::string text = path.string();
    return !text.empty() && (text.back() == '/' || text.back() == '\\');
}

}  // namespace

tl::expected<std::vector<std::uint8_t>, BundleError> encode_bundle_zip_bytes(
    BundleSaveState& state, const doc::Doc& d, const PreviewOptions& previews) {
    return encode_archive(
        state.impl(), [&] { return write_bundle_manifest(state.impl(), d, previews); }, previews);
}

tl::expected<std::vector<std::uint8_t>, BundleError> encode_bundle_zip(
    const doc::Doc& d, const PreviewOptions& previews) {
    BundleSaveState fresh;
    return encode_bundle_zip_bytes(fresh, d, previews);
}

tl::expected<void, BundleError> save_bundle(BundleSaveState& state, const doc::Doc& d,
                                            const std::filesystem::path& path,
                                            const PreviewOptions& previews) {
    if (is_folder_target(path)) {
        return tl::unexpected(BundleError::unsupported("saving folder bundles is not built yet"));
    }
    auto bytes = encode_bundle_zip_bytes(state, d, previews);
    if (!bytes)
        return tl::unexpected(bytes.error());
    DiskSaveFs disk;
    if (auto r = write_file_atomic(disk, 10, 7, path, *bytes, [](float) {}); !r) {
        return tl::unexpected(BundleError::io(r.error()));
    }
    return {};
}

}  // namespace velmora::format
