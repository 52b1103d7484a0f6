// The planned flat image rendered: the single layer's pixels read as they are, a CMYK composite
// mixed on the inks, or the display composite of the layer tree converted to the planned mode,
// a band of rows at a time on the shared pool.
#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tile_pixels.hpp"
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

/// One row of display RGBA as Grayscale or CMYK components and alpha; CMYK goes through the
/// conversion installed on the calling thread.
void row_to_mode(const compose::Rgba* __restrict__ src, std::size_t width, ColorMode mode,
                 float* __restrict__ dst) {
    if (mode == ColorMode::Cmyk) {
        for (std::size_t x = 0; x < width; ++x) {
            rgb_to_mode_components(true, ColorMode::Cmyk, src[x], std::span<float>(dst + x * 5, 5));
        }
    } else if (mode == ColorMode::Grayscale) {
        for (std::size_t x = 0; x < width; ++x) {
            dst[x * 2] = 0.299f * src[x][0] + 0.587f * src[x][1] + 0.114f * src[x][2];
            dst[x * 2 + 1] = src[x][3];
        }
    }
}

/// Samples to the file encoding, as the codecs encode them: U8 and U16 clamped to 0..1 (NaN 0)
/// and rounded half up, F32 copied, little-endian.
void encode_samples(const float* __restrict__ src, std::size_t n, CodecSampleType type,
                    std::uint8_t* __restrict__ dst) {
    if (type == CodecSampleType::U8) {
        for (std::size_t i = 0; i < n; ++i) {
            const float v = src[i] == src[i] ? std::clamp(src[i], 0.0f, 1.0f) : 0.0f;
            dst[i] = static_cast<std::uint8_t>(v * 255.0f + 0.5f);
        }
    } else if (type == CodecSampleType::U16) {
        for (std::size_t i = 0; i < n; ++i) {
            const float v = src[i] == src[i] ? std::clamp(src[i], 0.0f, 1.0f) : 0.0f;
            const auto q = static_cast<std::uint16_t>(v * 65535.0f + 0.5f);
            dst[2 * i] = static_cast<std::uint8_t>(q);
            dst[2 * i + 1] = static_cast<std::uint8_t>(q >> 8);
        }
    } else {
        std::memcpy(dst, src, n * sizeof(float));
    }
}

/// The band's pixels converted and encoded row by row on the pool; `opaque` tells whether every
/// alpha is full (a NaN alpha counts as transparent).
std::vector<std::uint8_t> encode_band(const compose::RgbaImage& rgba, const CompositeSource& plan,
                                      bool& opaque) {
    const std::size_t ch = std::size_t(codecs::channels(flat_layout(plan.mode, true)));
    const std::size_t width = rgba.width();
    const std::size_t row_bytes = width * ch * std::size_t(codecs::sample_bytes(plan.sample));
    std::vector<std::uint8_t> out(row_bytes * rgba.height());
    std::vector<std::uint8_t> row_opaque(rgba.height(), 1);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rgba.height()), [&](const auto& r) {
        color::ThreadCmykGuard guard(plan.cmyk);
        std::vector<float> floats(plan.mode == ColorMode::Rgb ? 0 : width * ch);
        for (std::size_t y = r.begin(); y != r.end(); ++y) {
            const compose::Rgba* src = rgba.pixels.data() + y * width;
            int all = 1;
            for (std::size_t x = 0; x < width; ++x) {
                all &= int(src[x][3] >= 1.0f);
            }
            row_opaque[y] = std::uint8_t(all);
            const float* samples = src->data();
            if (plan.mode != ColorMode::Rgb) {
                row_to_mode(src, width, plan.mode, floats.data());
                samples = floats.data();
            }
            encode_samples(samples, width * ch, plan.sample, out.data() + y * row_bytes);
        }
    });
    opaque = std::all_of(row_opaque.begin(), row_opaque.end(), [](std::uint8_t v) { return v; });
    return out;
}

/// The single plain layer's pixels as they are stored, read straight from its tiles; the alpha
/// is left out when the layer is opaque over the canvas.
IoResult<CodecImage> single_layer_image(const doc::Doc& d, CompositeSource& plan) {
    if (d.size.width > 2147483647u || d.size.height > 2147483647u) {
        return tl::unexpected(IoError::image_too_large());
    }
    bool alpha = true;
    auto bytes = detail::read_tiles_interleaved(*plan.surface, d.size.width, d.size.height, alpha);
    if (!bytes) {
        return tl::unexpected(bytes.error());
    }
    auto image = image_from(d.size.width, d.size.height, flat_layout(plan.mode, alpha), plan.sample,
                            std::move(*bytes));
    if (!image) {
        return image;
    }
    image->icc_profile = std::move(plan.icc);
    image->metadata = document_export_metadata(d);
    return image;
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

IoResult<CodecImage> CompositeBands::band(std::uint32_t y0, std::uint32_t y1, bool* opaque) const {
    const CompositeSource& plan = state_->plan;
    const doc::Doc& d = *plan.doc;
    const std::uint32_t width = d.size.width;
    const Rect rect = band_rect(width, y0, y1);
    const CodecLayout layout = flat_layout(plan.mode, true);
    if (plan.surface != nullptr) {
        const PixelFormat& f = plan.surface->format();
        auto image = image_from(width, y1 - y0, flat_layout(f.mode, true), sample_type_of(f.sample),
                                plan.surface->read_interleaved(rect));
        if (image && opaque != nullptr) {
            *opaque = image_fully_opaque(*image);
        }
        return image;
    }
    if (plan.on_inks) {
        const PixelFormat format{ColorMode::Cmyk, d.depth, true};
        auto inks = compose::render_cmyk_surface_native(d, rect, format, false);
        if (!inks) {
            return tl::unexpected(
                IoError::unsupported("the CMYK compositor can't mix this document on its inks"));
        }
        auto image = image_from(width, y1 - y0, layout, plan.sample, inks->read_interleaved(rect));
        if (image && opaque != nullptr) {
            *opaque = image_fully_opaque(*image);
        }
        return image;
    }
    const compose::RgbaImage rgba = state_->compositor->render_region(rect, compose::kBandRows);
    if (rgba.pixels.size() != std::size_t{width} * (y1 - y0)) {
        return tl::unexpected(IoError::image_too_large());
    }
    bool all = true;
    auto bytes = encode_band(rgba, plan, all);
    if (opaque != nullptr) {
        *opaque = all;
    }
    return image_from(width, y1 - y0, layout, plan.sample, std::move(bytes));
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
    if (plan->surface != nullptr) {
        return single_layer_image(d, *plan);
    }
    std::vector<std::uint8_t> buffer;
    try {
        buffer.reserve(std::size_t(total));
    } catch (const std::bad_alloc&) {
        return tl::unexpected(IoError::unsupported(
            fmt::format("not enough memory for a {} MB image", total / 1048576)));
    }
    const CompositeBands bands(*plan);
    const std::uint32_t rows = CompositeBands::rows_for_width(d.size.width);
    bool opaque = true;
    for (std::uint32_t y = 0; y < d.size.height && d.size.width > 0;) {
        const std::uint32_t y1 = std::min<std::uint64_t>(d.size.height, std::uint64_t{y} + rows);
        bool band_opaque = true;
        auto band = bands.band(y, y1, &band_opaque);
        if (!band) {
            return tl::unexpected(band.error());
        }
        opaque = opaque && band_opaque;
        buffer.insert(buffer.end(), band->data.begin(), band->data.end());
        y = y1;
    }
    const bool alpha = !opaque;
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
