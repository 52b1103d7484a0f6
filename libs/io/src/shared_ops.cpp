// Small operations the open and save paths share: notes for unusable Color Lookup layers and
// an RGB colour expressed in the components of a document colour mode.
#include <fmt/format.h>

#include "velmora/color/cmyk.hpp"
#include "velmora/color/color.hpp"
#include "velmora/doc/adjustment.hpp"
#include "velmora/doc/layer.hpp"
#include "velmora/io/document_io.hpp"

namespace velmora::io {
namespace {

void visit_lookups(const std::vector<doc::Layer>& layers, std::vector<std::string>& notes) {
    for (const auto& l : layers) {
        if (const auto* adj = l.content.adjustment()) {
            if (const auto* lut = adj->get<doc::Adjustment::ColorLookup>()) {
                const std::uint64_t n = lut->size;
                std::uint64_t cube = 0, needed = 0;
                const bool fits = !__builtin_mul_overflow(n * n, n, &cube) &&
                                  (n == 0 || (n * n) / n == n) &&
                                  !__builtin_mul_overflow(cube, std::uint64_t{3}, &needed);
                if (n < 2 || !fits || !lut->lut) {
                    notes.push_back(fmt::format(
                        "layer \"{}\": its Color Lookup has no usable table for a {}³ lookup; the "
                        "layer renders without the lookup",
                        l.name, n));
                } else if (lut->lut->values().size() < needed) {
                    notes.push_back(fmt::format(
                        "layer \"{}\": its Color Lookup table has {} values, but a {}³ lookup "
                        "needs {}; the layer renders without the lookup",
                        l.name, lut->lut->values().size(), n, needed));
                }
            }
        }
        if (const auto* children = l.children()) {
            visit_lookups(*children, notes);
        }
    }
}

}  // namespace

std::vector<std::string> color_lookup_notes(const doc::Doc& d) {
    std::vector<std::string> notes;
    visit_lookups(d.layers, notes);
    return notes;
}

std::size_t rgb_to_mode_components(bool with_alpha, ColorMode mode,
                                   const std::array<float, 4>& rgba, std::span<float> out) {
    std::size_t n = 0;
    switch (mode) {
        case ColorMode::Bitmap:
        case ColorMode::Grayscale:
        case ColorMode::Duotone:
            out[n++] = 0.299f * rgba[0] + 0.587f * rgba[1] + 0.114f * rgba[2];
            break;
        case ColorMode::Cmyk: {
            const auto cmyk = color::rgb_to_cmyk({rgba[0], rgba[1], rgba[2]});
            for (float v : cmyk) {
                out[n++] = v;
            }
            break;
        }
        case ColorMode::Lab: {
            const auto lab = color::srgb_to_lab({rgba[0], rgba[1], rgba[2]});
            out[n++] = lab[0] / 100.0f;
            out[n++] = (lab[1] + 128.0f) / 255.0f;
            out[n++] = (lab[2] + 128.0f) / 255.0f;
            break;
        }
        case ColorMode::Indexed:
        case ColorMode::Rgb:
        case ColorMode::Multichannel:
            out[n++] = rgba[0];
            out[n++] = rgba[1];
            out[n++] = rgba[2];
            break;
    }
    if (with_alpha) {
        out[n++] = rgba[3];
    }
    return n;
}

}  // namespace velmora::io
