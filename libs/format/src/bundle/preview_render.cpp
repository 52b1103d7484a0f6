// Previews of single-layer documents: the layer's pixels with its opacity and mask, reduced to
// the preview size by averaging premultiplied colour over each output pixel's source area.
#include "velmora/format/bundle.hpp"

#include "velmora/doc/doc.hpp"

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <array>
#include <cmath>

namespace velmora::format {

namespace {

struct Scratch {
    std::vector<std::array<float, 4>> rgba;
    std::vector<float> mask;
};

BundleError not_built(const char* what) {
    return BundleError::unsupported(std::string(what) + " is not built yet");
}

// The one visible raster layer whose picture the document is, or the reason there is none.
tl::expected<const doc::Layer*, BundleError> single_raster_layer(const doc::Doc& d) {
    const doc::Layer* found = nullptr;
    for (const auto& l : d.layers) {
        if (!l.visible)
            continue;
        if (found || !l.content.raster()) {
            return tl::unexpected(not_built("compositing previews of more than one raster layer"));
        }
        found = &l;
    }
    if (found && (found->blend == BlendMode::Dissolve || !found->effects.items.empty())) {
        return tl::unexpected(not_built("compositing dissolve and layer effects in previews"));
    }
    return found;
}

// Output pixel `ox` of row `oy` averages the source box [x0, x1) x [y0, y1).
void reduce_row(const doc::Layer* layer, std::uint32_t src_w, std::uint32_t src_h,
                std::uint32_t out_w, std::uint32_t out_h, std::uint32_t oy, Scratch& s,
                std::uint8_t* out_row) {
    const auto y0 = static_cast<std::int32_t>(std::uint64_t{oy} * src_h / out_h);
    const auto y1 = static_cast<std::int32_t>(std::uint64_t{oy + 1} * src_h / out_h);
    if (!layer) {
        std::fill(out_row, out_row + std::size_t{out_w} * 4, 0);
        return;
    }
    const Rect band{0, y0, static_cast<std::int32_t>(src_w), y1};
    const std::size_t n = std::size_t{src_w} * static_cast<std::size_t>(y1 - y0);
    s.rgba.assign(n, {0, 0, 0, 0});
    layer->content.raster()->read_region_rgba(band, s.rgba);
    const bool masked = layer->mask.has_value();
    if (masked)
        layer->mask->read_region(band, s.mask);
    const float opacity = layer->opacity * layer->fill_opacity;
    for (std::uint32_t ox = 0; ox < out_w; ++ox) {
        const auto x0 = static_cast<std::uint32_t>(std::uint64_t{ox} * src_w / out_w);
        const auto x1 = static_cast<std::uint32_t>(std::uint64_t{ox + 1} * src_w / out_w);
        double sum[4] = {0, 0, 0, 0};
        for (std::int32_t y = 0; y < y1 - y0; ++y) {
            for (std::uint32_t x = x0; x < x1; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * src_w + x;
                const auto& p = s.rgba[i];
                const double a =
                    std::clamp(p[3], 0.0f, 1.0f) * opacity * (masked ? s.mask[i] : 1.0f);
                for (int c = 0; c < 3; ++c)
                    sum[c] += std::clamp(p[c], 0.0f, 1.0f) * a;
                sum[3] += a;
            }
        }
        const double count = static_cast<double>(x1 - x0) * (y1 - y0);
        const double alpha = sum[3] / count;
        std::uint8_t* o = out_row + std::size_t{ox} * 4;
        for (int c = 0; c < 3; ++c) {
            const double v = sum[3] > 0 ? sum[c] / sum[3] : 0.0;
            o[c] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
        }
        o[3] = static_cast<std::uint8_t>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255.0));
    }
}

}  // namespace

tl::expected<PreviewImage, BundleError> render_preview(const doc::Doc& d, std::uint32_t max_side) {
    auto layer = single_raster_layer(d);
    if (!layer)
        return tl::unexpected(layer.error());
    const std::uint32_t w = d.size.width;
    const std::uint32_t h = d.size.height;
    if (w == 0 || h == 0)
        return tl::unexpected(BundleError::unsupported("preview: empty canvas"));
    const double scale = std::min(1.0, static_cast<double>(max_side) / std::max(w, h));
    PreviewImage img;
    img.width = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(w * scale)));
    img.height = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(h * scale)));
    img.pixels.resize(std::size_t{img.width} * img.height * 4);
    tbb::enumerable_thread_specific<Scratch> scratch;
    tbb::parallel_for(std::uint32_t{0}, img.height, [&](std::uint32_t oy) {
        reduce_row(*layer, w, h, img.width, img.height, oy, scratch.local(),
                   img.pixels.data() + std::size_t{oy} * img.width * 4);
    });
    return img;
}

tl::expected<PreviewOptions, BundleError> render_bundle_previews(const doc::Doc& d) {
    auto thumb = render_preview(d, 256);
    if (!thumb)
        return tl::unexpected(thumb.error());
    auto composite = render_preview(d, 1024);
    if (!composite)
        return tl::unexpected(composite.error());
    return PreviewOptions{std::move(*thumb), std::move(*composite)};
}

}  // namespace velmora::format
