// Atomic file replacement on a POSIX file system.
#include "velmora/format/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace velmora::format {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kWritePiece = 8u << 20;
constexpr int kMaxLinks = 40;
constexpr int kTempAttempts = 8;
constexpr std::string_view kUnchanged = "the original file was not changed";

std::atomic<std::uint64_t> g_temp_counter{0};

IoError last_errno() {
    return IoError::from_errno(errno);
}

IoResult write_all(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return tl::unexpected(last_errno());
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return {};
}

// Follows a link chain one step at a time when the whole chain cannot be resolved.
tl::expected<fs::path, IoError> resolve_target(const fs::path& path) {
    std::error_code ec;
    const auto st = fs::symlink_status(path, ec);
    if (ec || !fs::is_symlink(st))
        return path;
    const auto full = fs::canonical(path, ec);
    if (!ec)
        return full;
    fs::path cur = path;
    for (int i = 0; i < kMaxLinks; ++i) {
        const auto next = fs::read_symlink(cur, ec);
        if (ec)
            return cur;
        cur = next.is_absolute()
                  ? next
                  : (cur.has_parent_path() ? cur.parent_path() : fs::path(".")) / next;
        const auto s = fs::symlink_status(cur, ec);
        if (ec || !fs::is_symlink(s))
            return cur;
    }
    IoError e = IoError::make(IoKind::InvalidInput,
                              fmt::format("{}: too many levels of symbolic links", path.string()));
    return tl::unexpected(context_error(e, fmt::format("cannot save {}", path.string())));
}

IoError commit_error(const IoError& e, const fs::path& target) {
    std::string text;
    if (e.kind == IoKind::CrossesDevices || e.os_code == EXDEV) {
        text = fmt::format(
            "cannot save {}: the temporary file is on a different volume than the destination "
            "({}); {}",
            target.string(), e.message, kUnchanged);
    } else if (e.kind == IoKind::PermissionDenied) {
        text = fmt::format("cannot save {}: the file is locked or read-only ({}); {}",
                           target.string(), e.message, kUnchanged);
    } else {
        text = fmt::format("cannot save {}: {}; {}", target.string(), e.message, kUnchanged);
    }
    return {e.kind, std::move(text), e.os_code};
}

IoError write_error(const IoError& e, const fs::path& target, const fs::path& folder) {
    std::string text;
    if (e.kind == IoKind::PermissionDenied || e.kind == IoKind::ReadOnlyFilesystem) {
        text = fmt::format("cannot save {}: the folder {} is not writable ({}); {}",
                           target.string(), folder.string(), e.message, kUnchanged);
    } else if (e.kind == IoKind::StorageFull) {
        text = fmt::format("cannot save {}: the disk is full ({}); {}", target.string(), e.message,
                           kUnchanged);
    } else {
        text = fmt::format("cannot save {}: {}; {}", target.string(), e.message, kUnchanged);
    }
    return {e.kind, std::move(text), e.os_code};
}

// Step 5: a fresh temporary file beside the target holding the data.
tl::expected<fs::path, IoError> write_temp(SaveFs& sfs, const fs::path& path, const fs::path& work,
                                           const fs::path& folder,
                                           std::span<const std::uint8_t> data,
                                           const SaveProgress& progress) {
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        const fs::path tmp = folder / temp_path_beside(work.filename().string());
        auto r = sfs.write_synced(tmp, data, progress);
        if (r)
            return tmp;
        if (r.error().kind == IoKind::AlreadyExists)
            continue;
        (void)sfs.remove_file(tmp);
        return tl::unexpected(write_error(r.error(), path, folder));
    }
    return tl::unexpected(
        IoError::make(IoKind::AlreadyExists,
                      fmt::format("{}: could not create a temporary file", folder.string())));
}

}  // namespace

IoError context_error(const IoError& e, std::string_view context) {
    return {e.kind, fmt::format("{}: {}", context, e.message), e.os_code};
}

IoError durability_error(const IoError& e, const fs::path& target) {
    return {e.kind,
            fmt::format("wrote {}, but could not confirm the save is durable; it may not survive a "
                        "power loss or crash: {}",
                        target.string(), e.message),
            e.os_code};
}

std::string temp_path_beside(std::string_view file_name) {
    // Cut at 64 code points, not bytes.
    std::size_t end = 0;
    int count = 0;
    while (end < file_name.size() && count < 64) {
        const auto c = static_cast<unsigned char>(file_name[end]);
        std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        end = std::min(end + len, file_name.size());
        ++count;
    }
    const auto n = g_temp_counter.fetch_add(1);
    return fmt::format(".{}.{}-{}.vlsave.tmp", file_name.substr(0, end), ::getpid(), n);
}

bool DiskSaveFs::is_read_only(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0)
        return false;
    return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

IoResult DiskSaveFs::write_new_synced(const fs::path& p, std::span<const std::uint8_t> data) {
    return write_synced(p, data, [](float) {});
}

IoResult DiskSaveFs::write_synced(const fs::path& p, std::span<const std::uint8_t> data,
                                  const SaveProgress& progress) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return tl::unexpected(last_errno());
    std::size_t done = 0;
    while (done < data.size()) {
        const std::size_t n = std::min(kWritePiece, data.size() - done);
        auto r = write_all(fd, data.data() + done, n);
        if (!r) {
            ::close(fd);
            return r;
        }
        done += n;
        if (progress)
            progress(static_cast<float>(done) / static_cast<float>(data.size()));
    }
    if (::fsync(fd) != 0) {
        const IoError e = last_errno();
        ::close(fd);
        return tl::unexpected(e);
    }
    if (::close(fd) != 0)
        return tl::unexpected(last_errno());
    return {};
}

IoResult DiskSaveFs::rename(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return tl::unexpected(last_errno());
    return {};
}

IoResult DiskSaveFs::remove_file(const fs::path& p) {
    if (::unlink(p.c_str()) != 0)
        return tl::unexpected(last_errno());
    return {};
}

IoResult DiskSaveFs::sync_dir(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return tl::unexpected(last_errno());
    const int r = ::fsync(fd);
    const IoError e = r != 0 ? last_errno() : IoError{};
    ::close(fd);
    if (r != 0)
        return tl::unexpected(e);
    return {};
}

IoResult DiskSaveFs::copy_permissions(const fs::path& from, const fs::path& to) {
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0)
        return tl::unexpected(last_errno());
    if (::chmod(to.c_str(), st.st_mode & 07777) != 0)
        return tl::unexpected(last_errno());
    return {};
}

IoResult DiskSaveFs::replace_file(const fs::path& from, const fs::path& to) {
    // rename(2) replaces the target atomically on POSIX systems.
    return rename(from, to);
}

IoResult write_file_atomic(SaveFs& sfs, std::uint64_t initial_delay_ms, std::uint32_t retries,
                           const fs::path& path, std::span<const std::uint8_t> data,
                           const SaveProgress& progress) {
    auto work_r = resolve_target(path);
    if (!work_r)
        return tl::unexpected(work_r.error());
    const fs::path work = *work_r;
    if (!work.has_filename() || work.filename() == ".." || work.filename() == ".") {
        return tl::unexpected(
            IoError::make(IoKind::InvalidInput, fmt::format("{}: not a file path", path.string())));
    }
    const fs::path folder = work.has_parent_path() ? work.parent_path() : fs::path(".");
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        IoError e = IoError::from_errno(ec.value());
        return tl::unexpected(
            context_error(e, fmt::format("cannot create the folder {}", folder.string())));
    }
    if (sfs.is_read_only(work)) {
        return tl::unexpected(IoError::make(
            IoKind::PermissionDenied,
            fmt::format("cannot save {}: the file is read-only; {}", path.string(), kUnchanged)));
    }
    auto tmp = write_temp(sfs, path, work, folder, data, progress);
    if (!tmp)
        return tl::unexpected(tmp.error());

    const bool exists = fs::exists(work, ec) && !ec;
    if (exists)
        (void)sfs.copy_permissions(work, *tmp);
    std::uint64_t delay = initial_delay_ms;
    for (std::uint32_t left = retries;; --left) {
        auto r = exists ? sfs.replace_file(*tmp, work) : sfs.rename(*tmp, work);
        if (r)
            break;
        if (r.error().kind == IoKind::PermissionDenied && left > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            delay = delay > UINT64_MAX / 2 ? UINT64_MAX : delay * 2;
            continue;
        }
        (void)sfs.remove_file(*tmp);
        return tl::unexpected(commit_error(r.error(), path));
    }
    if (auto r = sfs.sync_dir(folder); !r)
        return tl::unexpected(durability_error(r.error(), path));
    return {};
}

IoResult rename_with_retry(const fs::path& from, const fs::path& to) {
    std::uint64_t delay = 10;
    for (int left = 7;; --left) {
        if (::rename(from.c_str(), to.c_str()) == 0)
            return {};
        const IoError e = last_errno();
        if (e.kind != IoKind::PermissionDenied || left == 0)
            return tl::unexpected(e);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        delay *= 2;
    }
}

}  // namespace velmora::format
