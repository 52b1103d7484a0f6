// Archive saves: compression workers, previews and the ZIP layout.
#include "bundle/archive_save.hpp"

#include "content/zstd_codec.hpp"
#include "json/manifest_limits.hpp"
#include "velmora/format/zip.hpp"

#include <fmt/format.h>

#include <atomic>
#include <exception>
#include <optional>
#include <thread>

namespace velmora::format {

namespace {

constexpr std::size_t kMaxWorkers = 32;

using WorkItem = std::pair<const std::string*, const ContentEntry*>;
using FreshMap = std::unordered_map<std::string, SharedCompressed>;

SharedCompressed compress(const ContentEntry& e) {
    return std::make_shared<const std::vector<std::uint8_t>>(zstd_compress_entry(e.bytes()));
}

// Compresses the work list on worker threads sharing one atomic counter.
tl::expected<FreshMap, BundleError> compress_work_list(const std::vector<WorkItem>& work) {
    FreshMap fresh;
    const std::size_t workers =
        compression_worker_count(std::thread::hardware_concurrency(), work.size());
    if (workers == 0) {
        for (const auto& [name, entry] : work)
            fresh.emplace(*name, compress(*entry));
        return fresh;
    }
    std::atomic<std::size_t> counter{0};
    std::atomic<bool> panicked{false};
    std::vector<std::vector<std::pair<const std::string*, SharedCompressed>>> results(workers);
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            try {
                for (;;) {
                    const std::size_t i = counter.fetch_add(1);
                    if (i >= work.size())
                        break;
                    results[w].emplace_back(work[i].first, compress(*work[i].second));
                }
            } catch (const std::exception&) {
                panicked = true;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    if (panicked) {
        return tl::unexpected(
            BundleError::io(IoError::make(IoKind::Other, "compression worker panicked")));
    }
    fresh.reserve(work.size());
    for (auto& list : results) {
        for (auto& [name, bytes] : list)
            fresh.emplace(*name, std::move(bytes));
    }
    return fresh;
}

// Exact archive and directory sizes, or none when a sum passes 64 bits.
std::optional<std::pair<std::uint64_t, std::uint64_t>> archive_sizes(
    const WrittenManifest& m, const std::vector<PreviewFile>& previews,
    const BundleSaveState::Impl& state, const FreshMap& fresh) {
    unsigned __int128 total = m.text.size() + 124;
    unsigned __int128 dir = 59;
    for (const auto& p : previews) {
        total += 2 * p.name.size() + 76 + p.png.size();
        dir += 46 + p.name.size();
    }
    for (const auto& [name, entry] : m.entries) {
        auto it = state.compressed.find(name);
        const SharedCompressed& bytes = it != state.compressed.end() ? it->second : fresh.at(name);
        total += 2 * name.size() + 76 + bytes->size();
        dir += 46 + name.size();
    }
    if (total > UINT64_MAX || dir > UINT64_MAX)
        return std::nullopt;
    return std::pair{static_cast<std::uint64_t>(total), static_cast<std::uint64_t>(dir)};
}

bool try_reserve(std::vector<std::uint8_t>& v, std::uint64_t n) {
    try {
        v.reserve(static_cast<std::size_t>(n));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

tl::expected<std::vector<std::uint8_t>, BundleError> lay_out_archive(
    BundleSaveState::Impl& state, const WrittenManifest& m,
    const std::vector<PreviewFile>& previews, FreshMap& fresh) {
    const auto sizes = archive_sizes(m, previews, state, fresh);
    if (!sizes)
        return tl::unexpected(BundleError::unsupported("zip size overflow"));
    ZipWriter w;
    if (!try_reserve(w.local, sizes->first)) {
        return tl::unexpected(BundleError::limit("not enough memory for zip"));
    }
    if (!try_reserve(w.central, sizes->second)) {
        return tl::unexpected(BundleError::limit("not enough memory for zip directory"));
    }
    const auto* text = reinterpret_cast<const std::uint8_t*>(m.text.data());
    if (auto r = zip_write_entry(w, "manifest.json", {text, m.text.size()}); !r) {
        return tl::unexpected(r.error());
    }
    for (const auto& p : previews) {
        if (auto r = zip_write_entry(w, p.name, p.png); !r)
            return tl::unexpected(r.error());
    }
    std::unordered_map<std::string, SharedCompressed> next;
    std::uint64_t kept = 0;
    for (const auto& [name, entry] : m.entries) {
        SharedCompressed bytes;
        if (auto it = state.compressed.find(name); it != state.compressed.end()) {
            bytes = std::move(it->second);
            state.compressed.erase(it);
        } else if (auto f = fresh.find(name); f != fresh.end()) {
            bytes = std::move(f->second);
            fresh.erase(f);
        } else {
            bytes = compress(entry);
        }
        if (auto r = zip_write_entry(w, name, *bytes); !r)
            return tl::unexpected(r.error());
        if (bytes->size() <= state.compressed_budget - kept) {
            kept += bytes->size();
            next.emplace(name, std::move(bytes));
        }
    }
    state.compressed = std::move(next);
    return zip_write_directory(std::move(w));
}

}  // namespace

std::size_t compression_worker_count(std::size_t processors, std::size_t entries) {
    if (processors <= 1 || entries < 2)
        return 0;
    return std::min({processors, kMaxWorkers, entries});
}

tl::expected<WrittenManifest, BundleError> finish_manifest(Manifest manifest,
                                                           const BundleContent& content,
                                                           const PreviewOptions& previews) {
    if (previews.thumbnail)
        manifest.thumbnail = kThumbnailEntry;
    if (previews.composite)
        manifest.composite = kCompositeEntry;
    if (auto path = manifest_non_finite(manifest)) {
        return tl::unexpected(BundleError::non_finite(*path));
    }
    WrittenManifest out;
    out.text = write_manifest_text(manifest);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(out.text.data());
    if (auto r = check_manifest_json_limits({bytes, out.text.size()}); !r) {
        return tl::unexpected(r.error());
    }
    for (const auto& [name, tile] : content.tiles) {
        out.entries.emplace(fmt::format("tiles/{}.zst", name), ContentEntry{tile});
    }
    for (const auto& [name, blob] : content.blobs) {
        out.entries.emplace(fmt::format("blobs/{}.zst", name), ContentEntry{blob});
    }
    return out;
}

tl::expected<std::vector<std::uint8_t>, BundleError> encode_archive(
    BundleSaveState::Impl& state, const ManifestBuilder& build, const PreviewOptions& previews) {
    std::optional<tl::expected<std::vector<PreviewFile>, BundleError>> encoded;
    std::thread preview_worker;
    const bool any_preview = previews.thumbnail || previews.composite;
    if (any_preview) {
        preview_worker = std::thread([&] {
            try {
                encoded = encode_bundle_previews(previews);
            } catch (const std::exception&) {
                encoded = tl::unexpected(
                    BundleError::io(IoError::make(IoKind::Other, "preview worker panicked")));
            }
        });
    }
    auto manifest = build();
    tl::expected<FreshMap, BundleError> fresh = FreshMap{};
    if (manifest) {
        std::vector<WorkItem> work;
        for (const auto& [name, entry] : manifest->entries) {
            if (!state.compressed.contains(name))
                work.emplace_back(&name, &entry);
        }
        fresh = compress_work_list(work);
    }
    if (preview_worker.joinable())
        preview_worker.join();
    if (!manifest)
        return tl::unexpected(manifest.error());
    if (!fresh)
        return tl::unexpected(fresh.error());
    std::vector<PreviewFile> files;
    if (any_preview) {
        if (!*encoded)
            return tl::unexpected(encoded->error());
        files = std::move(**encoded);
    }
    return lay_out_archive(state, *manifest, files, *fresh);
}

}  // namespace velmora::format
