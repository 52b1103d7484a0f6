// Atomic file replacement: new and existing targets, read-only targets, missing folders, links,
// injected failures, and a saving process killed mid-write.
#include "velmora/format/atomic_write.hpp"

#include "test_util.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace velmora::format {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

std::vector<std::uint8_t> bytes_of(std::string_view s) {
    return {s.begin(), s.end()};
}

IoResult save(const fs::path& p, std::string_view data) {
    DiskSaveFs disk;
    return write_file_atomic(disk, 10, 7, p, bytes_of(data), [](float) {});
}

std::size_t leftover_temps(const fs::path& dir) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().ends_with(".vlsave.tmp"))
            ++n;
    }
    return n;
}

TEST(AtomicWrite, CreatesAndReplaces) {
    ScratchDir dir("atomic");
    const auto target = dir / "doc.velm";
    ASSERT_TRUE(save(target, "first"));
    EXPECT_EQ(read_file(target), bytes_of("first"));
    ::chmod(target.c_str(), 0640);
    ASSERT_TRUE(save(target, "second"));
    EXPECT_EQ(read_file(target), bytes_of("second"));
    struct stat st {};
    ::stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // permissions carried over
    EXPECT_EQ(leftover_temps(dir.path()), 0u);
}

TEST(AtomicWrite, CreatesMissingFoldersAndEmptyFiles) {
    ScratchDir dir("atomic");
    const auto target = dir / "a/b/c/empty.bin";
    int calls = 0;
    DiskSaveFs disk;
    ASSERT_TRUE(write_file_atomic(disk, 10, 7, target, {}, [&](float) { ++calls; }));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_EQ(calls, 0);
}

TEST(AtomicWrite, ReadOnlyTargetIsRefusedUntouched) {
    ScratchDir dir("atomic");
    const auto target = dir / "ro.velm";
    write_file(target, bytes_of("old"));
    ::chmod(target.c_str(), 0444);
    auto r = save(target, "new");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "cannot save " + target.string() +
                                     ": the file is read-only; the original file was not changed");
    EXPECT_EQ(r.error().kind, IoKind::PermissionDenied);
    EXPECT_EQ(read_file(target), bytes_of("old"));
    EXPECT_EQ(leftover_temps(dir.path()), 0u);
}

TEST(AtomicWrite, NotAFilePath) {
    ScratchDir dir("atomic");
    auto r = save(dir.path() / "..", "x");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find(": not a file path"), std::string::npos);
}

TEST(AtomicWrite, LinksToMissingFilesAndLoops) {
    ScratchDir dir("atomic");
    fs::create_symlink("real.bin", dir / "link.bin");
    ASSERT_TRUE(save(dir / "link.bin", "through the link"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.bin"));
    EXPECT_EQ(read_file(dir / "real.bin"), bytes_of("through the link"));

    fs::create_symlink("loop2", dir / "loop1");
    fs::create_symlink("loop1", dir / "loop2");
    auto r = save(dir / "loop1", "x");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("too many levels of symbolic links"), std::string::npos);
}

// A file system whose commit fails, to check the clean-up and wording.
class FailingCommitFs : public DiskSaveFs {
public:
    IoKind kind;
    int attempts = 0;
    explicit FailingCommitFs(IoKind k) : kind(k) {}
    IoResult rename(const fs::path&, const fs::path&) override {
        ++attempts;
        return tl::unexpected(IoError::make(kind, "refused"));
    }
};

TEST(AtomicWrite, CommitFailuresRetryOnlyPermissionDenied) {
    ScratchDir dir("atomic");
    FailingCommitFs locked(IoKind::PermissionDenied);
    auto r = write_file_atomic(locked, 1, 3, dir / "x", bytes_of("x"), {});
    ASSERT_FALSE(r);
    EXPECT_EQ(locked.attempts, 4);
    EXPECT_EQ(r.error().message, "cannot save " + (dir / "x").string() +
                                     ": the file is locked or read-only (refused); the original "
                                     "file was not changed");
    FailingCommitFs other(IoKind::CrossesDevices);
    r = write_file_atomic(other, 1, 3, dir / "x", bytes_of("x"), {});
    EXPECT_EQ(other.attempts, 1);
    EXPECT_NE(r.error().message.find("on a different volume"), std::string::npos);
    EXPECT_EQ(leftover_temps(dir.path()), 0u);
    EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST(AtomicWrite, TempNamesAreCutAt64Characters) {
    const std::string name = std::string(70, 'a');
    const std::string t = temp_path_beside(name);
    EXPECT_EQ(t.rfind("." + std::string(64, 'a') + ".", 0), 0u);
    EXPECT_TRUE(t.ends_with(".vlsave.tmp"));
    std::string wide;
    for (int i = 0; i < 70; ++i)
        wide += "\xc3\xa9";
    const std::string tw = temp_path_beside(wide);
    EXPECT_EQ(tw.substr(1, 128), wide.substr(0, 128));
    EXPECT_NE(temp_path_beside("x"), temp_path_beside("x"));
}

TEST(AtomicWrite, KilledSaveLeavesThePreviousFile) {
    ScratchDir dir("atomic");
    const auto target = dir / "doc.velm";
    write_file(target, bytes_of("previous"));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Write 24 MiB; after the first 8 MiB piece, tell the parent and wait to be killed.
        std::vector<std::uint8_t> big(24u << 20, 0x5A);
        DiskSaveFs disk;
        (void)write_file_atomic(disk, 10, 7, target, big, [&](float) {
            const char c = 'k';
            (void)!::write(fds[1], &c, 1);
            ::pause();
        });
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(fds[0], &c, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(read_file(target), bytes_of("previous"));
    EXPECT_EQ(leftover_temps(dir.path()), 1u);  // the partial temporary file, never the target
}

}  // namespace
}  // namespace velmora::format
