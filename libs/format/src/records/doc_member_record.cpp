// Export settings, colour table and duotone inks of the document record: writing, reading and
// the non-finite walk of the inks.
#include "records/doc_member_record.hpp"

namespace velmora::format {

namespace {

constexpr Need R = Need::Required;
constexpr Need D = Need::Default;

constexpr std::string_view kEncodingKeys[] = {"jpegQuality", "webpLossless", "webpQuality",
                                              "pngStereo"};
constexpr Need kEncodingNeeds[] = {D, D, D, D};
constexpr RecordSpec kEncodingSpec{"struct FileEncoding", kEncodingKeys, kEncodingNeeds};

constexpr std::string_view kTableKeys[] = {"colors", "transparent"};
constexpr Need kRequiredThenDefault[] = {R, D};
constexpr RecordSpec kTableSpec{"struct ColorTable", kTableKeys, kRequiredThenDefault};

constexpr std::string_view kDuotoneKeys[] = {"inks", "psd_raw"};
constexpr RecordSpec kDuotoneSpec{"struct Duotone", kDuotoneKeys, kRequiredThenDefault};

constexpr std::string_view kInkKeys[] = {"name", "color", "curve"};
constexpr Need kThreeRequired[] = {R, R, R};
constexpr RecordSpec kInkSpec{"struct DuotoneInk", kInkKeys, kThreeRequired};

constexpr std::string_view kPointKeys[] = {"input", "output"};
constexpr Need kTwoRequired[] = {R, R};
constexpr RecordSpec kPointSpec{"struct CurvePoint", kPointKeys, kTwoRequired};

// A fixed array of exactly three values, each read by `read_one`.
template <typename T, typename Fn>
ReadResult<std::array<T, 3>> read_triple(const Json& v, Fn&& read_one) {
    if (!v.is_array())
        return tl::unexpected(invalid_type(v, "an array of length 3"));
    if (v.size() != 3) {
        return tl::unexpected("invalid length " + std::to_string(v.size()) +
                              (v.size() < 3 ? ", expected an array of length 3"
                                            : ", expected fewer elements in array"));
    }
    std::array<T, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        if (auto s = assign(out[i], read_one(v[i])); !s)
            return tl::unexpected(s.error());
    }
    return out;
}

ReadResult<std::array<std::uint8_t, 3>> read_rgb_bytes(const Json& v) {
    return read_triple<std::uint8_t>(v, read_u8);
}

ReadResult<std::vector<std::uint8_t>> read_bytes(const Json& v) {
    return read_list<std::uint8_t>(v, read_u8);
}

ReadResult<std::pair<float, float>> read_curve_point(const Json& v) {
    std::pair<float, float> p{0.0f, 0.0f};
    auto s = read_record(v, kPointSpec, [&](std::size_t pos, const Json& m) {
        return assign(pos == 0 ? p.first : p.second, read_f32(m));
    });
    if (!s)
        return tl::unexpected(s.error());
    return p;
}

ReadResult<doc::DuotoneInk> read_ink(const Json& v) {
    doc::DuotoneInk ink;
    auto s = read_record(v, kInkSpec, [&](std::size_t pos, const Json& m) -> ReadStatus {
        switch (pos) {
            case 0:
                return assign(ink.name, read_string(m));
            case 1:
                return assign(ink.color, read_triple<float>(m, read_f32));
            default:
                return assign(ink.curve, read_curve_points(m));
        }
    });
    if (!s)
        return tl::unexpected(s.error());
    return ink;
}

void write_optional_u8(ManifestWriter& w, std::string_view key,
                       const std::optional<std::uint8_t>& v) {
    if (v)
        w.key(key).u64(*v);
}

std::string member_path(const std::string& base, std::string_view key) {
    return base + "." + std::string(key);
}
std::string element_path(const std::string& base, std::size_t i) {
    return base + "[" + std::to_string(i) + "]";
}

}  // namespace

// ---- File encoding ---------------------------------------------------------------------------

void write_file_encoding(ManifestWriter& w, const doc::FileEncoding& e) {
    w.open_object();
    write_optional_u8(w, "jpegQuality", e.jpeg_quality);
    if (e.webp_lossless)
        w.key("webpLossless").boolean(*e.webp_lossless);
    write_optional_u8(w, "webpQuality", e.webp_quality);
    write_optional_u8(w, "pngStereo", e.png_stereo);
    w.close_object();
}

ReadResult<doc::FileEncoding> read_file_encoding(const Json& v) {
    doc::FileEncoding e;
    auto s = read_record(v, kEncodingSpec, [&](std::size_t pos, const Json& m) -> ReadStatus {
        switch (pos) {
            case 0:
                return assign_optional(e.jpeg_quality, m, read_u8);
            case 1:
                return assign_optional(e.webp_lossless, m, read_bool);
            case 2:
                return assign_optional(e.webp_quality, m, read_u8);
            default:
                return assign_optional(e.png_stereo, m, read_u8);
        }
    });
    if (!s)
        return tl::unexpected(s.error());
    return e;
}

// ---- Colour table ----------------------------------------------------------------------------

void write_color_table(ManifestWriter& w, const std::optional<doc::ColorTable>& t) {
    if (!t) {
        w.null();
        return;
    }
    w.open_object();
    w.key("colors").open_array();
    for (const auto& rgb : t->colors) {
        w.element().open_array();
        for (std::uint8_t b : rgb)
            w.element().u64(b);
        w.close_array();
    }
    w.close_array();
    w.key("transparent");
    if (t->transparent) {
        w.u64(*t->transparent);
    } else {
        w.null();
    }
    w.close_object();
}

ReadResult<std::optional<doc::ColorTable>> read_color_table(const Json& v) {
    if (v.is_null())
        return std::optional<doc::ColorTable>{};
    doc::ColorTable t;
    auto s = read_record(v, kTableSpec, [&](std::size_t pos, const Json& m) -> ReadStatus {
        if (pos == 0)
            return assign(t.colors, read_list<std::array<std::uint8_t, 3>>(m, read_rgb_bytes));
        return assign_optional(t.transparent, m, read_u8);
    });
    if (!s)
        return tl::unexpected(s.error());
    return std::optional<doc::ColorTable>(std::move(t));
}

// ---- Duotone ---------------------------------------------------------------------------------

void write_curve_points(ManifestWriter& w, const CurvePoints& points) {
    w.open_array();
    for (const auto& [input, output] : points) {
        w.element().open_object();
        w.key("input").f32(input);
        w.key("output").f32(output);
        w.close_object();
    }
    w.close_array();
}

ReadResult<CurvePoints> read_curve_points(const Json& v) {
    return read_list<std::pair<float, float>>(v, read_curve_point);
}

void write_duotone(ManifestWriter& w, const std::optional<doc::Duotone>& d) {
    if (!d) {
        w.null();
        return;
    }
    w.open_object();
    w.key("inks").open_array();
    for (const auto& ink : d->inks) {
        w.element().open_object();
        w.key("name").string(ink.name);
        w.key("color").open_array();
        for (float c : ink.color)
            w.element().f32(c);
        w.close_array();
        w.key("curve");
        write_curve_points(w, ink.curve);
        w.close_object();
    }
    w.close_array();
    w.key("psd_raw");
    if (d->psd_raw) {
        w.open_array();
        for (std::uint8_t b : d->psd_raw->bytes())
            w.element().u64(b);
        w.close_array();
    } else {
        w.null();
    }
    w.close_object();
}

ReadResult<std::optional<doc::Duotone>> read_duotone(const Json& v) {
    if (v.is_null())
        return std::optional<doc::Duotone>{};
    doc::Duotone d;
    auto s = read_record(v, kDuotoneSpec, [&](std::size_t pos, const Json& m) -> ReadStatus {
        if (pos == 0)
            return assign(d.inks, read_list<doc::DuotoneInk>(m, read_ink));
        if (m.is_null()) {
            d.psd_raw.reset();
            return {};
        }
        auto bytes = read_bytes(m);
        if (!bytes)
            return tl::unexpected(bytes.error());
        d.psd_raw = doc::SharedBytes(std::move(*bytes));
        return {};
    });
    if (!s)
        return tl::unexpected(s.error());
    return std::optional<doc::Duotone>(std::move(d));
}

std::optional<std::string> curve_points_non_finite(const std::string& path,
                                                   const CurvePoints& points) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        const std::string p = element_path(path, i);
        if (auto hit = check_f32(member_path(p, "input"), points[i].first))
            return hit;
        if (auto hit = check_f32(member_path(p, "output"), points[i].second))
            return hit;
    }
    return std::nullopt;
}

std::optional<std::string> duotone_non_finite(const std::string& path, const doc::Duotone& d) {
    const std::string inks = member_path(path, "inks");
    for (std::size_t i = 0; i < d.inks.size(); ++i) {
        const std::string ip = element_path(inks, i);
        const std::string cp = member_path(ip, "color");
        for (std::size_t c = 0; c < 3; ++c) {
            if (auto hit = check_f32(element_path(cp, c), d.inks[i].color[c]))
                return hit;
        }
        if (auto hit = curve_points_non_finite(member_path(ip, "curve"), d.inks[i].curve))
            return hit;
    }
    return std::nullopt;
}

}  // namespace velmora::format
