// A PNG written a band of rows at a time, so an image too large to hold whole never is: the
// header and metadata chunks come from a one-row probe, each band is filtered against the row
// before it and deflated in parallel pieces, and the pieces form one zlib stream.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "velmora/codecs/codec.hpp"

namespace velmora::codecs {

class PngBandWriter {
public:
    /// Writes the header chunks for a `probe.width` × `height` image stored as `layout` and
    /// `type` (Gray, GrayA, Rgb or Rgba; U8 or U16), with the probe's metadata and ICC profile.
    /// Interlacing is not available band by band and is ignored.
    static CodecResult<PngBandWriter> begin(const CodecImage& probe, std::uint32_t height,
                                            CodecSampleType type, CodecLayout layout,
                                            const EncodeOptions& options);
    PngBandWriter(PngBandWriter&&) noexcept;
    PngBandWriter& operator=(PngBandWriter&&) noexcept;
    ~PngBandWriter();

    /// Appends whole rows in the storage layout and type (samples little-endian).
    CodecResult<void> write_rows(std::span<const std::uint8_t> rows);
    /// Checks that every row arrived and returns the file.
    CodecResult<std::vector<std::uint8_t>> finish();

    std::uint32_t rows_written() const;

private:
    struct State;
    explicit PngBandWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace velmora::codecs
