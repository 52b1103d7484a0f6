// Atomic file replacement: the one way the system writes over a file. Data goes to a temporary
// file beside the target, is flushed, takes the target's place in one rename, and the folder is
// flushed last. A failure leaves the old file as it was and removes the temporary file.
#pragma once

#include "velmora/format/bundle_error.hpp"

#include <tl/expected.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace velmora::format {

using IoResult = tl::expected<void, IoError>;
/// Receives the fraction written so far (0..1).
using SaveProgress = std::function<void(float)>;

/// The file-system steps of a save, so that tests can inject failures.
class SaveFs {
public:
    virtual ~SaveFs() = default;
    virtual bool is_read_only(const std::filesystem::path& p) = 0;
    virtual IoResult write_new_synced(const std::filesystem::path& p,
                                      std::span<const std::uint8_t> data) = 0;
    /// Creates the file new (fails with AlreadyExists when it exists), writes in pieces of at
    /// most 8 MiB reporting progress after each, flushes it to the disk and closes it.
    virtual IoResult write_synced(const std::filesystem::path& p,
                                  std::span<const std::uint8_t> data,
                                  const SaveProgress& progress) = 0;
    virtual IoResult rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    virtual IoResult remove_file(const std::filesystem::path& p) = 0;
    virtual IoResult sync_dir(const std::filesystem::path& dir) = 0;
    virtual IoResult copy_permissions(const std::filesystem::path& from,
                                      const std::filesystem::path& to) = 0;
    virtual IoResult replace_file(const std::filesystem::path& from,
                                  const std::filesystem::path& to) = 0;
};

/// The real disk.
class DiskSaveFs : public SaveFs {
public:
    bool is_read_only(const std::filesystem::path& p) override;
    IoResult write_new_synced(const std::filesystem::path& p,
                              std::span<const std::uint8_t> data) override;
    IoResult write_synced(const std::filesystem::path& p, std::span<const std::uint8_t> data,
                          const SaveProgress& progress) override;
    IoResult rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    IoResult remove_file(const std::filesystem::path& p) override;
    IoResult sync_dir(const std::filesystem::path& dir) override;
    IoResult copy_permissions(const std::filesystem::path& from,
                              const std::filesystem::path& to) override;
    IoResult replace_file(const std::filesystem::path& from,
                          const std::filesystem::path& to) override;
};

/// ".{name cut to 64 characters}.{pid}-{counter}.vlsave.tmp"; every call gives a new name.
std::string temp_path_beside(std::string_view file_name);

/// Writes `data` over `target` atomically. Commits by rename for a new target and by
/// replace_file (after copying the target's permissions) for an existing one; a commit refused
/// with PermissionDenied is retried `retries` times with doubling pauses from
/// `initial_delay_ms`. Errors name the path and what failed; only a failure to flush the
/// folder comes after the target was replaced.
IoResult write_file_atomic(SaveFs& fs, std::uint64_t initial_delay_ms, std::uint32_t retries,
                           const std::filesystem::path& target, std::span<const std::uint8_t> data,
                           const SaveProgress& progress);

/// The platform rename with the standard retry rule (10 ms, 7 retries, on PermissionDenied).
IoResult rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to);

/// Same kind, text "{context}: {error}".
IoError context_error(const IoError& e, std::string_view context);
/// "wrote {}, but could not confirm the save is durable; ...: {}".
IoError durability_error(const IoError& e, const std::filesystem::path& target);

}  // namespace velmora::format
