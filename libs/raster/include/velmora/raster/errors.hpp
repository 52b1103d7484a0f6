// Errors of the surface operations: `SurfaceAllocError` for the try forms, and the crash types
// that the plain forms throw (the command executor reports them as the command's error).
#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

namespace velmora::raster {

/// Error of a fallible surface operation. `TooLarge`: a size computation overflowed or a length
/// did not match; `OutOfMemory`: an allocation of `bytes()` bytes failed.
class SurfaceAllocError {
public:
    enum class Kind : std::uint8_t { TooLarge, OutOfMemory };

    static SurfaceAllocError too_large() { return SurfaceAllocError(Kind::TooLarge, 0); }
    static SurfaceAllocError out_of_memory(std::uint64_t bytes) {
        return SurfaceAllocError(Kind::OutOfMemory, bytes);
    }

    Kind kind() const { return kind_; }
    std::uint64_t bytes() const { return bytes_; }
    /// "requested surface allocation is too large" or "not enough memory to allocate {} bytes".
    std::string to_string() const;

    friend bool operator==(const SurfaceAllocError&, const SurfaceAllocError&) = default;

private:
    SurfaceAllocError(Kind kind, std::uint64_t bytes) : kind_(kind), bytes_(bytes) {}
    Kind kind_;
    std::uint64_t bytes_;
};

/// Thrown by the plain forms when a size cannot be represented: "capacity overflow".
class CapacityOverflow : public std::exception {
public:
    const char* what() const noexcept override { return "capacity overflow"; }
};

/// Thrown on a caller error such as a buffer whose length does not match its rectangle.
class SurfaceMisuse : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

}  // namespace velmora::raster
