// PNG exports too large to hold whole: header decisions from a one-row probe, then the
// document's pixels read, adapted and deflated a band of rows at a time.
#include <fmt/format.h>

#include "velmora/codecs/png_stream.hpp"
#include "velmora/io/document_io.hpp"
#include "velmora/io/flat.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::io {
namespace {

using codecs::CodecFormat;
using codecs::CodecImage;
using codecs::CodecLayout;
using codecs::CodecSampleType;

constexpr std::uint32_t kBandRows = 256;

CodecLayout layout_for(ColorMode m, bool alpha) {
    CodecLayout l = CodecLayout::Rgb;
    switch (m) {
        case ColorMode::Grayscale:
            l = CodecLayout::Gray;
            break;
        case ColorMode::Cmyk:
            l = CodecLayout::Cmyk;
            break;
        case ColorMode::Lab:
            l = CodecLayout::Lab;
            break;
        default:
            break;
    }
    return alpha ? codecs::with_alpha(l) : l;
}

CodecSampleType sample_of(SampleFormat f) {
    return f == SampleFormat::U8    ? CodecSampleType::U8
           : f == SampleFormat::U16 ? CodecSampleType::U16
                                    : CodecSampleType::F32;
}

bool opaque(const CodecImage& img) {
    const std::size_t ch = static_cast<std::size_t>(codecs::channels(img.layout));
    const std::size_t n = std::size_t{img.width} * img.height;
    for (std::size_t p = 0; p < n; ++p) {
        if (!(img.sample_f32(p * ch + ch - 1) >= 1.0f)) {
            return false;
        }
    }
    return true;
}

/// One band of the layer, adapted exactly as the probe was; none when it holds transparency
/// and `alpha` is off.
IoResult<std::optional<CodecImage>> band_image(const raster::Surface& s, std::uint32_t width,
                                               std::uint32_t y0, std::uint32_t y1, bool alpha,
                                               std::pair<CodecSampleType, CodecLayout> storage) {
    const Rect rect{0, std::int32_t(y0), std::int32_t(width), std::int32_t(y1)};
    auto band = CodecImage::make(width, y1 - y0, layout_for(s.format().mode, true),
                                 sample_of(s.format().sample), s.read_interleaved(rect));
    if (!band) {
        return tl::unexpected(IoError::from_codec(band.error()));
    }
    if (!alpha) {
        if (!opaque(*band)) {
            return std::optional<CodecImage>{};
        }
        *band = band->convert(codecs::without_alpha(band->layout), band->sample_type);
    }
    std::vector<std::string> scratch;
    auto flat = flatten_for_export(std::move(*band), CodecFormat::Png, scratch);
    if (!flat) {
        return tl::unexpected(flat.error());
    }
    return std::optional<CodecImage>(flat->convert(storage.second, storage.first));
}

/// One zero row of the document's width with the export metadata and profile: the header
/// decisions are made on it.
IoResult<CodecImage> make_probe(const doc::Doc& d, const raster::Surface& surface,
                                const DocumentSaveOptions& options, bool alpha) {
    auto probe = CodecImage::make(
        d.size.width, 1, layout_for(surface.format().mode, alpha), sample_of(d.depth),
        std::vector<std::uint8_t>(std::size_t{d.size.width} *
                                  codecs::channels(layout_for(surface.format().mode, alpha)) *
                                  codecs::sample_bytes(sample_of(d.depth))));
    if (!probe) {
        return tl::unexpected(IoError::from_codec(probe.error()));
    }
    probe->metadata = document_export_metadata(d);
    if (options.strip_metadata) {
        probe->metadata.xmp.reset();
        probe->metadata.text.clear();
    }
    if (d.icc_profile) {
        probe->icc_profile =
            std::vector<std::uint8_t>(d.icc_profile->bytes().begin(), d.icc_profile->bytes().end());
    }
    return std::move(*probe);
}

}  // namespace

IoResult<std::optional<SaveOutcome>> write_png_export(const doc::Doc& d,
                                                      const DocumentSaveOptions& options,
                                                      const OpenProgress& progress, bool alpha) {
    const raster::Surface* surface = single_plain_pixel_layer(d);
    if (surface == nullptr || surface->format().mode == ColorMode::Lab) {
        return tl::unexpected(IoError::not_built_yet("compositing a document for a flat export"));
    }
    std::vector<std::string> warnings, save_warnings, own;
    codecs::EncodeOptions enc = options.encode;
    if (enc.png_interlaced) {
        enc.png_interlaced = 0;
        own.push_back(
            fmt::format("written without interlacing: a {} \u00D7 {} px PNG is written a band of "
                        "rows at a time",
                        d.size.width, d.size.height));
    }
    auto probe = make_probe(d, *surface, options, alpha);
    if (!probe) {
        return tl::unexpected(probe.error());
    }
    auto prepared = flatten_for_export(std::move(*probe), CodecFormat::Png, warnings);
    if (!prepared) {
        return tl::unexpected(prepared.error());
    }
    for (const auto& w : codecs::save_warnings_for_format(*prepared, CodecFormat::Png, enc)) {
        if (w.kind == codecs::SaveWarningKind::FormatNotWritable ||
            w.kind == codecs::SaveWarningKind::SizeExceeded) {
            return tl::unexpected(IoError::unsupported(w.to_string()));
        }
        push_unique_note(save_warnings, w.to_string());
    }
    const auto storage = codecs::choose_storage_layout(*prepared, CodecFormat::Png, enc);
    auto writer =
        codecs::PngBandWriter::begin(*prepared, d.size.height, storage.first, storage.second, enc);
    if (!writer) {
        return tl::unexpected(IoError::from_codec(writer.error()));
    }
    for (std::uint32_t y = 0; y < d.size.height; y += kBandRows) {
        if (progress.should_stop()) {
            return tl::unexpected(IoError::cancelled());
        }
        const std::uint32_t y1 = std::min(d.size.height, y + kBandRows);
        auto band = band_image(*surface, d.size.width, y, y1, alpha, storage);
        if (!band) {
            return tl::unexpected(band.error());
        }
        if (!*band) {
            return std::optional<SaveOutcome>{};
        }
        if (auto ok = writer->write_rows((*band)->data); !ok) {
            return tl::unexpected(IoError::from_codec(ok.error()));
        }
        progress.progress(double(y1) / d.size.height);
    }
    auto bytes = writer->finish();
    if (!bytes) {
        return tl::unexpected(IoError::from_codec(bytes.error()));
    }
    warnings.insert(warnings.end(), save_warnings.begin(), save_warnings.end());
    warnings.insert(warnings.end(), own.begin(), own.end());
    return std::optional<SaveOutcome>(SaveOutcome{std::move(*bytes), std::move(warnings)});
}

}  // namespace velmora::io
