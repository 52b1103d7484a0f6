// The composite of a flat export: what a layered document's flat image is made of (the single
// layer's pixels or the composite of the layer tree), in which colour mode, sample type and
// profile, and the renderer that produces it whole or a band of rows at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmora/codecs/codec.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/io/io_error.hpp"

namespace velmora::raster {
class Surface;
}
namespace velmora::color {
class CmykConversion;
}

namespace velmora::io {

/// The plan of a flat export's image.
struct CompositeSource {
    /// The profile to embed (none when the document has none and none was chosen).
    std::optional<std::vector<std::uint8_t>> icc;
    const doc::Doc* doc = nullptr;
    /// When set, the flat image is this surface's pixels and nothing is composited.
    const raster::Surface* surface = nullptr;
    /// The conversion through which an RGB composite goes back to CMYK (none: the default).
    std::shared_ptr<const color::CmykConversion> cmyk;
    std::uint32_t reserved = 0;
    /// A kept CMYK composite is mixed on the inks, channel by channel.
    bool on_inks = false;
    codecs::CodecSampleType sample = codecs::CodecSampleType::U8;
    /// Grayscale, Rgb, Cmyk or Lab.
    ColorMode mode = ColorMode::Rgb;
};

/// Bitmap and Duotone as Grayscale, Indexed and Multichannel as Rgb, other modes unchanged.
ColorMode storage_mode(ColorMode mode);

/// The sample type of a document depth.
codecs::CodecSampleType sample_type_of(SampleFormat depth);

/// The layout of a flat image of `mode` (Grayscale, Cmyk, Lab, else RGB), with alpha or not.
codecs::CodecLayout flat_layout(ColorMode mode, bool alpha);

/// Decides the source, mode, sample type and profile of a flat export. `keep_cmyk` and
/// `keep_lab` tell whether the target format holds CMYK and Lab layouts. Appends a note for
/// every flattening or conversion.
IoResult<CompositeSource> plan_flat_composite(const doc::Doc& doc, std::vector<std::string>& notes,
                                              bool keep_cmyk, bool keep_lab);

/// Renders the planned image a band of rows at a time, sharing one compositor over the bands.
/// The plan's document must outlive it.
class CompositeBands {
public:
    explicit CompositeBands(const CompositeSource& source);
    ~CompositeBands();
    CompositeBands(const CompositeBands&) = delete;
    CompositeBands& operator=(const CompositeBands&) = delete;

    /// Rows [y0, y1) of the canvas, full width, in the planned layout with alpha and the
    /// planned sample type (no profile, no metadata). `opaque`, when given, tells whether every
    /// alpha of the band is full.
    IoResult<codecs::CodecImage> band(std::uint32_t y0, std::uint32_t y1,
                                      bool* opaque = nullptr) const;

    /// Rows per band of about 8M pixels, a multiple of 256.
    static std::uint32_t rows_for_width(std::uint32_t width);

private:
    struct State;
    std::unique_ptr<State> state_;
};

/// True when every alpha sample of the image is at full value (NaN counts as transparent).
bool image_fully_opaque(const codecs::CodecImage& image);

/// The planned flat image whole: alpha is kept only when some pixel is transparent; it carries
/// the plan's profile and the document's export metadata.
IoResult<codecs::CodecImage> render_flat_composite(const doc::Doc& doc,
                                                   std::vector<std::string>& notes, bool keep_cmyk,
                                                   bool keep_lab);

}  // namespace velmora::io
