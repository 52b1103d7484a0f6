// Three-dimensional colour look-up tables as they come from LUT files (.cube, .look, .3dl), from
// the built-in creative presets and as identity tables: one record, the readers and validation,
// the .cube writer, and the loader that picks a reader by file name and content.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora/cms/lut_format.hpp"

namespace velmora::cms {

/// A cubic grid of RGB outputs. The triple of node (r, g, b) starts at 3 * (r + size * g +
/// size^2 * b): red fastest. Every table a reader or preset returns has 2 <= size <= 129,
/// exactly 3 * size^3 finite values and, unless it came from a 3D .cube file, domain 0..1.
struct CubeLut {
    std::string title;
    std::vector<float> data;
    std::uint64_t size = 0;
    std::array<float, 3> domain_min{0.0f, 0.0f, 0.0f};
    std::array<float, 3> domain_max{1.0f, 1.0f, 1.0f};

    friend bool operator==(const CubeLut&, const CubeLut&) = default;
};

/// Errors of the LUT readers are message texts.
template <class T>
using LutResult = tl::expected<T, std::string>;

inline constexpr std::uint64_t kMinLutSize = 2;
inline constexpr std::uint64_t kMaxLutSize = 129;
/// Grid points of the tables made from 1D files and of the presets.
inline constexpr std::uint64_t kResampledLutSize = 33;

/// Reads .cube text; 1D tables are resampled into a 33-point 3D table.
LutResult<CubeLut> read_cube_lut(std::string_view text);
/// The validation every reader ends in: size range, data length, finite values.
LutResult<CubeLut> finish_cube_lut(CubeLut lut);
/// Node (r, g, b) holds (r, g, b) / (max(n, 2) - 1), each at most 1; title "Identity". The
/// caller chooses n (it is not validated).
CubeLut identity_cube_lut(std::uint64_t n);
/// One of the eight creative presets by key (warm, cool, tealOrange, bleachBypass, fadedFilm,
/// dayForNight, monoContrast, crossProcess); none for another key.
std::optional<CubeLut> builtin_lut_preset(std::string_view key);
/// The preset keys in the order the colour-lookup adjustment lists them.
std::span<const std::string_view> builtin_lut_preset_keys();
/// .cube text, LF line ends, data values with six decimals. Does not validate.
std::string write_cube_lut(const CubeLut& lut);

/// A preset's colour function at one grid node, before clamping; none for an unknown key.
std::optional<std::array<float, 3>> lut_preset_look(std::string_view key, float r, float g,
                                                    float b);

/// Bytes to text: UTF-16 with a byte-order mark (either order), else UTF-8; invalid sequences
/// become U+FFFD. Never fails.
std::string decode_lut_text(std::span<const std::uint8_t> bytes);
/// By extension (.3dl, .look; ASCII letters case-insensitive), else by content ("<" first).
LutFormat lut_format_from_extension(std::string_view file_name,
                                    std::span<const std::uint8_t> bytes);
LutResult<CubeLut> load_lut(LutFormat format, std::span<const std::uint8_t> bytes);
LutResult<CubeLut> load_lut_file(std::string_view file_name, std::span<const std::uint8_t> bytes);
LutResult<CubeLut> read_look_lut(std::string_view text);
LutResult<CubeLut> read_3dl_lut(std::string_view text);

}  // namespace velmora::cms
