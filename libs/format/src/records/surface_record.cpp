// Surface, pixel format and tile reference records.
#include "records/surface_record.hpp"

#include <cmath>

namespace velmora::format {

namespace {

constexpr std::string_view kPixelFormatKeys[] = {"mode", "sample", "alpha"};
constexpr Need kPixelFormatNeeds[] = {Need::Required, Need::Required, Need::Required};
constexpr RecordSpec kPixelFormatSpec{"struct PixelFormat", kPixelFormatKeys, kPixelFormatNeeds};

constexpr std::string_view kTileRefKeys[] = {"tx", "ty", "hash"};
constexpr RecordSpec kTileRefSpec{"struct TileRef", kTileRefKeys, kPixelFormatNeeds};

constexpr std::string_view kSurfaceKeys[] = {"format", "default", "tiles"};
constexpr RecordSpec kSurfaceSpec{"struct SurfaceM", kSurfaceKeys, kPixelFormatNeeds};

}  // namespace

std::optional<std::string> non_finite_path(const std::string& path, bool finite) {
    if (finite)
        return std::nullopt;
    const auto first = path.find_first_not_of('.');
    return first == std::string::npos ? std::string() : path.substr(first);
}

void write_pixel_format(ManifestWriter& w, const PixelFormat& f) {
    w.open_object();
    w.key("mode").string(kColorModeNames[static_cast<std::size_t>(f.mode)]);
    w.key("sample").string(kSampleFormatNames[static_cast<std::size_t>(f.sample)]);
    w.key("alpha").boolean(f.alpha);
    w.close_object();
}

void write_surface(ManifestWriter& w, const SurfaceM& s) {
    w.open_object();
    w.key("format");
    write_pixel_format(w, s.format);
    w.key("default").string(s.default_pixel);
    w.key("tiles").open_array();
    for (const auto& t : s.tiles) {
        w.element().open_object();
        w.key("tx").i64(t.tx);
        w.key("ty").i64(t.ty);
        w.key("hash").string(t.hash);
        w.close_object();
    }
    w.close_array();
    w.close_object();
}

ReadResult<PixelFormat> read_pixel_format(const Json& v) {
    PixelFormat f;
    auto s = read_record(v, kPixelFormatSpec, [&](std::size_t pos, const Json& m) -> ReadStatus {
        switch (pos) {
            case 0:
                return assign(f.mode, read_named<ColorMode>(m, kColorModeNames));
            case 1:
                return assign(f.sample, read_named<SampleFormat>(m, kSampleFormatNames));
            default:
                return assign(f.alpha, read_bool(m));
        }
    });
    if (!s)
        return tl::unexpected(s.error());
    return f;
}

ReadResult<TileRefM> read_tile_ref(const Json& v) {
    TileRefM t;
    auto s = read_record(v, kTileRefSpec, [&](std::size_t pos, const Json& m) -> ReadStatus {
        switch (pos) {
            case 0:
                return assign(t.tx, read_i32(m));
            case 1:
                return assign(t.ty, read_i32(m));
            default:
                return assign(t.hash, read_string(m));
        }
    });
    if (!s)
        return tl::unexpected(s.error());
    return t;
}

ReadResult<SurfaceM> read_surface(const Json& v) {
    SurfaceM out;
    auto s = read_record(v, kSurfaceSpec, [&](std::size_t pos, const Json& m) -> ReadStatus {
        switch (pos) {
            case 0:
                return assign(out.format, read_pixel_format(m));
            case 1:
                return assign(out.default_pixel, read_string(m));
            default:
                return assign(out.tiles, read_list<TileRefM>(m, read_tile_ref));
        }
    });
    if (!s)
        return tl::unexpected(s.error());
    return out;
}

}  // namespace velmora::format
