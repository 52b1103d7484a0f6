// Layer mask constructors and reads, blend-if updates and the knockout option's names.
#include "velmora/doc/mask.hpp"

#include <fmt/format.h>

#include "debug_writer.hpp"
#include "velmora/color/pixel.hpp"

namespace velmora::doc {

namespace {

constexpr PixelFormat kMaskFormat{ColorMode::Grayscale, SampleFormat::U8, false};

Mask mask_filled(float v) {
    const float pixel[1] = {v};
    return Mask{raster::Surface::new_filled(kMaskFormat, pixel)};
}

}  // namespace

Mask Mask::reveal_all() {
    return mask_filled(1.0f);
}
Mask Mask::hide_all() {
    return mask_filled(0.0f);
}

void Mask::read_region(const Rect& rect, std::vector<float>& out) const {
    out.clear();
    const std::size_t n = static_cast<std::size_t>(rect.width()) * rect.height();
    if (!enabled) {
        out.assign(n, 1.0f);
        return;
    }
    const std::size_t s = static_cast<std::size_t>(surface.samples_per_pixel());
    out.assign(n * s, 0.0f);
    surface.read_region_into(rect, out);
    if (s >= 2) {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = out[i * s];
        out.resize(n);
    }
    if (density < 1.0f && !out.empty()) {
        const float d = density;
        for (float& v : out)
            v = 1.0f - (1.0f - v) * d;
    }
}

float Mask::value_at(std::int32_t x, std::int32_t y) const {
    if (!enabled)
        return 1.0f;
    const SampleFormat sf = surface.format().sample;
    float v;
    if (const raster::SharedTile* tile = surface.tile(raster::tile_of(x), raster::tile_of(y))) {
        const std::size_t s = static_cast<std::size_t>(surface.samples_per_pixel());
        const std::size_t index = (static_cast<std::size_t>(y & 255) * 256 + (x & 255)) * s;
        v = color::sample_to_f32((*tile)->bytes(), sf, index);
    } else {
        v = color::sample_to_f32(surface.default_pixel(), sf, 0);
    }
    return 1.0f - (1.0f - v) * density;
}

void BlendIf::set_channel_range(std::size_t channel, const BlendIfEntry& entry) {
    if (ranges.size() <= channel)
        ranges.resize(channel + 1);
    ranges[channel] = entry;
    while (!ranges.empty() && ranges.back().first.is_full() && ranges.back().second.is_full()) {
        ranges.pop_back();
    }
}

bool BlendIf::limits() const {
    for (const auto& e : ranges) {
        if (!e.first.is_full() || !e.second.is_full())
            return true;
    }
    return false;
}

std::string_view name(Knockout k) {
    constexpr std::string_view kNames[] = {"none", "shallow", "deep"};
    return kNames[static_cast<int>(k)];
}

std::optional<Knockout> parse_knockout(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    }
    for (int i = 0; i < 3; ++i) {
        if (name(static_cast<Knockout>(i)) == lower)
            return static_cast<Knockout>(i);
    }
    return std::nullopt;
}

std::string to_debug_string(const Mask& m) {
    return detail::DebugStruct("Mask")
        .raw("surface", fmt::format("Surface {{ format: {}, tiles: {} }}",
                                    to_debug_string(m.surface.format()), m.surface.tile_count()))
        .field("enabled", m.enabled)
        .field("linked", m.linked)
        .field("density", m.density)
        .field("feather", m.feather)
        .finish();
}

std::string to_debug_string(const BlendRange& r) {
    return detail::DebugStruct("BlendRange")
        .raw("black", fmt::format("({}, {})", r.black[0], r.black[1]))
        .raw("white", fmt::format("({}, {})", r.white[0], r.white[1]))
        .finish();
}

std::string to_debug_string(const BlendIf& b) {
    std::string list = "[";
    for (std::size_t i = 0; i < b.ranges.size(); ++i) {
        if (i)
            list += ", ";
        list += "(" + to_debug_string(b.ranges[i].first) + ", " +
                to_debug_string(b.ranges[i].second) + ")";
    }
    return detail::DebugStruct("BlendIf").raw("ranges", list + "]").finish();
}

}  // namespace velmora::doc
