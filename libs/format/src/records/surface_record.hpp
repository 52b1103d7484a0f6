// Manifest records of pixel surfaces: `SurfaceM` with its `PixelFormat` and `TileRef`s, and the
// name tables of colour modes, sample formats, blend modes and label colours.
#pragma once

#include "json/manifest_writer.hpp"
#include "json/record_reader.hpp"

#include "velmora/base/types.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::format {

inline constexpr std::string_view kColorModeNames[] = {
    "Bitmap", "Grayscale", "Indexed", "Rgb", "Cmyk", "Lab", "Multichannel", "Duotone"};
inline constexpr std::string_view kSampleFormatNames[] = {"U8", "U16", "F32"};
inline constexpr std::string_view kBlendModeNames[] = {"PassThrough",
                                                       "Normal",
                                                       "Dissolve",
                                                       "Darken",
                                                       "Multiply",
                                                       "ColorBurn",
                                                       "LinearBurn",
                                                       "DarkerColor",
                                                       "Lighten",
                                                       "Screen",
                                                       "ColorDodge",
                                                       "LinearDodge",
                                                       "LighterColor",
                                                       "Overlay",
                                                       "SoftLight",
                                                       "HardLight",
                                                       "VividLight",
                                                       "LinearLight",
                                                       "PinLight",
                                                       "HardMix",
                                                       "Difference",
                                                       "Exclusion",
                                                       "Subtract",
                                                       "Divide",
                                                       "Hue",
                                                       "Saturation",
                                                       "Color",
                                                       "Luminosity",
                                                       "Reflect",
                                                       "Glow",
                                                       "Negation",
                                                       "Xor",
                                                       "PaintNetColorBurn",
                                                       "PaintNetColorDodge"};
inline constexpr std::string_view kLabelColorNames[] = {"None",    "Red",    "Orange",  "Yellow",
                                                        "Green",   "Blue",   "Violet",  "Gray",
                                                        "Seafoam", "Indigo", "Magenta", "Fuchsia"};

struct TileRefM {
    std::int32_t tx = 0;
    std::int32_t ty = 0;
    std::string hash;
};

struct SurfaceM {
    PixelFormat format;
    std::string default_pixel;  // lower-case hex of the stored default pixel
    std::vector<TileRefM> tiles;
};

void write_pixel_format(ManifestWriter& w, const PixelFormat& f);
void write_surface(ManifestWriter& w, const SurfaceM& s);

ReadResult<PixelFormat> read_pixel_format(const Json& v);
ReadResult<TileRefM> read_tile_ref(const Json& v);
ReadResult<SurfaceM> read_surface(const Json& v);

/// A named enumeration value read through a table; the result is the enum of that index.
template <typename E, std::size_t N>
ReadResult<E> read_named(const Json& v, const std::string_view (&names)[N]) {
    auto idx = read_unit_variant(v, names);
    if (!idx)
        return tl::unexpected(idx.error());
    return static_cast<E>(*idx);
}

/// Assigns the value read by `reader` to `dst`, or returns its error.
template <typename T, typename R>
ReadStatus assign(T& dst, R&& result) {
    if (!result)
        return tl::unexpected(std::move(result.error()));
    dst = std::move(*result);
    return {};
}

/// The same for an optional member: null gives absent.
template <typename T, typename Fn>
ReadStatus assign_optional(std::optional<T>& dst, const Json& v, Fn&& reader) {
    if (v.is_null()) {
        dst.reset();
        return {};
    }
    auto r = reader(v);
    if (!r)
        return tl::unexpected(std::move(r.error()));
    dst = std::move(*r);
    return {};
}

/// First non-finite float's path with leading full stops removed, or none.
std::optional<std::string> non_finite_path(const std::string& path, bool finite);
inline std::optional<std::string> check_f32(const std::string& path, float v) {
    return non_finite_path(path, std::isfinite(v));
}
inline std::optional<std::string> check_f64(const std::string& path, double v) {
    return non_finite_path(path, std::isfinite(v));
}

}  // namespace velmora::format
