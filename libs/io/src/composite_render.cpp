// The planned flat image rendered: the single layer's pixels read as they are, a CMYK composite
// mixed on the inks, or the display composite of the layer tree converted to the planned mode,
// a band of rows at a time on the shared pool.
#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <cstring>

#include "velmora/color/cmyk.hpp"
#include "velmora/compose/adjust_chains.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/io/composite.hpp"
#include "velmora/io/document_io.hpp"
#include "velmora/io/flat.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::io {
namespace {

using codecs::CodecImage;
using codecs::CodecLayout;
using codecs::CodecSampleType;

constexpr std::uint64_t kBandPixels = 8388608;

Rect band_rect(std::uint32_t width, std::uint32_t y0, std::uint32_t y1) {
    return Rect{0, std::int32_t(y0), std::int32_t(std::min<std::uint32_t>(width, 2147483647u)),
                std::int32_t(y1)};
}

IoResult<CodecImage> image_from(std::uint32_t width, std::uint32_t rows, CodecLayout layout,
                                CodecSampleType type, std::vector<std::uint8_t> bytes) {
    auto image = CodecImage::make(width, rows, layout, type, std::move(bytes));
    if (!image) {
        return tl::unexpected(IoError::from_codec(image.error()));
    }
    return std::move(*image);
}

/// Display RGBA to the planned mode's components and alpha, row by row on the pool; CMYK goes
/// through the plan's conversion installed on each worker.
std::vector<float> to_mode_samples(const compose::RgbaImage& rgba, const CompositeSource& plan) {
    const std::size_t ch = std::size_t(codecs::channels(flat_layout(plan.mode, true)));
    const std::size_t width = rgba.width();
    std::vector<float> out(rgba.pixels.size() * ch);
    tbb::parallel_for(std::size_t{0}, rgba.height(), [&](std::size_t y) {
        const compose::Rgba* src = rgba.pixels.data() + y * width;
        float* __restrict__ dst = out.data() + y * width * ch;
        if (plan.mode == ColorMode::Cmyk) {
            color::ThreadCmykGuard guard(plan.cmyk);
            for (std::size_t x = 0; x < width; ++x) {
                rgb_to_mode_components(true, ColorMode::Cmyk, src[x],
                                       std::span<float>(dst + x * ch, 5));
            }
        } else if (plan.mode == ColorMode::Grayscale) {
            for (std::size_t x = 0; x < width; ++x) {
                const auto& p = src[x];
                dst[x * 2] = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
                dst[x * 2 + 1] = p[3];
            }
        } else {
            std::memcpy(dst, src, width * sizeof(compose::Rgba));
        }
    });
    return out;
}

}  // namespace

struct CompositeBands::State {
    CompositeSource plan;
    std::optional<compose::PatternStore> patterns;
    std::optional<compose::Compositor> compositor;
};

CompositeBands::CompositeBands(const CompositeSource& source) : state_(std::make_unique<State>()) {
    state_->plan = source;
    if (source.surface == nullptr && !source.on_inks) {
        const doc::Doc& d = *source.doc;
        state_->patterns.emplace(d.patterns, d.mode);
        state_->compositor.emplace(d, *state_->patterns);
    }
}

CompositeBands::~CompositeBands() = default;

std::uint32_t CompositeBands::rows_for_width(std::uint32_t width) {
    const std::uint64_t rows =
        width == 0 ? kBandPixels : std::max<std::uint64_t>(1, kBandPixels / width);
    const std::uint64_t rounded = (rows + 255) / 256 * 256;
    return std::uint32_t(std::min<std::uint64_t>(rounded, 1u << 30));
}

IoResult<CodecImage> CompositeBands::band(std::uint32_t y0, std::uint32_t y1) const {
    const CompositeSource& plan = state_->plan;
    const doc::Doc& d = *plan.doc;
    const std::uint32_t width = d.size.width;
    const Rect rect = band_rect(width, y0, y1);
    const CodecLayout layout = flat_layout(plan.mode, true);
    if (plan.surface != nullptr) {
        const PixelFormat& f = plan.surface->format();
        return image_from(width, y1 - y0, flat_layout(f.mode, true), sample_type_of(f.sample),
                          plan.surface->read_interleaved(rect));
    }
    if (plan.on_inks) {
        const PixelFormat format{ColorMode::Cmyk, d.depth, true};
        auto inks = compose::render_cmyk_surface_native(d, rect, format, false);
        if (!inks) {
            return tl::unexpected(
                IoError::unsupported("the CMYK compositor can't mix this document on its inks"));
        }
        return image_from(width, y1 - y0, layout, plan.sample, inks->read_interleaved(rect));
    }
    const compose::RgbaImage rgba = state_->compositor->render_region(rect, compose::kBandRows);
    if (rgba.pixels.size() != std::size_t{width} * (y1 - y0)) {
        return tl::unexpected(IoError::image_too_large());
    }
    const std::vector<float> samples = to_mode_samples(rgba, plan);
    auto image = CodecImage::from_f32_samples(width, y1 - y0, layout, plan.sample, samples);
    if (!image) {
        return tl::unexpected(IoError::from_codec(image.error()));
    }
    return std::move(*image);
}

bool image_fully_opaque(const CodecImage& img) {
    if (!codecs::has_alpha(img.layout)) {
        return true;
    }
    const std::size_t ch = static_cast<std::size_t>(codecs::channels(img.layout));
    const std::size_t n = std::size_t{img.width} * img.height;
    for (std::size_t p = 0; p < n; ++p) {
        if (!(img.sample_f32(p * ch + ch - 1) >= 1.0f)) {
            return false;
        }
    }
    return true;
}

IoResult<CodecImage> render_flat_composite(const doc::Doc& d, std::vector<std::string>& notes,
                                           bool keep_cmyk, bool keep_lab) {
    auto plan = plan_flat_composite(d, notes, keep_cmyk, keep_lab);
    if (!plan) {
        return tl::unexpected(plan.error());
    }
    const CodecLayout layout = flat_layout(plan->mode, true);
    const std::size_t sample = std::size_t(codecs::sample_bytes(plan->sample));
    const std::size_t pixel = std::size_t(codecs::channels(layout)) * sample;
    std::uint64_t total = 0;
    if (__builtin_mul_overflow(std::uint64_t{d.size.width} * d.size.height, pixel, &total) ||
        total > std::uint64_t(PTRDIFF_MAX)) {
        return tl::unexpected(IoError::image_too_large());
    }
    std::vector<std::uint8_t> buffer;
    try {
        buffer.reserve(std::size_t(total));
    } catch (const std::bad_alloc&) {
        return tl::unexpected(IoError::unsupported(
            fmt::format("not enough memory for a {} MB image", total / 1048576)));
    }
    const CompositeBands bands(*plan);
    const std::uint32_t rows =
        plan->surface
            ? std::max<std::uint32_t>(
                  1, std::uint32_t(33554432 / std::max<std::size_t>(1, pixel * d.size.width)))
            : CompositeBands::rows_for_width(d.size.width);
    bool opaque = true;
    for (std::uint32_t y = 0; y < d.size.height && d.size.width > 0;) {
        const std::uint32_t y1 = std::min<std::uint64_t>(d.size.height, std::uint64_t{y} + rows);
        auto band = bands.band(y, y1);
        if (!band) {
            return tl::unexpected(band.error());
        }
        opaque = opaque && image_fully_opaque(*band);
        buffer.insert(buffer.end(), band->data.begin(), band->data.end());
        y = y1;
    }
    bool alpha = !opaque;
    if (plan->surface != nullptr) {
        alpha = !surface_region_is_opaque(
            *plan->surface,
            band_rect(d.size.width, 0, std::min<std::uint32_t>(d.size.height, 2147483647u)));
    }
    if (!alpha) {
        strip_row_padding(buffer, pixel - sample, sample);
    }
    auto image = image_from(d.size.width, d.size.height, flat_layout(plan->mode, alpha),
                            plan->sample, std::move(buffer));
    if (!image) {
        return image;
    }
    image->icc_profile = std::move(plan->icc);
    image->metadata = document_export_metadata(d);
    return image;
}

}  // namespace velmora::io
