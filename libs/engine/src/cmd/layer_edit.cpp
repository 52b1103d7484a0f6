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
    PixelFormat rgba{ColorMode::Rgb, SampleFormat::F32, true};
    raster::Surface s = raster::Surface::new_transparent(rgba);
    if (!rect.is_empty()) {
        auto img = compose::render_document_region(d, rect);
        if (matte) {
            for (auto& px : img.pixels) {
                const float a = px[3];
                for (int c = 0; c < 3; ++c) {
                    px[c] = px[c] * a + (*matte)[c] * (1.0f - a);
                }
                px[3] = 1.0f;
            }
        }
        s.write_region(rect, std::span<const float>(img.data(), img.pixels.size() * 4));
    }
    PixelFormat target = composite_format(d);
    return target == rgba ? s : s.convert_format(target);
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
