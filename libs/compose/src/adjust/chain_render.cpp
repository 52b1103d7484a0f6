// The CMYK chain composited over a rectangle in inks, and its two users: display regions of
// CMYK documents with adjustment layers, and CMYK surfaces rendered without an RGB round trip.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "velmora/color/cmyk.hpp"
#include "velmora/compose/adjust_chains.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/doc/doc.hpp"

namespace velmora::compose {

namespace {

std::vector<float> mask_weights(const doc::Mask* mask, const Rect& rect, std::size_t n) {
    std::vector<float> m;
    if (mask)
        mask->read_region(rect, m);
    else
        m.assign(n, 1.0f);
    return m;
}

void quantise_rows(std::vector<float>& rows, SampleFormat depth) {
    if (depth == SampleFormat::F32)
        return;
    const float q = depth == SampleFormat::U16 ? 32768.0f : 255.0f;
    for (std::size_t i = 0; i < rows.size(); i += 5) {
        for (int k = 0; k < 4; ++k)
            rows[i + k] = (q - std::floor((1.0f - rows[i + k]) * q + 0.5f)) / q;
        rows[i + 4] = std::floor(rows[i + 4] * q + 0.5f) / q;
    }
}

void composite_pixels(const CmykChainEntry& e, const Rect& rect, std::vector<float>& rows) {
    const raster::Surface& s = *e.surface;
    const bool alpha = s.format().alpha;
    if (!(e.weight > 0.0f))
        return;
    if (alpha && !(s.default_pixel_f32().back() > 0.0f)) {
        const Rect b = s.content_bounds();
        if (b.is_empty() || b.x1 <= rect.x0 || b.x0 >= rect.x1 || b.y1 <= rect.y0 ||
            b.y0 >= rect.y1)
            return;
    }
    const std::vector<float> src = s.read_region(rect);
    const std::size_t n = rows.size() / 5, spp = alpha ? 5 : 4;
    const std::vector<float> m = mask_weights(e.mask, rect, n);
    const std::size_t count = std::min({n, src.size() / spp, m.size()});
    for (std::size_t i = 0; i < count; ++i) {
        const float* sp = &src[i * spp];
        float* r = &rows[i * 5];
        const float a = alpha ? e.weight * sp[4] : e.weight;
        const float as = std::clamp(m[i], 0.0f, 1.0f) * a;
        if (!(as > 0.0f))
            continue;
        const float beta = (1.0f - as) * r[4], ao = as + beta;
        for (int k = 0; k < 4; ++k)
            r[k] = as >= 1.0f ? sp[k] : (r[k] * beta + sp[k] * as) / ao;
        r[4] = ao;
    }
}

void composite_adjustment(const CmykChainEntry& e, const Rect& rect, std::vector<float>& rows,
                          SampleFormat depth) {
    if (!(e.weight > 0.0f))
        return quantise_rows(rows, depth);
    const std::size_t n = rows.size() / 5;
    const std::vector<float> m = mask_weights(e.mask, rect, n);
    std::vector<float> inks(4 * n);
    for (std::size_t i = 0; i < n; ++i)
        std::copy_n(&rows[i * 5], 4, &inks[i * 4]);
    switch (e.kind) {
        case CmykChainEntry::Kind::Table:
            for (std::size_t i = 0; i < 4 * n; ++i)
                inks[i] = 1.0f - color::lut_eval_clamped(e.tables[i % 4],
                                                         std::clamp(1.0f - inks[i], 0.0f, 1.0f));
            break;
        case CmykChainEntry::Kind::PerPixel:
            for (std::size_t i = 0; i < n; ++i)
                apply_to_pixels(*e.adjustment, ColorMode::Cmyk, depth_code(depth),
                                {&inks[4 * i], 4});
            break;
        case CmykChainEntry::Kind::Buffer:
            apply_adjustment_to_cmyk_values(*e.adjustment, inks);
            break;
        case CmykChainEntry::Kind::Pixels:
            break;
    }
    for (std::size_t i = 0; i < n; ++i) {
        float* r = &rows[i * 5];
        const float s = (i < m.size() ? std::clamp(m[i], 0.0f, 1.0f) : 1.0f) * e.weight;
        if (!(r[4] > 0.0f) || !(s > 0.0f))
            continue;
        for (int k = 0; k < 4; ++k)
            r[k] += (inks[4 * i + k] - r[k]) * s;
    }
    quantise_rows(rows, depth);
}

}  // namespace

void composite_cmyk_chain_region(const CmykChain& chain, const Rect& rect,
                                 std::vector<float>& rows) {
    rows.assign(pixel_count(rect) * 5, 0.0f);
    if (rows.empty())
        return;
    for (const CmykChainEntry& e : chain.entries) {
        if (e.kind == CmykChainEntry::Kind::Pixels)
            composite_pixels(e, rect, rows);
        else
            composite_adjustment(e, rect, rows, chain.depth);
    }
}

std::optional<RgbaImage> render_region_native_cmyk(const doc::Doc& doc, const Rect& rect,
                                                   std::int32_t rows_per_chunk) {
    const std::optional<CmykChain> chain = cmyk_simple_chain(doc);
    if (!chain || chain->adjustment_count() == 0)
        return std::nullopt;
    const color::SharedCmykConversion conv = cmyk_conversion_for_document(doc);
    RgbaImage out = RgbaImage::transparent(rect);
    if (out.pixels.empty())
        return out;
    const std::int32_t step = std::max(rows_per_chunk, 1);
    const std::int64_t chunks = (std::int64_t(rect.y1) - rect.y0 + step - 1) / step;
    const std::size_t w = out.width();
    tbb::parallel_for(std::int64_t(0), chunks, [&](std::int64_t c) {
        color::ThreadCmykGuard guard(conv);
        const std::int32_t y0 = rect.y0 + std::int32_t(c * step);
        const Rect r{rect.x0, y0, rect.x1,
                     std::int32_t(std::min<std::int64_t>(rect.y1, std::int64_t(y0) + step))};
        std::vector<float> rows;
        composite_cmyk_chain_region(*chain, r, rows);
        Rgba* dst = &out.pixels[std::size_t(y0 - rect.y0) * w];
        for (std::size_t i = 0; i < rows.size() / 5; ++i) {
            const float* p = &rows[i * 5];
            if (!(p[4] > 0.0f))
                continue;
            const auto rgb = color::cmyk_to_rgb({p[0], p[1], p[2], p[3]});
            dst[i] = {rgb[0], rgb[1], rgb[2], p[4]};
        }
    });
    return out;
}

namespace {

/// A band composited in strips of 64 rows on the pool, each strip written at its own place;
/// the same values as one call over the band, since no step reads a neighbouring pixel.
void composite_band(const CmykChain& chain, const Rect& band, std::vector<float>& rows) {
    constexpr std::int32_t kStrip = 64;
    rows.assign(pixel_count(band) * 5, 0.0f);
    const std::size_t w = std::size_t(band.x1 - band.x0);
    const std::int64_t strips = (std::int64_t(band.y1) - band.y0 + kStrip - 1) / kStrip;
    tbb::parallel_for(std::int64_t(0), strips, [&](std::int64_t k) {
        const std::int32_t y0 = band.y0 + std::int32_t(k * kStrip);
        const Rect r{band.x0, y0, band.x1,
                     std::int32_t(std::min<std::int64_t>(band.y1, std::int64_t(y0) + kStrip))};
        std::vector<float> part;
        composite_cmyk_chain_region(chain, r, part);
        std::copy(part.begin(), part.end(), rows.begin() + std::size_t(y0 - band.y0) * w * 5);
    });
}

}  // namespace

std::int32_t cmyk_band_rows(std::uint64_t width) {
    if (width == 0 || width > 8388608)
        return 256;
    return std::int32_t(((8388608 / width) + 255) & ~std::uint64_t(255));
}

std::optional<raster::Surface> render_cmyk_surface_native(const doc::Doc& doc, const Rect& rect,
                                                          const PixelFormat& format,
                                                          bool white_matte) {
    if (format.mode != ColorMode::Cmyk)
        return std::nullopt;
    const std::optional<CmykChain> chain = cmyk_simple_chain(doc);
    if (!chain)
        return std::nullopt;
    raster::Surface out = raster::Surface::new_transparent(format);
    if (rect.is_empty())
        return out;
    const std::int32_t band = cmyk_band_rows(std::uint64_t(rect.x1) - std::uint64_t(rect.x0));
    const std::size_t spp = format.alpha ? 5 : 4;
    std::vector<float> rows, samples;
    for (std::int64_t y = rect.y0; y < rect.y1; y += band) {
        const Rect r{rect.x0, std::int32_t(y), rect.x1,
                     std::int32_t(std::min<std::int64_t>(rect.y1, y + band))};
        composite_band(*chain, r, rows);
        const std::size_t n = rows.size() / 5;
        samples.resize(n * spp);
        for (std::size_t i = 0; i < n; ++i) {
            const float* p = &rows[i * 5];
            float* s = &samples[i * spp];
            const float a = p[4];
            const float f = !white_matte   ? 1.0f
                            : format.alpha ? (a < 1.0f ? a : 1.0f)
                                           : std::min(a, 1.0f);
            for (int k = 0; k < 4; ++k)
                s[k] = p[k] * f;
            if (format.alpha)
                s[4] = white_matte ? 1.0f : a;
        }
        out.write_region_parallel(r, samples);
    }
    out.prune_uniform_tiles();
    return out;
}

}  // namespace velmora::compose
