// Helpers shared by the codec tests: synthetic images, temporary files, peer tools and a small
// PNG chunk builder for hand-made and hostile files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/codecs/codec.hpp"

namespace velmora::codecs::test {

using Bytes = std::vector<std::uint8_t>;

/// A deterministic, photo-like image (smooth gradients plus noise) of any layout and type.
CodecImage make_image(std::uint32_t w, std::uint32_t h, CodecLayout layout, CodecSampleType type,
                      std::uint32_t seed = 1);

/// Writes bytes to a fresh file under the test's temporary folder and returns its path.
std::string write_temp(const Bytes& bytes, std::string_view name);

/// Runs a shell command; returns its exit status and fills `output` with stdout and stderr.
int run(const std::string& command, std::string* output = nullptr);

/// True when the program is on PATH.
bool have_tool(std::string_view program);

/// Appends a PNG chunk (length, type, body, CRC).
void png_chunk(Bytes& out, std::string_view type, const Bytes& body);
/// Big-endian IHDR body.
Bytes ihdr(std::uint32_t w, std::uint32_t h, int depth, int colour_type, int interlace = 0);
/// zlib-compressed bytes.
Bytes zlib(const Bytes& raw);
/// A complete PNG from its chunks: signature, IHDR, `middle`, IDAT of `raw_rows`, IEND.
Bytes make_png(const Bytes& ihdr_body, const Bytes& raw_rows, const Bytes& middle = {});

Bytes bytes_of(std::string_view s);

}  // namespace velmora::codecs::test
