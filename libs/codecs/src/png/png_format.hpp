// PNG constants and the pieces shared by the PNG reader and writer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "velmora/codecs/codec.hpp"
#include "velmora/codecs/image.hpp"

namespace velmora::codecs::png {

inline constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

/// The big-endian 32-bit number at `p` (chunk lengths, CRCs, header fields).
inline std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
/// Deflate cannot honestly expand data much beyond a thousand to one.
inline constexpr std::uint64_t kPlausibleExpansion = 1100;
inline constexpr std::uint64_t kPlausibleSlack = 1048576;
/// Largest pixel PNG produces: 16-bit RGBA.
inline constexpr std::uint64_t kMaxBytesPerPixel = 8;
/// Samples from which the writer compresses on several threads.
inline constexpr std::size_t kParallelThreshold = 4194304;
/// Filtered bytes per parallel piece.
inline constexpr std::size_t kPieceBytes = 524288;
inline constexpr std::size_t kMaxIdatChunk = 1073741824;
inline constexpr std::string_view kXmpKeyword = "XML:com.adobe.xmp";

/// One independently compressed stretch of filtered rows.
struct DeflatePiece {
    std::vector<std::uint8_t> compressed;
    std::uint64_t filtered_length = 0;
    std::uint32_t adler = 1;
};

/// Filters and compresses `rows` (whole rows of `row_bytes`) into raw-deflate pieces that form
/// one stream end to end; the pieces run on the shared pool and their bytes do not depend on
/// the thread count. Nothing when a piece fails.
std::optional<std::vector<DeflatePiece>> deflate_png_parallel(
    std::span<const std::uint8_t> rows, std::span<const std::uint8_t> prior_row,
    std::size_t row_bytes, std::size_t bytes_per_pixel, std::size_t rows_per_piece, int level,
    bool finish, int threads);

/// Pixels of a plain image read on the one-pass road, and the offset after its IEND chunk.
struct FastPixels {
    std::vector<std::uint8_t> pixels;
    std::size_t end = 0;
};

/// Decodes the image data of a non-interlaced 8- or 16-bit PNG without palette or transparency
/// chunk whose IDAT run starts at offset `idat` (its length field) and is followed by IEND:
/// every IDAT CRC checked, the stream inflated in one call to exactly the filtered size, the
/// rows unfiltered in place; 16-bit samples come out little-endian. Nothing when anything
/// differs from that, so that libpng reads the file and reports what it finds.
std::optional<FastPixels> decode_png_idat_fast(std::span<const std::uint8_t> file, std::size_t idat,
                                               std::uint32_t width, std::uint32_t height,
                                               int channels, int depth);

/// Undoes one PNG row filter (0 to 4) in place, `prev` being the reconstructed row above (zeros
/// for the first row); false for an unknown filter type.
bool unfilter_png_row(int filter, std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                      std::size_t bpp);

/// Unfilters `height` rows held as filter byte + `row_bytes` each, leaving them packed at the
/// start of `buf` (byte-swapped in pairs when `swap16`); false at an unknown filter type.
bool unfilter_png_rows(std::uint8_t* buf, std::size_t height, std::size_t row_bytes,
                       std::size_t bpp, bool swap16);

/// The PNG decoder with the one-pass road allowed or not; both give the same image or error.
CodecResult<CodecImage> decode_png_with(std::span<const std::uint8_t> file,
                                        const DecodeLimits& limits, bool fast_road);

/// Reads tEXt, zTXt and iTXt chunks of the first `consumed` bytes into the metadata, within a
/// text budget of `max_alloc` bytes.
tl::expected<void, CodecError> read_png_text_chunks(std::span<const std::uint8_t> file,
                                                    std::uint64_t max_alloc,
                                                    ImageMetadata& metadata);

/// Appends one chunk: length, type, body and CRC.
void write_chunk(std::vector<std::uint8_t>& out, const char* type,
                 std::span<const std::uint8_t> body);

/// Appends the signature, IHDR (not interlaced; `height` rows of the probe's width), the
/// metadata chunks of the probe image and the sTER chunk the options ask for.
void write_header_chunks(std::vector<std::uint8_t>& out, const CodecImage& probe,
                         CodecSampleType type, CodecLayout layout, std::uint32_t height,
                         const EncodeOptions& opt);

/// The ICC profile of the first well-formed iCCP chunk before the image data, inflated within
/// `max_alloc` bytes; none when absent or damaged.
std::optional<std::vector<std::uint8_t>> read_png_icc_profile(std::span<const std::uint8_t> file,
                                                              std::uint64_t max_alloc);

}  // namespace velmora::codecs::png
