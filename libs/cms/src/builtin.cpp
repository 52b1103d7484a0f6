// The built-in profiles: built once per process on first use, shared read-only afterwards.
#include "velmora/cms/builtin.hpp"

#include <cmath>
#include <mutex>
#include <stdexcept>

#include "colorant.hpp"
#include "synth.hpp"
#include "text_decode.hpp"

namespace velmora::cms {

namespace {

constexpr Xyz kD50 = {0.9642, 1.0, 0.8249};
constexpr Xyz kD50Encoded = {0.964202880859375, 1.0, 0.8249053955078125};
constexpr Xyz kD65 = {0.9504559270516716, 1.0, 1.0890577507598784};
constexpr Xyz kAcesWhite = {0.9526460745698463, 1.0, 1.0088251843515859};

constexpr Primaries kSrgbPrimaries = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
constexpr Primaries kP3Primaries = {0.68, 0.32, 0.265, 0.69, 0.15, 0.06};
constexpr Primaries kAdobePrimaries = {0.64, 0.33, 0.21, 0.71, 0.15, 0.06};
constexpr Primaries kRommPrimaries = {0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001};
constexpr Primaries kAp1Primaries = {0.713, 0.293, 0.165, 0.830, 0.128, 0.044};
constexpr Primaries kBt2020Primaries = {0.708, 0.292, 0.170, 0.797, 0.131, 0.046};

struct BuiltinRow {
    const char* id;
    const char* description;
};
constexpr BuiltinRow kBuiltins[kBuiltinProfileCount] = {
    {"srgb", "sRGB IEC61966-2.1"},
    {"display-p3", "Display P3"},
    {"adobe-rgb-compat", "Adobe RGB (1998)-compatible (Kestrin Brenvik)"},
    {"prophoto-compat", "ProPhoto RGB-compatible (ROMM primaries, Kestrin Brenvik)"},
    {"linear-srgb", "Linear sRGB (Kestrin Brenvik)"},
    {"aces-cg", "ACEScg (AP1, linear, Kestrin Brenvik)"},
    {"rec2020", "Rec. ITU-R BT.2020 (Kestrin Brenvik)"},
    {"gray-gamma-2.2", "Gray Gamma 2.2 (Kestrin Brenvik)"},
    {"sgray", "sGray (sRGB tone curve, Kestrin Brenvik)"},
    {"dot-gain-20-compat", "Dot Gain 20%-compatible (gamma 1.732, Kestrin Brenvik)"},
    {"lab-d50", "Lab D50 identity (Kestrin Brenvik)"},
    {"coated-cmyk", "Velmora Coated CMYK (synthetic, 300% TAC, medium GCR)"},
};

struct Alias {
    const char* compact;
    BuiltinProfile id;
};
constexpr Alias kAliases[] = {
    {"srgb", BuiltinProfile::Srgb},
    {"srgbiec61966", BuiltinProfile::Srgb},
    {"srgbiec6196621", BuiltinProfile::Srgb},
    {"p3", BuiltinProfile::DisplayP3},
    {"displayp3", BuiltinProfile::DisplayP3},
    {"clayrgb", BuiltinProfile::AdobeRgbCompat},
    {"adobergb", BuiltinProfile::AdobeRgbCompat},
    {"adobergb1998", BuiltinProfile::AdobeRgbCompat},
    {"adobergbcompat", BuiltinProfile::AdobeRgbCompat},
    {"romm", BuiltinProfile::ProPhotoCompat},
    {"rommrgb", BuiltinProfile::ProPhotoCompat},
    {"prophoto", BuiltinProfile::ProPhotoCompat},
    {"prophotorgb", BuiltinProfile::ProPhotoCompat},
    {"prophotocompat", BuiltinProfile::ProPhotoCompat},
    {"linear", BuiltinProfile::LinearSrgb},
    {"linearsrgb", BuiltinProfile::LinearSrgb},
    {"srgblinear", BuiltinProfile::LinearSrgb},
    {"acescg", BuiltinProfile::AcesCg},
    {"bt2020", BuiltinProfile::Rec2020},
    {"rec2020", BuiltinProfile::Rec2020},
    {"gray", BuiltinProfile::GrayGamma22},
    {"gamma22", BuiltinProfile::GrayGamma22},
    {"graygamma22", BuiltinProfile::GrayGamma22},
    {"sgray", BuiltinProfile::SGray},
    {"graysrgb", BuiltinProfile::SGray},
    {"dotgain", BuiltinProfile::DotGain20Compat},
    {"dotgain20", BuiltinProfile::DotGain20Compat},
    {"dotgain20compat", BuiltinProfile::DotGain20Compat},
    {"lab", BuiltinProfile::LabD50},
    {"labd50", BuiltinProfile::LabD50},
    {"cielab", BuiltinProfile::LabD50},
    {"cmyk", BuiltinProfile::CoatedCmyk},
    {"coatedcmyk", BuiltinProfile::CoatedCmyk},
    {"defaultcmyk", BuiltinProfile::CoatedCmyk},
    {"velmoracoatedcmyk", BuiltinProfile::CoatedCmyk},
};

double round_s15(double v) {
    return std::round(v * 65536.0) / 65536.0;
}

IccProfile base_profile(std::string description) {
    IccProfile p;
    p.version_major = 4;
    p.version_minor = 0x30;
    p.rendering_intent = RenderingIntent::Perceptual;
    p.profile_class = ProfileClass::Display;
    p.description = std::move(description);
    p.copyright = std::string(kGeneratedCopyright);
    p.white_point = kD50Encoded;
    return p;
}

// Rounds every element to s15Fixed16, then moves each row's rounding error into its largest
// element (ties to the later one) so that RGB white lands exactly on the encoded PCS white.
Matrix3 balance_rows(Matrix3 m) {
    for (double& v : m)
        v = round_s15(v);
    for (int r = 0; r < 3; ++r) {
        double* row = &m[r * 3];
        const double diff = kD50Encoded[r] - (row[0] + row[1] + row[2]);
        int big = 0;
        for (int c = 1; c < 3; ++c) {
            if (std::fabs(row[c]) >= std::fabs(row[big]))
                big = c;
        }
        row[big] = round_s15(row[big] + diff);
    }
    return m;
}

IccProfile lab_identity_profile() {
    IccProfile p = base_profile(kBuiltins[10].description);
    p.color_space = IccColorSpace::of(ColorSpaceKind::Lab);
    p.profile_class = ProfileClass::ColorSpace;
    p.pcs_is_lab = true;
    LutTag t;
    t.stages.push_back(Stage::curves_stage(std::vector<ToneCurve>(3, ToneCurve::identity())));
    t.inputs = 3;
    t.outputs = 3;
    t.encoding = LutEncoding::LutAB;
    p.a_to_b[0] = t;
    p.b_to_a[0] = t;
    return IccProfile::reserialize(std::move(p));
}

IccProfile coated_cmyk_profile() {
    if (auto p = parse_icc_profile(coated_cmyk_stored_bytes()))
        return std::move(*p);
    return synthesize_coated_cmyk();
}

IccProfile build_builtin_profile(BuiltinProfile id) {
    const std::string d = kBuiltins[static_cast<int>(id)].description;
    switch (id) {
        case BuiltinProfile::Srgb:
            return matrix_shaper_profile(d, kSrgbPrimaries, kD65, srgb_curve());
        case BuiltinProfile::DisplayP3:
            return matrix_shaper_profile(d, kP3Primaries, kD65, srgb_curve());
        case BuiltinProfile::AdobeRgbCompat:
            return matrix_shaper_profile(d, kAdobePrimaries, kD65,
                                         ToneCurve::gamma_curve(2.19921875));
        case BuiltinProfile::ProPhotoCompat:
            return matrix_shaper_profile(d, kRommPrimaries, kD50, ToneCurve::gamma_curve(1.8));
        case BuiltinProfile::LinearSrgb:
            return matrix_shaper_profile(d, kSrgbPrimaries, kD65, ToneCurve::gamma_curve(1.0));
        case BuiltinProfile::AcesCg:
            return matrix_shaper_profile(d, kAp1Primaries, kAcesWhite, ToneCurve::gamma_curve(1.0));
        case BuiltinProfile::Rec2020:
            return matrix_shaper_profile(d, kBt2020Primaries, kD65, bt709_curve());
        case BuiltinProfile::GrayGamma22:
            return gray_profile(d, ToneCurve::gamma_curve(2.2));
        case BuiltinProfile::SGray:
            return gray_profile(d, srgb_curve());
        case BuiltinProfile::DotGain20Compat:
            return gray_profile(d, ToneCurve::gamma_curve(1.732));
        case BuiltinProfile::LabD50:
            return lab_identity_profile();
        case BuiltinProfile::CoatedCmyk:
            return coated_cmyk_profile();
        case BuiltinProfile::None:
            break;
    }
    throw std::logic_error("no built-in profile");
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto low = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (low(a[i]) != low(b[i]))
            return false;
    }
    return true;
}

}  // namespace

ToneCurve srgb_curve() {
    return ToneCurve::parametric(3, {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045, 0, 0});
}

ToneCurve bt709_curve() {
    return ToneCurve::parametric(3,
                                 {1.0 / 0.45, 1.0 / 1.099, 0.099 / 1.099, 1.0 / 4.5, 0.081, 0, 0});
}

IccProfile matrix_shaper_profile(std::string description, const Primaries& pr, const Xyz& white,
                                 const ToneCurve& curve) {
    auto m = colorant_matrix_from_primaries({pr.rx, pr.ry}, {pr.gx, pr.gy}, {pr.bx, pr.by}, white);
    if (!m)
        throw std::logic_error("built-in primaries are independent");
    IccProfile p = base_profile(std::move(description));
    Matrix3 cm = *m;
    if (std::fabs(white[0] - 0.9642) < 0.001 && std::fabs(white[2] - 0.8249) < 0.001) {
        for (int r = 0; r < 3; ++r) {
            const double sum = cm[r * 3] + cm[r * 3 + 1] + cm[r * 3 + 2];
            for (int c = 0; c < 3; ++c)
                cm[r * 3 + c] *= kD50[r] / sum;
        }
    } else {
        const Matrix3 a = bradford_adaptation_matrix(white, kD50);
        cm = multiply(a, cm);
        Matrix3 stored;
        for (int i = 0; i < 9; ++i)
            stored[i] = round_s15(a[i]);
        p.chromatic_adaptation = stored;
    }
    p.colorant_matrix = balance_rows(cm);
    p.rgb_trc = std::array<ToneCurve, 3>{curve, curve, curve};
    p.color_space = IccColorSpace::of(ColorSpaceKind::Rgb);
    p.pcs_is_lab = false;
    return IccProfile::reserialize(std::move(p));
}

IccProfile gray_profile(std::string description, const ToneCurve& curve) {
    IccProfile p = base_profile(std::move(description));
    p.gray_trc = curve;
    p.color_space = IccColorSpace::of(ColorSpaceKind::Gray);
    p.pcs_is_lab = false;
    return IccProfile::reserialize(std::move(p));
}

const std::shared_ptr<const IccProfile>& builtin_profile(BuiltinProfile id) {
    static std::once_flag flags[kBuiltinProfileCount];
    static std::shared_ptr<const IccProfile> slots[kBuiltinProfileCount];
    const auto i = static_cast<std::size_t>(id);
    if (i >= kBuiltinProfileCount)
        throw std::logic_error("no built-in profile");
    std::call_once(flags[i], [&] {
        slots[i] = std::make_shared<const IccProfile>(build_builtin_profile(id));
    });
    return slots[i];
}

const std::shared_ptr<const IccProfile>& linear_gray_profile() {
    static const std::shared_ptr<const IccProfile> p = std::make_shared<const IccProfile>(
        gray_profile("Linear Gray (Kestrin Brenvik)", ToneCurve::gamma_curve(1.0)));
    return p;
}

std::string_view builtin_canonical_id(BuiltinProfile id) {
    const auto i = static_cast<std::size_t>(id);
    return i < kBuiltinProfileCount ? kBuiltins[i].id : "";
}

std::string_view builtin_description(BuiltinProfile id) {
    const auto i = static_cast<std::size_t>(id);
    return i < kBuiltinProfileCount ? kBuiltins[i].description : "";
}

BuiltinProfile parse_builtin_profile_id(std::string_view text) {
    const std::string c = detail::compact_name(text);
    for (const Alias& a : kAliases) {
        if (c == a.compact)
            return a.id;
    }
    for (std::size_t i = 0; i < kBuiltinProfileCount; ++i) {
        if (equal_ignoring_ascii_case(text, kBuiltins[i].description)) {
            return static_cast<BuiltinProfile>(i);
        }
    }
    return BuiltinProfile::None;
}

std::shared_ptr<const IccProfile> default_profile_for_space(IccColorSpace space) {
    switch (space.kind) {
        case ColorSpaceKind::Lab:
            return builtin_profile(BuiltinProfile::LabD50);
        case ColorSpaceKind::Rgb:
            return builtin_profile(BuiltinProfile::Srgb);
        case ColorSpaceKind::Gray:
            return builtin_profile(BuiltinProfile::DotGain20Compat);
        case ColorSpaceKind::Cmyk:
            return builtin_profile(BuiltinProfile::CoatedCmyk);
        default:
            return nullptr;
    }
}

std::optional<IccProfile> profile_from_h273(std::uint16_t primaries, std::uint16_t transfer,
                                            bool samples_linear) {
    const std::uint16_t t = samples_linear ? 8 : transfer;
    const Primaries* pr = nullptr;
    const char* name = nullptr;
    if (primaries == 1) {
        if (t == 8)
            return *builtin_profile(BuiltinProfile::LinearSrgb);
        if (t == 13)
            return *builtin_profile(BuiltinProfile::Srgb);
        pr = &kSrgbPrimaries, name = "BT.709";
    } else if (primaries == 9) {
        if (t == 1 || t == 6 || t == 14 || t == 15)
            return *builtin_profile(BuiltinProfile::Rec2020);
        pr = &kBt2020Primaries, name = "Rec. ITU-R BT.2020";
    } else if (primaries == 12) {
        if (!samples_linear && t == 13)
            return *builtin_profile(BuiltinProfile::DisplayP3);
        pr = &kP3Primaries, name = "Display P3";
    } else {
        return std::nullopt;
    }
    const char* tname = nullptr;
    ToneCurve curve;
    switch (t) {
        case 1:
        case 6:
        case 14:
        case 15:
            tname = "BT.709 curve", curve = bt709_curve();
            break;
        case 4:
            tname = "gamma 2.2", curve = ToneCurve::gamma_curve(2.2);
            break;
        case 5:
            tname = "gamma 2.8", curve = ToneCurve::gamma_curve(2.8);
            break;
        case 8:
            tname = "linear", curve = ToneCurve::gamma_curve(1.0);
            break;
        case 13:
            tname = "sRGB curve", curve = srgb_curve();
            break;
        default:
            return std::nullopt;
    }
    return matrix_shaper_profile(std::string(name) + " " + tname + " (Kestrin Brenvik)", *pr, kD65,
                                 curve);
}

}  // namespace velmora::cms
