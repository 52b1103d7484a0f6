// Names and derived formatting of the paint records.
#include "velmora/doc/fill.hpp"

#include <algorithm>
#include <cmath>

#include "debug_writer.hpp"

namespace velmora::doc {

namespace {
constexpr std::string_view kGradientStyleNames[] = {"Linear", "Radial", "Angle", "Reflected",
                                                    "Diamond"};
}  // namespace

std::string_view name(GradientStyle s) {
    return kGradientStyleNames[static_cast<int>(s)];
}

std::optional<GradientStyle> parse_gradient_style(std::string_view s) {
    for (int i = 0; i < 5; ++i) {
        if (kGradientStyleNames[i] == s)
            return static_cast<GradientStyle>(i);
    }
    return std::nullopt;
}

float apply_midpoint(float f, float m) {
    if (std::fabs(m - 0.5f) < 1e-6f)
        return f;
    m = std::clamp(m, 0.05f, 0.95f);
    return f <= m ? f * 0.5f / m : 0.5f + (f - m) * 0.5f / (1.0f - m);
}

void GradientFill::normalize_midpoints() {
    for (float m : midpoints) {
        if (!(std::fabs(m - 0.5f) < 1e-6f))
            return;
    }
    midpoints.clear();
}

using detail::dbg;
using detail::dbg_pair;
using detail::DebugStruct;

std::string to_debug_string(const ColorStop& s) {
    return "(" + dbg(s.position) + ", " + dbg(s.color) + ")";
}

std::string to_debug_string(const OpacityStop& s) {
    return "(" + dbg(s.position) + ", " + dbg(s.opacity) + ")";
}

std::string to_debug_string(const GradientFill& g) {
    return DebugStruct("Gradient")
        .field("stops", g.stops)
        .field("angle", g.angle)
        .field("scale", g.scale)
        .field("style", g.style)
        .field("reverse", g.reverse)
        .field("opacity_stops", g.opacity_stops)
        .field("midpoints", g.midpoints)
        .raw("offset", dbg_pair(g.offset))
        .field("dither", g.dither)
        .field("align", g.align)
        .finish();
}

std::string to_debug_string(const PatternFill& p) {
    return DebugStruct("Pattern")
        .field("name", p.name)
        .field("scale", p.scale)
        .field("id", p.id)
        .field("angle", p.angle)
        .field("link", p.link)
        .raw("phase", dbg_pair(p.phase))
        .finish();
}

std::string to_debug_string(const Fill& f) {
    if (const Color* c = f.solid())
        return detail::dbg_tuple("Solid", dbg(*c));
    if (const GradientFill* g = f.gradient())
        return to_debug_string(*g);
    return to_debug_string(*f.pattern());
}

std::string to_debug_string(const Gradient& g) {
    return DebugStruct("Gradient")
        .field("stops", g.stops)
        .field("opacity_stops", g.opacity_stops)
        .field("style", g.style)
        .field("angle", g.angle)
        .field("scale", g.scale)
        .field("reverse", g.reverse)
        .field("align", g.align)
        .raw("offset", dbg_pair(g.offset))
        .finish();
}

std::string to_debug_string(const GradientInterpolation& g) {
    return DebugStruct("GradientInterpolation")
        .field("method", g.method)
        .field("smoothness", g.smoothness)
        .field("stops", g.stops)
        .finish();
}

}  // namespace velmora::doc
