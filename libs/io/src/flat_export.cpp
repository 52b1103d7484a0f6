// The flat export: the document's single plain layer or its composite as one image, adapted to
// the target format and encoded with the format's warnings as notes; duotone documents as RGB
// through a gradient map of their inks, and large PNGs band by band.
#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <cstring>

#include "flat_internal.hpp"
#include "velmora/cms/builtin.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/doc/layer.hpp"
#include "velmora/io/composite.hpp"
#include "velmora/io/document_io.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::io {
namespace {

using codecs::CodecFormat;
using codecs::CodecImage;
using codecs::CodecLayout;
using codecs::CodecSampleType;

bool any_layout(const codecs::FormatCapabilities& c, int family) {
    return std::any_of(c.layouts.begin(), c.layouts.end(),
                       [&](CodecLayout l) { return codecs::family(l) == family; });
}

IoResult<CodecImage> convert_for_profile_less_format(CodecImage image, CodecFormat format,
                                                     std::vector<std::string>& notes) {
    const auto& caps = codecs::format_capabilities(format);
    const bool gray = codecs::family(image.layout) == 0;
    if (caps.stores_icc && (!gray || any_layout(caps, 0))) {
        return image;
    }
    const auto name = codecs::variant_name(format);
    auto rgb =
        convert_rgb_image_to_profile(image, *cms::builtin_profile(cms::BuiltinProfile::Srgb),
                                     cms::RenderingIntent::Perceptual, true, image.sample_type);
    if (!rgb) {
        return tl::unexpected(rgb.error());
    }
    if (*rgb) {
        notes.push_back(fmt::format(
            "colours converted to sRGB; {} can't embed the document's colour profile", name));
        return std::move(**rgb);
    }
    auto g = convert_gray_image_to_profile(image, *cms::builtin_profile(cms::BuiltinProfile::SGray),
                                           image.sample_type);
    if (!g) {
        return tl::unexpected(g.error());
    }
    if (*g) {
        notes.push_back(fmt::format(
            "colours converted to sGray; {} can't embed the document's colour profile", name));
        return std::move(**g);
    }
    return image;
}

/// Whether the document's pixels with alpha exceed 256 MiB, the size above which a PNG is
/// written band by band.
bool large_png(const doc::Doc& d) {
    const ColorMode m = storage_mode(d.mode);
    const std::uint64_t channels = m == ColorMode::Grayscale ? 2 : m == ColorMode::Cmyk ? 5 : 4;
    const std::uint64_t bytes = static_cast<std::uint64_t>(bytes_per_sample(d.depth));
    std::uint64_t total = 0;
    return __builtin_mul_overflow(std::uint64_t{d.size.width} * d.size.height, channels * bytes,
                                  &total) ||
           total > 268435456;
}

}  // namespace

const raster::Surface* single_plain_pixel_layer(const doc::Doc& d) {
    if (d.layers.size() != 1) {
        return nullptr;
    }
    const doc::Layer& l = d.layers.front();
    const raster::Surface* s = l.content.raster();
    if (s == nullptr || !l.visible || !(l.opacity >= 1.0f) || !(l.fill_opacity >= 1.0f) ||
        l.vector_mask || (l.mask && l.mask->enabled) || !l.effects.items.empty() ||
        l.effects.psd_raw || (l.blend != BlendMode::Normal && l.blend != BlendMode::PassThrough)) {
        return nullptr;
    }
    if (l.excluded_channels != 0) {
        const ColorMode m = d.mode;
        if (((m == ColorMode::Grayscale || m == ColorMode::Duotone) && (l.excluded_channels & 1)) ||
            (m == ColorMode::Rgb && (l.excluded_channels & 7))) {
            return nullptr;
        }
    }
    if (l.blend_if.limits()) {
        return nullptr;
    }
    const PixelFormat& f = s->format();
    if (!f.alpha || f.sample != d.depth || f.mode != storage_mode(d.mode)) {
        return nullptr;
    }
    return s;
}

codecs::ImageMetadata document_export_metadata(const doc::Doc& d) {
    codecs::ImageMetadata m;
    m.text = d.metadata.text;
    auto copy =
        [](const std::optional<doc::SharedBytes>& b) -> std::optional<std::vector<std::uint8_t>> {
        if (!b) {
            return std::nullopt;
        }
        return std::vector<std::uint8_t>(b->bytes().begin(), b->bytes().end());
    };
    m.exif = copy(d.metadata.exif);
    m.xmp = copy(d.metadata.xmp);
    m.resolution = codecs::Resolution{d.resolution_dpi, d.resolution_dpi};
    return m;
}

IoResult<CodecImage> flatten_for_export(CodecImage image, CodecFormat format,
                                        std::vector<std::string>& notes) {
    const auto& caps = codecs::format_capabilities(format);
    const auto name = codecs::variant_name(format);
    if (codecs::has_alpha(image.layout) && !caps.stores_alpha) {
        auto flat = composite_over_white(image);
        if (!flat) {
            return flat;
        }
        image = std::move(*flat);
        notes.push_back(fmt::format("transparency composited over white for {}", name));
    }
    if (codecs::family(image.layout) == 2 && !any_layout(caps, 2)) {
        auto rgb = cmyk_to_srgb(image);
        if (!rgb) {
            return rgb;
        }
        image = std::move(*rgb);
        notes.push_back(fmt::format(
            "CMYK converted to sRGB for {} through the document's colour profile", name));
    }
    if (format == CodecFormat::OpenExr || format == CodecFormat::Hdr) {
        auto lin = convert_rgb_image_to_profile(
            image, *cms::builtin_profile(cms::BuiltinProfile::LinearSrgb),
            cms::RenderingIntent::RelativeColorimetric, false, CodecSampleType::F32);
        if (lin && !*lin) {
            lin = convert_gray_image_to_profile(image, *cms::linear_gray_profile(),
                                                CodecSampleType::F32);
        }
        if (!lin) {
            return tl::unexpected(lin.error());
        }
        if (*lin) {
            image = std::move(**lin);
        }
        return image;
    }
    return convert_for_profile_less_format(std::move(image), format, notes);
}

IoResult<std::vector<std::uint8_t>> encode_flat_image(CodecImage& image, CodecFormat format,
                                                      const codecs::EncodeOptions& options,
                                                      std::vector<std::string>& notes) {
    for (const auto& w : codecs::save_warnings_for_format(image, format, options)) {
        if (w.kind == codecs::SaveWarningKind::FormatNotWritable ||
            w.kind == codecs::SaveWarningKind::SizeExceeded) {
            return tl::unexpected(IoError::unsupported(w.to_string()));
        }
        notes.push_back(w.to_string());
    }
    auto bytes = codecs::encode_image(image, format, options);
    if (!bytes) {
        return tl::unexpected(IoError::from_codec(bytes.error()));
    }
    return std::move(*bytes);
}

namespace {

/// The bottom layer as a known opaque backdrop: plain, raster and opaque over the canvas.
bool bottom_layer_opaque(const doc::Doc& d, const Rect& canvas) {
    if (d.layers.empty()) {
        return false;
    }
    const doc::Layer& l = d.layers.front();
    const raster::Surface* s = l.content.raster();
    return s != nullptr && l.visible && l.opacity >= 1.0f && l.fill_opacity >= 1.0f &&
           !l.vector_mask && !(l.mask && l.mask->enabled) && l.effects.items.empty() &&
           !l.effects.psd_raw &&
           (l.blend == BlendMode::Normal || l.blend == BlendMode::PassThrough) &&
           !l.blend_if.limits() && s->format().alpha && surface_region_is_opaque(*s, canvas);
}

IoResult<SaveOutcome> export_large_png(const doc::Doc& d, const DocumentSaveOptions& options,
                                       const OpenProgress& progress) {
    const Rect canvas{0, 0, std::int32_t(std::min<std::uint32_t>(d.size.width, 2147483647u)),
                      std::int32_t(std::min<std::uint32_t>(d.size.height, 2147483647u))};
    const raster::Surface* single = single_plain_pixel_layer(d);
    const bool known_opaque = (single != nullptr && surface_region_is_opaque(*single, canvas)) ||
                              bottom_layer_opaque(d, canvas);
    auto first = write_png_export(d, options, progress, !known_opaque);
    if (!first || *first) {
        return first ? IoResult<SaveOutcome>(std::move(**first)) : tl::unexpected(first.error());
    }
    auto second = write_png_export(d, options, progress, true);
    if (!second) {
        return tl::unexpected(second.error());
    }
    if (!*second) {
        return tl::unexpected(IoError::unsupported("PNG export lost its alpha channel"));
    }
    return std::move(**second);
}

/// A duotone document as RGB: a copy with a gradient map of its inks' display colours on top.
IoResult<SaveOutcome> export_duotone(const doc::Doc& d, CodecFormat format,
                                     const DocumentSaveOptions& options) {
    doc::Doc copy = d;
    doc::Adjustment::GradientMap map;
    map.stops.clear();
    for (int i = 0; i <= 32; ++i) {
        const float at = i == 32 ? 1.0f : float(i) / 32.0f;
        map.stops.emplace_back(at, d.duotone->rgb_at(at));
    }
    doc::Content content{doc::Adjustment(doc::Adjustment::Value(std::move(map)))};
    copy.layers.push_back(doc::Layer::make("Duotone", std::move(content)));
    copy.mode = ColorMode::Rgb;
    copy.icc_profile.reset();
    copy.duotone.reset();
    auto out = export_flat_document(copy, format, options, {});
    if (!out) {
        return out;
    }
    std::erase_if(out->warnings,
                  [](const std::string& n) { return n.find("flattened") != std::string::npos; });
    out->warnings.push_back(
        fmt::format("Duotone ({} inks) written as RGB", d.duotone->inks.size()));
    return out;
}

/// Whether an Indexed document keeps its palette in this format.
bool indexed_road(const doc::Doc& d, CodecFormat format) {
    return d.mode == ColorMode::Indexed && format == CodecFormat::Png && d.color_table &&
           !d.color_table->colors.empty() && d.color_table->colors.size() <= 256;
}

/// The composite of an Indexed document as palette indices: a pixel less than half covered
/// takes the transparent entry when the palette has one, every other pixel the nearest opaque
/// entry (the earlier one on a tie), rendered in bands of about 8 Mi pixels.
IoResult<SaveOutcome> export_indexed_png(const doc::Doc& d, const DocumentSaveOptions& options) {
    const doc::ColorTable& table = *d.color_table;
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < table.colors.size(); ++i) {
        if (!table.transparent || *table.transparent != i) {
            candidates.push_back(i);
        }
    }
    if (candidates.empty()) {
        return tl::unexpected(IoError::unsupported(
            "Indexed palette has no opaque entry; add an opaque colour or convert to RGB"));
    }
    const std::uint32_t w = d.size.width, h = d.size.height;
    std::vector<std::uint8_t> indices;
    try {
        indices.resize(std::size_t{w} * h);
    } catch (const std::exception&) {
        return tl::unexpected(IoError::unsupported(
            fmt::format("not enough memory for a {} MB image", (std::uint64_t{w} * h) / 1048576)));
    }
    if (w > 0 && h > 0) {
        const std::uint64_t rows = std::max<std::uint64_t>(256, ((8388608 / w) + 255) / 256 * 256);
        for (std::uint64_t y0 = 0; y0 < h; y0 += rows) {
            const auto y1 = static_cast<std::int32_t>(std::min<std::uint64_t>(h, y0 + rows));
            const Rect band{0, static_cast<std::int32_t>(y0), static_cast<std::int32_t>(w), y1};
            const compose::RgbaImage img = compose::render_document_region(d, band);
            tbb::parallel_for(std::size_t{0}, img.pixels.size(), [&](std::size_t i) {
                const auto& p = img.pixels[i];
                std::uint8_t best = 0;
                if (table.transparent && p[3] < 0.5f) {
                    best = *table.transparent;
                } else {
                    float least = 0.0f;
                    bool first = true;
                    for (std::size_t c : candidates) {
                        const auto& e = table.colors[c];
                        const float dr = p[0] - e[0] / 255.0f, dg = p[1] - e[1] / 255.0f,
                                    db = p[2] - e[2] / 255.0f;
                        const float dist = dr * dr + dg * dg + db * db;
                        if (first || dist < least) {
                            least = dist, best = static_cast<std::uint8_t>(c), first = false;
                        }
                    }
                }
                indices[y0 * w + i] = best;
            });
        }
    }
    std::vector<std::uint8_t> palette;
    for (const auto& c : table.colors) {
        palette.insert(palette.end(), c.begin(), c.end());
    }
    const bool keep = options.encode.write_metadata != 0;
    std::optional<codecs::Resolution> res;
    if (keep) {
        res = codecs::Resolution{d.resolution_dpi, d.resolution_dpi};
    }
    auto bytes =
        codecs::write_indexed_png(w, h, indices, palette, table.transparent.has_value(),
                                  table.transparent.value_or(0), res, options.encode.png_stereo);
    if (!bytes) {
        return tl::unexpected(IoError::from_codec(bytes.error()));
    }
    std::vector<std::string> notes{
        fmt::format("written as an 8-bit palette PNG ({} colours)", table.colors.size())};
    if (keep && !options.strip_metadata && !d.metadata.text.empty()) {
        notes.emplace_back(
            "text metadata is not supported by the palette PNG exporter; it will be dropped");
    }
    return SaveOutcome{std::move(*bytes), std::move(notes)};
}

}  // namespace

IoResult<SaveOutcome> export_flat_document(const doc::Doc& d, CodecFormat format,
                                           const DocumentSaveOptions& options,
                                           const OpenProgress& progress) {
    if (d.mode == ColorMode::Duotone && d.duotone) {
        return export_duotone(d, format, options);
    }
    if (indexed_road(d, format)) {
        return export_indexed_png(d, options);
    }
    if (format == CodecFormat::Png && large_png(d)) {
        return export_large_png(d, options, progress);
    }
    std::vector<std::string> notes;
    const auto& caps = codecs::format_capabilities(format);
    auto image = render_flat_composite(d, notes, any_layout(caps, 2), any_layout(caps, 3));
    if (!image) {
        return tl::unexpected(image.error());
    }
    if (progress.should_stop()) {
        return tl::unexpected(IoError::cancelled());
    }
    progress.progress(format == CodecFormat::Jpeg ? 0.55 : format == CodecFormat::Tiff ? 0.3 : 0.7);
    if (options.strip_metadata) {
        image->metadata.xmp.reset();
        image->metadata.text.clear();
    }
    if (format == CodecFormat::Tga && options.tga_bits == 0 && codecs::has_alpha(image->layout)) {
        auto flat = composite_over_white(*image);
        if (!flat) {
            return tl::unexpected(flat.error());
        }
        *image = std::move(*flat);
    }
    auto adapted = flatten_for_export(std::move(*image), format, notes);
    if (!adapted) {
        return tl::unexpected(adapted.error());
    }
    auto bytes = encode_flat_image(*adapted, format, options.encode, notes);
    if (!bytes) {
        return tl::unexpected(bytes.error());
    }
    return SaveOutcome{std::move(*bytes), std::move(notes)};
}

}  // namespace velmora::io
