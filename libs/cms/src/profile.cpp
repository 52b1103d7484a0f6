// The ICC profile parser, the profile enumerations and their names, the rendering intent
// parser and the RGB view of a gray profile.
#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "icc_elements.hpp"
#include "text_decode.hpp"
#include "velmora/cms/profile.hpp"

namespace velmora::cms {

using detail::be16;
using detail::be32;
using detail::Bytes;
using detail::s15f16;
using detail::sig;
using detail::TagEntry;

namespace {

using Err = tl::unexpected<IccError>;

struct ClassRow {
    ProfileClass cls;
    std::uint32_t signature;
    const char* name;
};
constexpr ClassRow kClasses[] = {
    {ProfileClass::Input, sig("scnr"), "Input"},
    {ProfileClass::Display, sig("mntr"), "Display"},
    {ProfileClass::Output, sig("prtr"), "Output"},
    {ProfileClass::DeviceLink, sig("link"), "DeviceLink"},
    {ProfileClass::ColorSpace, sig("spac"), "ColorSpace"},
    {ProfileClass::Abstract, sig("abst"), "Abstract"},
    {ProfileClass::NamedColor, sig("nmcl"), "NamedColor"},
};

struct SpaceRow {
    ColorSpaceKind kind;
    std::uint32_t signature;
    const char* name;
    std::uint32_t channels;
};
constexpr SpaceRow kSpaces[] = {
    {ColorSpaceKind::Xyz, sig("XYZ "), "Xyz", 3},
    {ColorSpaceKind::Lab, sig("Lab "), "Lab", 3},
    {ColorSpaceKind::Luv, sig("Luv "), "Luv", 3},
    {ColorSpaceKind::YCbCr, sig("YCbr"), "YCbCr", 3},
    {ColorSpaceKind::Yxy, sig("Yxy "), "Yxy", 3},
    {ColorSpaceKind::Rgb, sig("RGB "), "Rgb", 3},
    {ColorSpaceKind::Gray, sig("GRAY"), "Gray", 1},
    {ColorSpaceKind::Hsv, sig("HSV "), "Hsv", 3},
    {ColorSpaceKind::Hls, sig("HLS "), "Hls", 3},
    {ColorSpaceKind::Cmyk, sig("CMYK"), "Cmyk", 4},
    {ColorSpaceKind::Cmy, sig("CMY "), "Cmy", 3},
};

ProfileClass class_from_signature(std::uint32_t s) {
    for (const ClassRow& r : kClasses) {
        if (r.signature == s)
            return r.cls;
    }
    return ProfileClass::Unknown;
}

using XyzResult = tl::expected<std::optional<Xyz>, IccError>;

XyzResult read_xyz_tag(const std::vector<TagEntry>& tags, Bytes data, std::uint64_t len,
                       std::uint32_t s) {
    auto t = detail::find_tag(tags, data, len, s);
    if (!t)
        return Err(t.error());
    if (!*t)
        return std::optional<Xyz>();
    const Bytes b = **t;
    if (b.size() < 20 || be32(b.data()) != sig("XYZ ")) {
        return Err(IccError::invalid(fmt::format("tag {} is not XYZType", detail::sig_text(s))));
    }
    return std::optional<Xyz>(
        Xyz{s15f16(b.data() + 8), s15f16(b.data() + 12), s15f16(b.data() + 16)});
}

tl::expected<std::optional<ToneCurve>, IccError> read_curve_tag(const std::vector<TagEntry>& tags,
                                                                Bytes data, std::uint64_t len,
                                                                std::uint32_t s) {
    auto t = detail::find_tag(tags, data, len, s);
    if (!t)
        return Err(t.error());
    if (!*t)
        return std::optional<ToneCurve>();
    auto el = detail::parse_curve_element(**t);
    if (!el)
        return Err(el.error());
    return std::optional<ToneCurve>(std::move(el->curve));
}

tl::expected<std::string, IccError> read_text_tag(const std::vector<TagEntry>& tags, Bytes data,
                                                  std::uint64_t len, std::uint32_t s) {
    auto t = detail::find_tag(tags, data, len, s);
    if (!t)
        return Err(t.error());
    if (!*t)
        return std::string();
    return detail::decode_text_element(**t);
}

struct Reader {
    Bytes data;
    std::uint64_t len;
    std::vector<TagEntry> tags;
};

tl::expected<void, IccError> read_matrix_tags(const Reader& r, IccProfile& p) {
    auto wtpt = read_xyz_tag(r.tags, r.data, r.len, sig("wtpt"));
    if (!wtpt)
        return Err(wtpt.error());
    if (*wtpt)
        p.white_point = **wtpt;
    if (auto bkpt = read_xyz_tag(r.tags, r.data, r.len, sig("bkpt")); bkpt && *bkpt) {
        p.black_point = **bkpt;
    }
    auto chad = detail::find_tag(r.tags, r.data, r.len, sig("chad"));
    if (!chad)
        return Err(chad.error());
    if (*chad && (*chad)->size() >= 44 && be32((*chad)->data()) == sig("sf32")) {
        Matrix3 m;
        for (int i = 0; i < 9; ++i)
            m[i] = s15f16((*chad)->data() + 8 + 4 * i);
        p.chromatic_adaptation = m;
    }
    std::optional<Xyz> col[3];
    const std::uint32_t col_sigs[3] = {sig("rXYZ"), sig("gXYZ"), sig("bXYZ")};
    for (int i = 0; i < 3; ++i) {
        auto c = read_xyz_tag(r.tags, r.data, r.len, col_sigs[i]);
        if (!c)
            return Err(c.error());
        col[i] = *c;
    }
    if (col[0] && col[1] && col[2]) {
        Matrix3 m;
        for (int row = 0; row < 3; ++row) {
            for (int c = 0; c < 3; ++c)
                m[row * 3 + c] = (*col[c])[row];
        }
        p.colorant_matrix = m;
    }
    return {};
}

tl::expected<void, IccError> read_curve_tags(const Reader& r, IccProfile& p) {
    std::optional<ToneCurve> trc[3];
    const std::uint32_t trc_sigs[3] = {sig("rTRC"), sig("gTRC"), sig("bTRC")};
    for (int i = 0; i < 3; ++i) {
        auto c = read_curve_tag(r.tags, r.data, r.len, trc_sigs[i]);
        if (!c)
            return Err(c.error());
        trc[i] = std::move(*c);
    }
    if (trc[0] && trc[1] && trc[2]) {
        p.rgb_trc =
            std::array<ToneCurve, 3>{std::move(*trc[0]), std::move(*trc[1]), std::move(*trc[2])};
    }
    auto k = read_curve_tag(r.tags, r.data, r.len, sig("kTRC"));
    if (!k)
        return Err(k.error());
    p.gray_trc = std::move(*k);
    return {};
}

tl::expected<void, IccError> read_lut_tags(const Reader& r, IccProfile& p) {
    const std::uint32_t a2b[3] = {sig("A2B0"), sig("A2B1"), sig("A2B2")};
    const std::uint32_t b2a[3] = {sig("B2A0"), sig("B2A1"), sig("B2A2")};
    for (int i = 0; i < 3; ++i) {
        auto t = detail::read_lut_tag(r.tags, r.data, r.len, a2b[i], true);
        if (!t)
            return Err(t.error());
        p.a_to_b[i] = std::move(*t);
    }
    for (int i = 0; i < 3; ++i) {
        auto t = detail::read_lut_tag(r.tags, r.data, r.len, b2a[i], false);
        if (!t)
            return Err(t.error());
        p.b_to_a[i] = std::move(*t);
    }
    return {};
}

tl::expected<void, IccError> check_lut_channels(const IccProfile& p, std::uint32_t pcs_sig) {
    const std::uint32_t b = p.color_space.channel_count();
    const std::uint32_t a = p.profile_class == ProfileClass::DeviceLink
                                ? IccColorSpace::from_signature(pcs_sig).channel_count()
                                : 3;
    auto mismatch = [&](const char* dir, const LutTag& t) {
        return Err(IccError::invalid(fmt::format("{} tag has {}\u2192{} channels for a {} profile",
                                                 dir, t.inputs, t.outputs, p.color_space.name())));
    };
    for (const auto& t : p.a_to_b) {
        if (!t)
            continue;
        if ((b != 0 && t->inputs != b) || (a != 0 && t->outputs != a))
            return mismatch("AToB", *t);
    }
    for (const auto& t : p.b_to_a) {
        if (!t)
            continue;
        if ((a != 0 && t->inputs != a) || (b != 0 && t->outputs != b))
            return mismatch("BToA", *t);
    }
    return {};
}

void read_header(Bytes d, IccProfile& p) {
    const std::uint32_t cls = be32(d.data() + 12);
    p.profile_class = class_from_signature(cls);
    p.class_signature = p.profile_class == ProfileClass::Unknown ? cls : 0;
    p.version_major = d[8];
    p.version_minor = d[9];
    p.color_space = IccColorSpace::from_signature(be32(d.data() + 16));
    p.pcs_is_lab = be32(d.data() + 20) == sig("Lab ");
    const std::uint32_t intent = be32(d.data() + 64);
    p.rendering_intent = (intent & 0xfffcu) ? RenderingIntent::Perceptual
                                            : static_cast<RenderingIntent>(intent & 0xffu);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Enumerations

IccColorSpace IccColorSpace::from_signature(std::uint32_t s) {
    for (const SpaceRow& r : kSpaces) {
        if (r.signature == s)
            return {r.kind, 0};
    }
    const std::uint8_t first = static_cast<std::uint8_t>(s >> 24);
    if ((s & 0xffffffu) == (sig("2CLR") & 0xffffffu)) {
        if (first >= '2' && first <= '9')
            return {ColorSpaceKind::Color, std::uint32_t(first - '0')};
        if (first >= 'A' && first <= 'F') {
            return {ColorSpaceKind::Color, std::uint32_t(first - 'A' + 10)};
        }
    }
    return {ColorSpaceKind::Unknown, s};
}

std::uint32_t IccColorSpace::signature() const {
    for (const SpaceRow& r : kSpaces) {
        if (r.kind == kind)
            return r.signature;
    }
    if (kind == ColorSpaceKind::Color) {
        const char digit = static_cast<char>(value < 10 ? '0' + value : 'A' + (value - 10));
        return (std::uint32_t(std::uint8_t(digit)) << 24) | (sig("2CLR") & 0xffffffu);
    }
    return value;
}

std::uint32_t IccColorSpace::channel_count() const {
    for (const SpaceRow& r : kSpaces) {
        if (r.kind == kind)
            return r.channels;
    }
    return kind == ColorSpaceKind::Color ? value : 0;
}

std::string IccColorSpace::name() const {
    for (const SpaceRow& r : kSpaces) {
        if (r.kind == kind)
            return r.name;
    }
    if (kind == ColorSpaceKind::Color)
        return fmt::format("Color({})", value);
    return fmt::format("Unknown({})", value);
}

std::string profile_class_name(ProfileClass c, std::uint32_t raw) {
    for (const ClassRow& r : kClasses) {
        if (r.cls == c)
            return r.name;
    }
    return fmt::format("Unknown({})", raw);
}

std::uint32_t profile_class_signature(ProfileClass c, std::uint32_t raw) {
    for (const ClassRow& r : kClasses) {
        if (r.cls == c)
            return r.signature;
    }
    return raw;
}

std::optional<RenderingIntent> parse_rendering_intent(std::string_view text) {
    const std::string t = detail::compact_name(text);
    if (t == "perceptual" || t == "0")
        return RenderingIntent::Perceptual;
    if (t == "relative" || t == "colorimetric" || t == "relativecolorimetric" || t == "1") {
        return RenderingIntent::RelativeColorimetric;
    }
    if (t == "saturation" || t == "2")
        return RenderingIntent::Saturation;
    if (t == "absolute" || t == "absolutecolorimetric" || t == "3") {
        return RenderingIntent::AbsoluteColorimetric;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Parser

tl::expected<IccProfile, IccError> parse_icc_profile(std::span<const std::uint8_t> bytes) {
    detail::reset_curve_budget();
    const std::uint64_t L = bytes.size();
    if (L < 132)
        return Err(IccError::truncated());
    if (be32(bytes.data() + 36) != sig("acsp"))
        return Err(IccError::not_icc());
    const std::uint64_t declared = be32(bytes.data());
    Reader r{bytes, (declared >= 132 && declared <= L) ? declared : L, {}};
    IccProfile p;
    read_header(bytes, p);
    const std::uint32_t n = be32(bytes.data() + 128);
    if (n > detail::kMaxTags)
        return Err(IccError::invalid(fmt::format("{} tags", n)));
    r.tags.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint64_t at = 132 + 12 * std::uint64_t(i);
        if (at + 12 > r.len)
            return Err(IccError::truncated());
        const std::uint8_t* e = bytes.data() + at;
        r.tags.push_back({be32(e), be32(e + 4), be32(e + 8)});
    }
    if (auto ok = read_matrix_tags(r, p); !ok)
        return Err(ok.error());
    if (auto ok = read_curve_tags(r, p); !ok)
        return Err(ok.error());
    if (auto ok = read_lut_tags(r, p); !ok)
        return Err(ok.error());
    auto desc = read_text_tag(r.tags, bytes, r.len, sig("desc"));
    if (!desc)
        return Err(desc.error());
    auto cprt = read_text_tag(r.tags, bytes, r.len, sig("cprt"));
    if (!cprt)
        return Err(cprt.error());
    p.description = std::move(*desc);
    p.copyright = std::move(*cprt);
    if (auto ok = check_lut_channels(p, be32(bytes.data() + 20)); !ok)
        return Err(ok.error());
    p.icc = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
    return p;
}

std::optional<IccProfile> IccProfile::as_rgb() const {
    if (!gray_trc || pcs_is_lab)
        return std::nullopt;
    IccProfile p = *this;
    p.color_space = IccColorSpace::of(ColorSpaceKind::Rgb);
    p.description = description + " (as RGB)";
    const double x = 0.9642 / 3, y = 1.0 / 3, z = 0.8249 / 3;
    p.colorant_matrix = Matrix3{x, x, x, y, y, y, z, z, z};
    p.rgb_trc = std::array<ToneCurve, 3>{*gray_trc, *gray_trc, *gray_trc};
    p.gray_trc.reset();
    for (auto& t : p.a_to_b)
        t.reset();
    for (auto& t : p.b_to_a)
        t.reset();
    p.icc.reset();
    p.fingerprint_cell.reset();
    return p;
}

// ---------------------------------------------------------------------------------------------
// Fingerprint cell

std::optional<std::uint64_t> FingerprintCell::get() const {
    if (!ready_.load(std::memory_order_acquire))
        return std::nullopt;
    return value_.load(std::memory_order_relaxed);
}

void FingerprintCell::set(std::uint64_t v) const {
    value_.store(v, std::memory_order_relaxed);
    ready_.store(true, std::memory_order_release);
}

void FingerprintCell::reset() {
    ready_.store(false, std::memory_order_release);
    value_.store(0, std::memory_order_relaxed);
}

void FingerprintCell::copy_from(const FingerprintCell& o) {
    if (auto v = o.get()) {
        set(*v);
    } else {
        reset();
    }
}

}  // namespace velmora::cms
