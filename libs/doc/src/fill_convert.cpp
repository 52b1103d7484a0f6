// Re-expressing the colours of fills and effect gradients in another colour mode.
#include "velmora/color/color.hpp"
#include "velmora/doc/fill.hpp"

namespace velmora::doc {

Fill Fill::convert_to(ColorMode mode) const {
    Fill out = *this;
    if (auto* c = std::get_if<Color>(&out.value)) {
        *c = color::convert_to(*c, mode);
    } else if (auto* g = std::get_if<GradientFill>(&out.value)) {
        for (auto& s : g->stops)
            s.color = color::convert_to(s.color, mode);
    }
    return out;
}

Gradient Gradient::convert_to(ColorMode mode) const {
    Gradient out = *this;
    for (auto& s : out.stops)
        s.color = color::convert_to(s.color, mode);
    return out;
}

}  // namespace velmora::doc
