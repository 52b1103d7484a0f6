// Layer-tree helpers shared by the history, snapshot and layer commands.
#include "cmd/layer_edit.hpp"

#include <unordered_map>

#include "velmora/compose/compositor.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::engine::detail {

PixelFormat composite_format(const doc::Doc& d) {
    ColorMode m = d.mode;
    if (m == ColorMode::Bitmap || m == ColorMode::Duotone) {
        m = ColorMode::Grayscale;
    } else if (m == ColorMode::Indexed || m == ColorMode::Multichannel) {
        m = ColorMode::Rgb;
    }
    return PixelFormat{m, d.depth, true};
}

Rect canvas_rect(const doc::Doc& d) {
    return Rect{0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(d.size.width, INT32_MAX)),
                static_cast<std::int32_t>(std::min<std::uint32_t>(d.size.height, INT32_MAX))};
}

raster::Surface render_composite_converted(const doc::Doc& d, const Rect& rect,
                                           std::optional<std::array<float, 3>> matte) {
    const PixelFormat rgba{ColorMode::Rgb, SampleFormat::F32, true};
    const PixelFormat target = composite_format(d);
    raster::Surface out = raster::Surface::new_transparent(target);
    if (rect.is_empty()) {
        return out;
    }
    // Bands of whole tile rows: each band is rendered, converted and its tiles moved into the
    // result, so memory stays within one band whatever the canvas size.
    constexpr std::int32_t kBand = 256;
    const std::int64_t first = (std::int64_t(rect.y0) / kBand - (rect.y0 % kBand < 0)) * kBand;
    for (std::int64_t y = first; y < rect.y1; y += kBand) {
        const Rect band{rect.x0, static_cast<std::int32_t>(std::max<std::int64_t>(y, rect.y0)),
                        rect.x1,
                        static_cast<std::int32_t>(std::min<std::int64_t>(y + kBand, rect.y1))};
        auto img = compose::render_document_region(d, band);
        if (matte) {
            for (auto& px : img.pixels) {
                const float a = px[3];
                for (int c = 0; c < 3; ++c) {
                    px[c] = px[c] * a + (*matte)[c] * (1.0f - a);
                }
                px[3] = 1.0f;
            }
        }
        raster::Surface part = raster::Surface::new_transparent(rgba);
        part.write_region(band, std::span<const float>(img.data(), img.pixels.size() * 4));
        if (!(target == rgba)) {
            part = part.convert_format(target);
        }
        for (const auto& [key, tile] : part.tiles()) {
            out.insert_tile(key, tile);
        }
    }
    return out;
}

namespace {

void renew(std::vector<doc::Layer>& list, std::unordered_map<std::uint64_t, std::uint64_t>& map) {
    for (auto& l : list) {
        std::uint64_t fresh = doc::next_layer_id();
        map[l.id] = fresh;
        l.id = fresh;
        l.psd_id.reset();
        if (auto* kids = l.children()) {
            renew(*kids, map);
        }
    }
}

}  // namespace

void renumber_layer_ids(doc::Doc& d) {
    std::unordered_map<std::uint64_t, std::uint64_t> map;
    renew(d.layers, map);
    auto fix = [&](std::uint64_t& id) {
        auto it = map.find(id);
        if (it != map.end()) {
            id = it->second;
        }
    };
    for (auto& v : d.variables.defs) {
        fix(v.layer);
    }
    for (auto& c : d.layer_comps) {
        for (auto& st : c.states) {
            fix(st.layer);
        }
    }
    if (d.last_document_state) {
        for (auto& st : d.last_document_state->states) {
            fix(st.layer);
        }
    }
}

bool is_background_layer(const doc::Doc& d, const doc::Layer& l) {
    return !d.layers.empty() && &d.layers.front() == &l && l.content.raster() != nullptr &&
           !l.clipped && l.locks.transparency && l.locks.position;
}

}  // namespace velmora::engine::detail
