// The one error of every native bundle operation, saving and opening alike, and the I/O error
// value that the file-system steps carry inside it.
#pragma once

#include <cstdint>
#include <string>

namespace velmora::format {

/// Kind of a file-system failure; the savers pick their wording by it.
enum class IoKind : std::uint8_t {
    NotFound,
    PermissionDenied,
    ReadOnlyFilesystem,
    StorageFull,
    AlreadyExists,
    CrossesDevices,
    InvalidInput,
    OutOfMemory,
    WouldBlock,
    Other,
};

/// An operating-system I/O failure: its kind, its text and the errno it came from (0 if none).
struct IoError {
    IoKind kind = IoKind::Other;
    std::string message;
    int os_code = 0;

    /// The error of `errno` value `code`: the system's text followed by "(os error N)".
    static IoError from_errno(int code);
    /// An error of this kind with this text and no operating-system code.
    static IoError make(IoKind kind, std::string message) { return {kind, std::move(message), 0}; }
};

/// The seven variants, in their fixed order.
enum class BundleErrorKind : std::uint8_t {
    Corrupt,
    Unsupported,
    NewerVersion,
    Limit,
    NonFinite,
    Io,
    Json,
};

/// Error of a bundle save or open. `detail` holds the text payload (the member path for
/// NonFinite, the I/O text for Io); NewerVersion carries the two format numbers.
struct BundleError {
    BundleErrorKind kind = BundleErrorKind::Corrupt;
    std::string detail;
    std::uint32_t found_format = 0;
    std::uint32_t highest_format = 0;
    IoKind io_kind = IoKind::Other;

    static BundleError corrupt(std::string text) {
        return {BundleErrorKind::Corrupt, std::move(text)};
    }
    static BundleError unsupported(std::string text) {
        return {BundleErrorKind::Unsupported, std::move(text)};
    }
    static BundleError limit(std::string text) { return {BundleErrorKind::Limit, std::move(text)}; }
    static BundleError non_finite(std::string path) {
        return {BundleErrorKind::NonFinite, std::move(path)};
    }
    static BundleError json(std::string text) { return {BundleErrorKind::Json, std::move(text)}; }
    static BundleError newer_version(std::uint32_t found, std::uint32_t highest) {
        return {BundleErrorKind::NewerVersion, {}, found, highest};
    }
    static BundleError io(const IoError& e) {
        return {BundleErrorKind::Io, e.message, 0, 0, e.kind};
    }

    /// The display text, e.g. "corrupt .velm bundle: missing `manifest.json`".
    std::string message() const;
};

}  // namespace velmora::format
