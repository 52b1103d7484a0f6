#include "velmora/render/ink_channels.hpp"

#include <algorithm>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "cmyk_bands.hpp"
#include "velmora/color/cmyk.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/compose/layer_queries.hpp"
#include "velmora/compose/prerender.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/render/render.hpp"

namespace velmora::render {

namespace {

float ink_of(float v) {
    return std::isfinite(v) ? std::clamp(1.0f - v, 0.0f, 1.0f) : 0.0f;
}

std::int32_t canvas_side(std::uint32_t v) {
    return static_cast<std::int32_t>(std::min<std::uint32_t>(v, 2147483647u));
}

// Both ink-channel documents rendered over one tile and merged into the band.
void render_split_tile(const Rect& tile, const compose::RenderRequest& color,
                       const compose::RenderRequest& black, const Rect& band,
                       detail::CmykPixels& px) {
    compose::RgbaImage c = compose::render_tile_with_cmyk(tile, color);
    compose::RgbaImage k = compose::render_tile_with_cmyk(tile, black);
    const std::vector<Cmyka> merged = merge_ink_tiles(c, k);
    compose::release_rgba_buffer(std::move(c));
    detail::copy_cmyk_tile(merged.data(), tile, band, px);
}

}  // namespace

doc::Doc ink_channel_document(const doc::Doc& doc, const InkChannelMap& map) {
    doc::Doc out = doc;
    out.mode = ColorMode::Rgb;
    out.icc_profile.reset();
    const Rect canvas{0, 0, canvas_side(doc.size.width), canvas_side(doc.size.height)};
    color::with_thread_cmyk_conversion(document_cmyk_conversion(doc), [&] {
        for (doc::Layer& l : out.layers)
            compose::layer_to_ink_rgb(l, map, doc.depth, canvas);
    });
    return out;
}

std::vector<Cmyka> merge_ink_tiles(const compose::RgbaImage& color,
                                   const compose::RgbaImage& black) {
    const std::size_t n = std::min(color.pixels.size(), black.pixels.size());
    std::vector<Cmyka> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const compose::Rgba& c = color.pixels[i];
        const float a = std::isfinite(c[3]) ? std::clamp(c[3], 0.0f, 1.0f) : 0.0f;
        if (!(a > 0.0f))
            continue;
        out[i] = {ink_of(c[0]), ink_of(c[1]), ink_of(c[2]), ink_of(black.pixels[i][0]), a};
    }
    return out;
}

bool qualifies_for_ink_split(const doc::Doc& doc) {
    if (doc.mode != ColorMode::Cmyk ||
        (doc.depth != SampleFormat::U8 && doc.depth != SampleFormat::U16))
        return false;
    return std::all_of(doc.layers.begin(), doc.layers.end(), [](const doc::Layer& l) {
        return !l.visible || compose::layer_is_channel_separable(0, l);
    });
}

std::optional<raster::Surface> render_ink_split_converted(
    const doc::Doc& doc, const Rect& rect, const PixelFormat& target,
    std::optional<std::array<float, 3>> matte) {
    if (target.mode != ColorMode::Cmyk || !qualifies_for_ink_split(doc))
        return std::nullopt;
    const color::SharedCmykConversion cmyk = document_cmyk_conversion(doc);
    const auto ink_matte = detail::ink_matte(matte, cmyk);
    raster::Surface out = raster::Surface::new_transparent(target);
    if (rect.is_empty())
        return out;
    const doc::Doc color_doc = ink_channel_document(doc, compose::kColorInks);
    const doc::Doc black_doc = ink_channel_document(doc, compose::kBlackInks);
    static const std::vector<doc::Pattern> kNoPatterns;
    const compose::PatternStore store(kNoPatterns, ColorMode::Rgb);
    const compose::Compositor color_comp(color_doc, store);
    const compose::Compositor black_comp(black_doc, store);
    const compose::RenderRequest color_req{nullptr, &color_doc, false, false, &color_comp};
    const compose::RenderRequest black_req{nullptr, &black_doc, false, false, &black_comp};
    const std::int32_t rows = converted_band_rows(rect.width());
    for (std::int64_t y = rect.y0; y < rect.y1; y += rows) {
        const Rect band{rect.x0, static_cast<std::int32_t>(y), rect.x1,
                        static_cast<std::int32_t>(std::min<std::int64_t>(rect.y1, y + rows))};
        compose::prerender_region_effects(color_comp, band);
        compose::prerender_region_effects(black_comp, band);
        detail::CmykPixels px(compose::pixel_count(band));  // the tiles cover the band
        const auto tiles = detail::tiles_of(band, kChunkRows);
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, tiles.size(), 1), [&](const auto& r) {
            for (std::size_t i = r.begin(); i != r.end(); ++i)
                render_split_tile(tiles[i], color_req, black_req, band, px);
        });
        detail::write_cmyk_band(out, band, px, ink_matte);
    }
    out.prune_uniform_tiles();
    return out;
}

}  // namespace velmora::render
