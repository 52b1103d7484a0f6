// The one in-memory form of a flat raster image in the codec layer: interleaved little-endian
// samples of one layout and sample type, with what the file said about the image (metadata, ICC
// profile) and the notes of the decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "velmora/codecs/error.hpp"

namespace velmora::codecs {

/// Sample encoding; the numbers are fixed.
enum class CodecSampleType : std::uint8_t { U8 = 0, U16 = 1, F16 = 2, F32 = 3 };

/// Channel layout; odd values carry alpha last, value >> 1 is the family (gray, RGB, CMYK, Lab).
enum class CodecLayout : std::uint8_t {
    Gray = 0,
    GrayA = 1,
    Rgb = 2,
    Rgba = 3,
    Cmyk = 4,
    CmykA = 5,
    Lab = 6,
    LabA = 7,
};

constexpr int channels(CodecLayout l) {
    constexpr int kChannels[8] = {1, 2, 3, 4, 4, 5, 3, 4};
    return kChannels[static_cast<int>(l)];
}
constexpr bool has_alpha(CodecLayout l) {
    return (static_cast<int>(l) & 1) != 0;
}
constexpr int color_channels(CodecLayout l) {
    return channels(l) - (has_alpha(l) ? 1 : 0);
}
constexpr int family(CodecLayout l) {
    return static_cast<int>(l) >> 1;
}
constexpr CodecLayout with_alpha(CodecLayout l) {
    return static_cast<CodecLayout>(static_cast<int>(l) | 1);
}
constexpr CodecLayout without_alpha(CodecLayout l) {
    return static_cast<CodecLayout>(static_cast<int>(l) & ~1);
}
constexpr int sample_bytes(CodecSampleType t) {
    constexpr int kBytes[4] = {1, 2, 2, 4};
    return kBytes[static_cast<int>(t)];
}
std::string_view layout_name(CodecLayout l);
std::string_view sample_type_name(CodecSampleType t);
/// "8-bit", "16-bit", "16-bit float", "32-bit float".
std::string_view sample_type_depth_name(CodecSampleType t);

/// An additional one-sample-per-pixel plane (spot or alpha) beyond the layout's channels.
struct ExtraSample {
    std::vector<std::uint8_t> data;
    /// TIFF ExtraSamples code: 0 unspecified, 1 associated alpha, 2 unassociated alpha.
    std::uint16_t kind = 0;
    friend bool operator==(const ExtraSample&, const ExtraSample&) = default;
};

/// Resolution in dots per inch.
struct Resolution {
    float x_dpi = 0.0f;
    float y_dpi = 0.0f;
    friend bool operator==(const Resolution&, const Resolution&) = default;
};

/// What a file said about the image. Absent and present-but-empty blocks differ.
struct ImageMetadata {
    std::vector<std::pair<std::string, std::string>> text;
    std::vector<ExtraSample> extra_samples;
    std::optional<std::vector<std::uint8_t>> exif;
    std::optional<std::vector<std::uint8_t>> xmp;
    std::optional<std::vector<std::uint8_t>> photoshop_resources;
    std::optional<std::vector<std::uint8_t>> photoshop_layers;
    std::optional<Resolution> resolution;
    friend bool operator==(const ImageMetadata&, const ImageMetadata&) = default;
};

/// What a decoder converted or dropped; tags are fixed.
enum class ImportNoteKind : std::uint8_t {
    Frames = 0,
    Pages = 1,
    ExrParts = 2,
    DisplayWindow = 3,
    Truncated = 4,
    DeepComposited = 5,
    ImageElements = 6,
    DpxTransfer = 7,
    ExtraChannelsNoMemory = 8,
    ExtraChannelsPastLimit = 9,
};

struct ImportNote {
    ImportNoteKind kind = ImportNoteKind::Frames;
    CodecFormat format = CodecFormat::None;
    /// Counts and sizes; `count` is optional for Frames, Pages and ExrParts.
    std::optional<std::uint32_t> count;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t transfer = 0;
    std::uint8_t colorimetric = 0;

    static ImportNote frames(std::optional<std::uint32_t> n) {
        return {ImportNoteKind::Frames, CodecFormat::None, n};
    }
    static ImportNote truncated(CodecFormat f) { return {ImportNoteKind::Truncated, f, {}}; }
    /// The note's display text.
    std::string to_string() const;
    friend bool operator==(const ImportNote&, const ImportNote&) = default;
};

/// A flat image. Invariant: data.size() == width × height × channels × sample bytes.
struct CodecImage {
    std::vector<std::uint8_t> data;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    CodecSampleType sample_type = CodecSampleType::U8;
    CodecLayout layout = CodecLayout::Rgb;
    ImageMetadata metadata;
    std::vector<ImportNote> notes;
    std::optional<std::vector<std::uint8_t>> icc_profile;

    /// Checks the size (overflow, then length) and builds the image with empty metadata.
    static CodecResult<CodecImage> make(std::uint32_t width, std::uint32_t height,
                                        CodecLayout layout, CodecSampleType type,
                                        std::vector<std::uint8_t> data);
    static CodecResult<CodecImage> make_u16(std::uint32_t width, std::uint32_t height,
                                            CodecLayout layout,
                                            std::span<const std::uint16_t> samples);
    static CodecResult<CodecImage> make_f16(std::uint32_t width, std::uint32_t height,
                                            CodecLayout layout,
                                            std::span<const std::uint16_t> half_bits);
    static CodecResult<CodecImage> make_f32(std::uint32_t width, std::uint32_t height,
                                            CodecLayout layout, std::span<const float> samples);
    /// Encodes f32 samples into `type` (see `encode_f32_samples`) and builds the image.
    static CodecResult<CodecImage> from_f32_samples(std::uint32_t width, std::uint32_t height,
                                                    CodecLayout layout, CodecSampleType type,
                                                    std::span<const float> samples);

    CodecImage with_icc_profile(std::optional<std::vector<std::uint8_t>> icc) &&;

    std::size_t bytes_per_pixel() const {
        return static_cast<std::size_t>(channels(layout)) * sample_bytes(sample_type);
    }
    /// Every sample as f32: U8/255, U16/65535, F16 widened, F32 copied.
    std::vector<float> to_f32_samples() const;
    /// A copy of the samples of an F32 image; none for other sample types.
    std::optional<std::vector<float>> take_f32_samples() const;
    /// One sample as f32; `index` must lie below width × height × channels.
    float sample_f32(std::size_t index) const;

    /// The image in another layout and sample type (integer routes stay exact; colour family
    /// changes go through sRGB). Never fails.
    CodecImage convert(CodecLayout target_layout, CodecSampleType target_type) const;
};

/// An empty sample buffer with room for `count` samples of a Netpbm image with `maxval`.
struct SampleSink {
    std::vector<std::uint8_t> bytes;
    std::uint32_t maxval = 0;
    CodecSampleType type = CodecSampleType::U8;
};
/// U8 for maxval 1..255, U16 for 256..65535; other maxvals, overflowing or unreservable sizes
/// fail ("invalid maxval {}", "{} samples do not fit in memory", "cannot allocate {} bytes for
/// the image").
CodecResult<SampleSink> alloc_image_samples(std::uint32_t maxval, std::uint64_t count);

/// The TIFF ASCII tags of the text entries whose key is one of Description, Make, Model,
/// Software, DateTime, Artist or Copyright (ASCII case ignored) and whose value is plain ASCII
/// without NUL, in list order.
std::vector<std::pair<std::uint16_t, std::string_view>> tiff_text_tags_from_metadata(
    const ImageMetadata& metadata);

/// f32 samples to bytes: U8/U16 clamp to 0..1 (NaN 0) and round half away from zero; F16 rounds
/// to nearest even without clamping; F32 copies the bits.
std::vector<std::uint8_t> encode_f32_samples(std::span<const float> samples, CodecSampleType t);

/// IEEE binary32 to binary16 bits (round to nearest even) and back.
std::uint16_t f32_to_f16(float v);
float f16_to_f32(std::uint16_t h);

}  // namespace velmora::codecs
