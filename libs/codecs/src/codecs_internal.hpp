// Private entry points of the per-format readers and writers that the dispatchers call.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "velmora/codecs/codec.hpp"

namespace velmora::codecs::detail {

using Data = std::span<const std::uint8_t>;

/// The largest width and height a format can be written at; 0 for no limit of its own.
std::uint32_t encode_max_side(CodecFormat format);

/// `source` in the given storage: `source` itself when it already is, else its conversion, kept
/// in `holder`.
inline const CodecImage& in_storage(const CodecImage& source, CodecLayout layout,
                                    CodecSampleType type, std::optional<CodecImage>& holder) {
    if (source.layout == layout && source.sample_type == type)
        return source;
    holder = source.convert(layout, type);
    return *holder;
}

CodecResult<CodecImage> decode_png(Data data, const DecodeLimits& limits);
CodecResult<CodecImage> decode_jpeg(Data data, const DecodeLimits& limits);

CodecResult<std::vector<std::uint8_t>> write_png(const CodecImage& image, CodecSampleType type,
                                                 CodecLayout layout, const EncodeOptions& opt);
CodecResult<std::vector<std::uint8_t>> write_jpeg(const CodecImage& image, CodecSampleType type,
                                                  CodecLayout layout, const EncodeOptions& opt);
CodecResult<std::vector<std::uint8_t>> write_tga(const CodecImage& image, CodecSampleType type,
                                                 CodecLayout layout);

}  // namespace velmora::codecs::detail
