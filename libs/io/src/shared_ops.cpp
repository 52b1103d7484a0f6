// Small operations the open and save paths share: notes for unusable Color Lookup layers and
// an RGB colour expressed in the components of a document colour mode.
#include <algorithm>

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

namespace velmora::io {

std::vector<doc::ColorStop> svg_gradient_stops(std::span<const SvgStop> stops,
                                               float paint_opacity) {
    std::vector<doc::ColorStop> out;
    out.reserve(stops.size());
    for (const auto& s : stops) {
        doc::ColorStop stop;
        stop.position = s.offset;
        stop.color = Color{ColorMode::Rgb,
                           {s.r / 255.0f, s.g / 255.0f, s.b / 255.0f, 0.0f},
                           std::clamp(s.opacity * paint_opacity, 0.0f, 1.0f)};
        out.push_back(stop);
    }
    return out;
}

std::vector<doc::PsdResource> carry_over_image_resources(
    const std::vector<doc::PsdResource>& resources) {
    std::vector<doc::PsdResource> out;
    for (const auto& r : resources) {
        if (r.id != 1039 && r.id != 1060) {
            out.push_back(r);
        }
    }
    return out;
}

std::vector<std::uint32_t> read_be32_array(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint32_t> out(bytes.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint8_t* p = &bytes[4 * i];
        out[i] = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                 (std::uint32_t{p[2]} << 8) | p[3];
    }
    return out;
}

std::vector<float> gather_by_index(std::span<const float> table,
                                   std::span<const std::size_t> indices, std::size_t skip) {
    std::vector<float> out;
    for (std::size_t i = skip; i < indices.size(); ++i) {
        if (indices[i] < table.size()) {
            out.push_back(table[indices[i]]);
        }
    }
    return out;
}

std::vector<std::size_t> identity_indices(std::size_t n) {
    std::vector<std::size_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = i;
    }
    return out;
}

std::vector<std::pair<std::uint32_t, std::array<float, 3>>> colours_to_rgb(
    std::span<const std::pair<std::uint32_t, Color>> records) {
    std::vector<std::pair<std::uint32_t, std::array<float, 3>>> out;
    out.reserve(records.size());
    for (const auto& [value, colour] : records) {
        out.emplace_back(value, color::to_rgb(colour));
    }
    return out;
}

}  // namespace velmora::io
