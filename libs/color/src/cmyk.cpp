// The per-thread CMYK slot and the CMYK primitives with their order of precedence: the thread's
// conversion, the process-wide default transform, the plain formula.
#include "velmora/color/cmyk.hpp"

#include <cmath>

#include "velmora/color/pixel.hpp"

namespace velmora::color {
namespace {

SharedCmykConversion& slot() {
    thread_local SharedCmykConversion s;
    return s;
}

}  // namespace

void set_thread_cmyk_conversion(SharedCmykConversion conversion) {
    // Swap first so the old conversion is released after the slot already holds the new one.
    SharedCmykConversion old = std::exchange(slot(), std::move(conversion));
}

const SharedCmykConversion& thread_cmyk_conversion() {
    return slot();
}

ThreadCmykGuard::ThreadCmykGuard(SharedCmykConversion conversion)
    : previous_(std::exchange(slot(), std::move(conversion))) {}

ThreadCmykGuard::~ThreadCmykGuard() {
    set_thread_cmyk_conversion(std::move(previous_));
}

std::array<float, 3> plain_cmyk_to_rgb(const std::array<float, 4>& v) {
    const float k = 1.0f - v[3];
    return {(1.0f - v[0]) * k, (1.0f - v[1]) * k, (1.0f - v[2]) * k};
}

std::array<float, 4> plain_rgb_to_cmyk(const std::array<float, 3>& v) {
    // fmax ignores a NaN operand.
    const float k = 1.0f - std::fmax(std::fmax(v[0], v[1]), v[2]);
    if (k >= 0.999999f)
        return {0.0f, 0.0f, 0.0f, 1.0f};
    const float d = 1.0f - k;
    return {(1.0f - v[0] - k) / d, (1.0f - v[1] - k) / d, (1.0f - v[2] - k) / d, k};
}

std::array<float, 3> cmyk_to_rgb(const std::array<float, 4>& cmyk) {
    if (const auto& conv = slot())
        return conv->cmyk_to_rgb(cmyk);
    std::array<float, 3> rgb{0.0f, 0.0f, 0.0f};
    if (default_cmyk_to_rgb(cmyk, rgb))
        return rgb;
    return plain_cmyk_to_rgb(cmyk);
}

std::array<float, 4> rgb_to_cmyk(const std::array<float, 3>& rgb) {
    const std::array<float, 3> clamped{clamp_unit(rgb[0]), clamp_unit(rgb[1]), clamp_unit(rgb[2])};
    if (const auto& conv = slot())
        return conv->rgb_to_cmyk(clamped);
    std::array<float, 4> cmyk{0.0f, 0.0f, 0.0f, 0.0f};
    if (default_rgb_to_cmyk(clamped, cmyk))
        return cmyk;
    return plain_rgb_to_cmyk(rgb);
}

}  // namespace velmora::color
