// PNG exports too large to hold whole: the composite planned, header decisions from a one-row
// probe, then the planned pixels rendered (or read), adapted and deflated a band of rows at a
// time.
#include <fmt/format.h>

#include "velmora/codecs/png_stream.hpp"
#include "velmora/io/composite.hpp"
#include "velmora/io/document_io.hpp"
#include "velmora/io/flat.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::io {
namespace {

using codecs::CodecFormat;
using codecs::CodecImage;
using codecs::CodecLayout;
using codecs::CodecSampleType;

/// Rows per band when the single layer's pixels are read: about 32 MiB of samples.
std::uint32_t surface_band_rows(const doc::Doc& d, const CompositeSource& plan) {
    const std::uint64_t row = std::uint64_t{d.size.width} *
                              codecs::channels(flat_layout(plan.mode, true)) *
                              codecs::sample_bytes(plan.sample);
    return std::uint32_t(std::clamp<std::uint64_t>(33554432 / std::max<std::uint64_t>(row, 1), 1,
                                                   std::max<std::uint32_t>(d.size.height, 1)));
}

/// One band of the planned image, adapted exactly as the probe was; none when it holds
/// transparency and `alpha` is off.
IoResult<std::optional<CodecImage>> band_image(const CompositeBands& bands, std::uint32_t y0,
                                               std::uint32_t y1, bool alpha,
                                               std::pair<CodecSampleType, CodecLayout> storage) {
    bool opaque = true;
    auto band = bands.band(y0, y1, alpha ? nullptr : &opaque);
    if (!band) {
        return tl::unexpected(band.error());
    }
    if (!alpha) {
        if (!opaque) {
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
IoResult<CodecImage> make_probe(const doc::Doc& d, const CompositeSource& plan,
                                const DocumentSaveOptions& options, bool alpha) {
    const CodecLayout layout = flat_layout(plan.mode, alpha);
    const std::uint64_t row =
        std::uint64_t{d.size.width} * codecs::channels(layout) * codecs::sample_bytes(plan.sample);
    std::vector<std::uint8_t> zeros;
    try {
        zeros.resize(std::size_t(row));
    } catch (const std::bad_alloc&) {
        return tl::unexpected(IoError::unsupported(
            fmt::format("not enough memory for a {} MB image", row / 1048576)));
    }
    auto probe = CodecImage::make(d.size.width, 1, layout, plan.sample, std::move(zeros));
    if (!probe) {
        return tl::unexpected(IoError::from_codec(probe.error()));
    }
    probe->metadata = document_export_metadata(d);
    if (options.strip_metadata) {
        probe->metadata.xmp.reset();
        probe->metadata.text.clear();
    }
    probe->icc_profile = plan.icc;
    return std::move(*probe);
}

}  // namespace

IoResult<std::optional<SaveOutcome>> write_png_export(const doc::Doc& d,
                                                      const DocumentSaveOptions& options,
                                                      const OpenProgress& progress, bool alpha) {
    std::vector<std::string> warnings, save_warnings, own;
    const auto& caps = codecs::format_capabilities(CodecFormat::Png);
    const auto holds = [&](int family) {
        return std::any_of(caps.layouts.begin(), caps.layouts.end(),
                           [&](CodecLayout l) { return codecs::family(l) == family; });
    };
    auto plan = plan_flat_composite(d, warnings, holds(2), holds(3));
    if (!plan) {
        return tl::unexpected(plan.error());
    }
    codecs::EncodeOptions enc = options.encode;
    if (enc.png_interlaced) {
        enc.png_interlaced = 0;
        own.push_back(
            fmt::format("written without interlacing: a {} \u00D7 {} px PNG is written a band of "
                        "rows at a time",
                        d.size.width, d.size.height));
    }
    auto probe = make_probe(d, *plan, options, alpha);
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
    const CompositeBands bands(*plan);
    const std::uint32_t rows = plan->surface != nullptr
                                   ? surface_band_rows(d, *plan)
                                   : CompositeBands::rows_for_width(d.size.width);
    for (std::uint32_t y = 0; y < d.size.height;) {
        if (progress.should_stop()) {
            return tl::unexpected(IoError::cancelled());
        }
        const std::uint32_t y1 =
            std::uint32_t(std::min<std::uint64_t>(d.size.height, std::uint64_t{y} + rows));
        auto band = band_image(bands, y, y1, alpha, storage);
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
        y = y1;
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
