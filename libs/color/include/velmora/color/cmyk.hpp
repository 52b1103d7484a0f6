// The CMYK conversion in force on a thread. CMYK colours become RGB (and back) through the
// conversion installed on the calling thread, else through the process-wide default transforms,
// else through the plain formulas. Each thread has its own slot; pool workers see only their own.
#pragma once

#include <array>
#include <memory>
#include <utility>

namespace velmora::color {

/// A document's CMYK conversion: an immutable pair of colour transforms, CMYK to RGB (four
/// inputs, three outputs) and RGB to CMYK (three inputs, four outputs), each applied to one
/// colour of floats. Shared by reference counting and safe to apply from several threads at once.
class CmykConversion {
public:
    virtual ~CmykConversion() = default;
    /// Cyan, magenta, yellow, black (as given, unclamped) to display red, green, blue.
    virtual std::array<float, 3> cmyk_to_rgb(const std::array<float, 4>& cmyk) const = 0;
    /// Red, green, blue (already clamped to 0..1 by the caller) to cyan, magenta, yellow, black.
    virtual std::array<float, 4> rgb_to_cmyk(const std::array<float, 3>& rgb) const = 0;
};

using SharedCmykConversion = std::shared_ptr<const CmykConversion>;

/// Puts `conversion` (or nothing) into the calling thread's slot; the previous content is released.
void set_thread_cmyk_conversion(SharedCmykConversion conversion);

/// The conversion installed on the calling thread, or null.
const SharedCmykConversion& thread_cmyk_conversion();

/// Installs a conversion on the calling thread for its lifetime and puts the slot's previous
/// content back when it is destroyed (also during unwinding). Nested guards restore in reverse.
class ThreadCmykGuard {
public:
    explicit ThreadCmykGuard(SharedCmykConversion conversion);
    ~ThreadCmykGuard();
    ThreadCmykGuard(const ThreadCmykGuard&) = delete;
    ThreadCmykGuard& operator=(const ThreadCmykGuard&) = delete;

private:
    SharedCmykConversion previous_;
};

/// Runs `op` with `conversion` (or an empty slot) installed on the calling thread and restores the
/// slot afterwards, also when `op` throws.
template <class Op>
decltype(auto) with_thread_cmyk_conversion(const SharedCmykConversion& conversion, Op&& op) {
    if (!conversion && !thread_cmyk_conversion())
        return std::forward<Op>(op)();
    ThreadCmykGuard guard(conversion);
    return std::forward<Op>(op)();
}

/// The process-wide default transforms (built-in coated CMYK to sRGB and back), each built once
/// on first use. They return false, writing nothing, when that transform is not available; the
/// callers then use the plain formulas.
bool default_cmyk_to_rgb(const std::array<float, 4>& cmyk, std::array<float, 3>& rgb);
bool default_rgb_to_cmyk(const std::array<float, 3>& rgb, std::array<float, 4>& cmyk);

/// The plain formulas used when no transform is available: red = (1 - c)(1 - k) and likewise,
/// inputs unclamped; and black = 1 - max(r, g, b) (NaN operands ignored), (0, 0, 0, 1) when black
/// reaches 0.999999, else cyan = (1 - r - k) / (1 - k) and likewise.
std::array<float, 3> plain_cmyk_to_rgb(const std::array<float, 4>& cmyk);
std::array<float, 4> plain_rgb_to_cmyk(const std::array<float, 3>& rgb);

/// The CMYK primitives: the thread's conversion, else the default transform, else the plain
/// formula. `rgb_to_cmyk` clamps its inputs to 0..1 for the transforms only.
std::array<float, 3> cmyk_to_rgb(const std::array<float, 4>& cmyk);
std::array<float, 4> rgb_to_cmyk(const std::array<float, 3>& rgb);

}  // namespace velmora::color
