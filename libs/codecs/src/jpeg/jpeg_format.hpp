// JPEG marker constants and the marker walks shared by the JPEG reader and writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "velmora/codecs/image.hpp"

namespace velmora::codecs::jpeg {

inline constexpr std::uint8_t kSos = 0xDA;
inline constexpr std::uint8_t kEoi = 0xD9;
inline constexpr std::uint8_t kApp0 = 0xE0;
inline constexpr std::uint8_t kApp1 = 0xE1;
inline constexpr std::uint8_t kApp2 = 0xE2;
inline constexpr std::uint8_t kApp13 = 0xED;
inline constexpr std::uint8_t kApp14 = 0xEE;
/// Largest payload of one marker segment.
inline constexpr std::size_t kMaxSegmentPayload = 65533;
/// The XMP namespace identifier of a JPEG APP1 segment, NUL included (29 bytes).
inline constexpr std::string_view kXmpSignature{"http://ns.adobe.com/xap/1.0/\0", 29};
/// Photoshop image resources kept from APP13 segments, at most about this many bytes.
inline constexpr std::size_t kMaxImageResources = 16777215;
/// At least one byte of entropy-coded data per this many pixels.
inline constexpr std::uint64_t kPixelsPerScanByte = 2048;

/// Frame markers other than DHT, JPG and DAC.
constexpr bool is_frame_marker(std::uint8_t m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}
/// Markers that stand alone without a length: TEM, RST0-RST7 and SOI.
constexpr bool is_standalone(std::uint8_t m) {
    return m == 0x01 || (m >= 0xD0 && m <= 0xD8);
}
/// The bytes to step over at marker byte m without reading a segment: 1 for a fill byte, 2 for a
/// standalone marker, 0 when a length follows.
constexpr std::size_t bare_marker_step(std::uint8_t m) {
    return m == 0xFF ? 1 : is_standalone(m) ? 2 : 0;
}

struct ScanSurvey {
    bool truncated = false;
    std::uint64_t entropy_bytes = 0;
};

struct Frame {
    std::uint16_t height = 0;
    std::uint16_t width = 0;
    std::uint8_t components = 0;
};

struct IccChunk {
    std::uint8_t sequence = 0;
    std::uint8_t count = 0;
    std::span<const std::uint8_t> data;
};

struct JpegMarkers {
    std::optional<Resolution> jfif_resolution;
    std::optional<std::vector<std::uint8_t>> exif;
    std::optional<std::vector<std::uint8_t>> xmp;
    std::vector<IccChunk> icc_chunks;
    std::vector<std::uint8_t> image_resources;
    bool adobe = false;
    std::uint8_t adobe_transform = 0;
    std::optional<Frame> frame;
};

CodecResult<ScanSurvey> survey_jpeg_scans(std::span<const std::uint8_t> data);
JpegMarkers read_jpeg_markers(std::span<const std::uint8_t> data);
std::optional<std::vector<std::uint8_t>> assemble_icc_profile(std::vector<IccChunk> chunks);

/// Baseline images of at least this many pixels are encoded in strips on the pool.
inline constexpr std::uint64_t kJpegStripMinPixels = 4194304;
/// About this many strips an image.
inline constexpr std::uint32_t kJpegStrips = 64;

/// The strips of a striped encode: rows per strip (whole MCU rows) and the restart interval
/// (the MCUs of one strip).
struct JpegStrips {
    std::uint32_t rows = 0;
    unsigned restart_interval = 0;
};

/// The strips for an image of this size and sampling, or nothing when it is encoded whole.
std::optional<JpegStrips> jpeg_strip_plan(std::uint32_t width, std::uint32_t height,
                                          bool subsample);

/// The first frame header: (marker, sample precision), or none.
std::optional<std::pair<std::uint8_t, std::uint8_t>> jpeg_frame_type(
    std::span<const std::uint8_t> data);

void convert_ycck_to_cmyk(std::span<std::uint8_t> pixels);
void invert_cmyk(std::span<std::uint8_t> pixels);

}  // namespace velmora::codecs::jpeg
