// Saving and opening the native document bundle (`.velm`): a ZIP archive holding the JSON
// manifest, content-addressed Zstandard tiles and blobs, and optional PNG previews.
#pragma once

#include "velmora/format/bundle_error.hpp"
#include "velmora/format/preview.hpp"

#include <tl/expected.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace velmora::doc {
struct Doc;
}

namespace velmora::format {

/// What one document keeps from one save of its bundle to the next: digest caches that spare
/// re-hashing unchanged tiles and blobs, and the compressed entries of the last archive save.
class BundleSaveState {
public:
    BundleSaveState();
    ~BundleSaveState();
    BundleSaveState(BundleSaveState&&) noexcept;
    BundleSaveState& operator=(BundleSaveState&&) noexcept;

    /// Sets the largest total size of the compressed-entry cache and empties it.
    void set_compressed_budget(std::uint64_t bytes);
    std::uint64_t compressed_budget() const;
    std::chrono::milliseconds lock_wait() const;
    std::uint64_t recheck_budget() const;
    bool has_directory_record() const;
    /// Entries held by the compressed-entry cache and by the digest caches.
    std::size_t compressed_entry_count() const;
    std::size_t tile_digest_count() const;

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

/// Limits of one load; every caller passes these values.
struct LoadLimits {
    std::uint64_t max_manifest_bytes = 268435456;
    std::uint64_t max_blob_bytes = 1073741824;
    std::uint64_t max_expanded_bytes = 17179869184ull;
    std::uint64_t max_canvas_pixels = 90000000000ull;
    std::uint32_t max_canvas_side = 300000;
    bool keep_layer_ids = true;
};

/// Saves `doc` at `path` as an archive that replaces the target atomically. A path ending in a
/// separator, or an existing folder, asks for the folder form, which is not built yet.
tl::expected<void, BundleError> save_bundle(BundleSaveState& state, const doc::Doc& doc,
                                            const std::filesystem::path& path,
                                            const PreviewOptions& previews);
/// The archive bytes of `doc`, with a fresh save state.
tl::expected<std::vector<std::uint8_t>, BundleError> encode_bundle_zip(
    const doc::Doc& doc, const PreviewOptions& previews);
/// The archive bytes of `doc`, reusing and updating the state's caches.
tl::expected<std::vector<std::uint8_t>, BundleError> encode_bundle_zip_bytes(
    BundleSaveState& state, const doc::Doc& doc, const PreviewOptions& previews);

/// Opens a bundle file (a folder bundle is not built yet).
tl::expected<doc::Doc, BundleError> load_bundle_from_path(const std::filesystem::path& path,
                                                          const LoadLimits& limits = {});
/// Opens archive bytes held in memory (borrowed, not copied).
tl::expected<doc::Doc, BundleError> load_bundle_from_bytes(std::span<const std::uint8_t> bytes);

/// The thumbnail (longer side at most 256) and composite preview (at most 1024) of a document,
/// reduced by area averaging. Only documents whose picture is one raster layer are rendered
/// here; others fail with Unsupported "… is not built yet" until the compositor exists.
tl::expected<PreviewOptions, BundleError> render_bundle_previews(const doc::Doc& doc);
/// One preview whose longer side is at most `max_side` (same rule and limits).
tl::expected<PreviewImage, BundleError> render_preview(const doc::Doc& doc, std::uint32_t max_side);

/// Reads a whole regular file in steps of `chunk` bytes into a buffer reserved at its size.
tl::expected<std::vector<std::uint8_t>, IoError> read_regular_file(
    const std::filesystem::path& path, std::uint64_t chunk);

}  // namespace velmora::format
