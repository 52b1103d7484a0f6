// Display texts of bundle errors and the errno mapping of I/O errors.
#include "velmora/format/bundle_error.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace velmora::format {

namespace {

IoKind kind_of_errno(int code) {
    switch (code) {
        case ENOENT:
        case ENOTDIR:
            return IoKind::NotFound;
        case EACCES:
        case EPERM:
            return IoKind::PermissionDenied;
        case EROFS:
            return IoKind::ReadOnlyFilesystem;
        case ENOSPC:
        case EDQUOT:
            return IoKind::StorageFull;
        case EEXIST:
            return IoKind::AlreadyExists;
        case EXDEV:
            return IoKind::CrossesDevices;
        case EINVAL:
            return IoKind::InvalidInput;
        case ENOMEM:
            return IoKind::OutOfMemory;
        case EAGAIN:
            return IoKind::WouldBlock;
        default:
            return IoKind::Other;
    }
}

}  // namespace

IoError IoError::from_errno(int code) {
    char buf[256];
    // GNU strerror_r returns the text, which may or may not live in buf.
    const char* text = strerror_r(code, buf, sizeof buf);
    return {kind_of_errno(code), fmt::format("{} (os error {})", text, code), code};
}

std::string BundleError::message() const {
    switch (kind) {
        case BundleErrorKind::Corrupt:
            return fmt::format("corrupt .velm bundle: {}", detail);
        case BundleErrorKind::Unsupported:
            return fmt::format("unsupported .velm feature: {}", detail);
        case BundleErrorKind::NewerVersion:
            return fmt::format(
                "bundle written by a newer version (format {}, this build reads up to {})",
                found_format, highest_format);
        case BundleErrorKind::Limit:
            return fmt::format("limit exceeded: {}", detail);
        case BundleErrorKind::NonFinite:
            return fmt::format(
                "`{}` is NaN or infinite, which a .velm manifest cannot hold; reset that value "
                "and save again",
                detail);
        case BundleErrorKind::Io:
            return fmt::format("I/O: {}", detail);
        case BundleErrorKind::Json:
            return fmt::format("manifest JSON: {}", detail);
    }
    return detail;
}

}  // namespace velmora::format
