// Building a transform: the profile check, the joined stage lists with the connections of
// absolute colorimetric rendering and black-point compensation, and the black point estimate.
#include <cmath>

#include <fmt/format.h>

#include "velmora/cms/transform.hpp"

namespace velmora::cms {

namespace {

using Err = tl::unexpected<IccError>;

constexpr double kD50[3] = {0.9642, 1.0, 0.8249};

bool usable_special_class(const IccProfile& p) {
    if (p.color_space.kind != ColorSpaceKind::Lab)
        return false;
    for (const auto& t : p.a_to_b) {
        if (t && t->outputs != 3)
            return false;
    }
    for (const auto& t : p.b_to_a) {
        if (t && t->inputs != 3)
            return false;
    }
    return true;
}

tl::expected<void, IccError> check_profile(const IccProfile& p) {
    const ProfileClass c = p.profile_class;
    if ((c == ProfileClass::DeviceLink || c == ProfileClass::Abstract ||
         c == ProfileClass::NamedColor) &&
        !usable_special_class(p)) {
        return Err(IccError::unsupported(fmt::format(
            "{} profiles cannot be used as a source or destination", profile_class_name(c))));
    }
    return {};
}

// Shortest round-trip form with a fraction; exponent form below 1e-4 and from 1e16 on.
std::string debug_real(double v) {
    const double a = std::fabs(v);
    if (v != 0.0 && std::isfinite(v) && (a < 1e-4 || a >= 1e16)) {
        // Shortest digits from fmt, then the exponent without a plus sign or leading zeros.
        const std::string s = fmt::format("{}", v);
        const auto e = s.find('e');
        if (e == std::string::npos)
            return s;
        std::string mant = s.substr(0, e), exp = s.substr(e + 1);
        bool neg = false;
        if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
            neg = exp[0] == '-';
            exp.erase(0, 1);
        }
        while (exp.size() > 1 && exp[0] == '0')
            exp.erase(0, 1);
        return mant + "e" + (neg ? "-" : "") + exp;
    }
    return format_real(v);
}

std::string xyz_list(const Xyz& w) {
    return fmt::format("[{}, {}, {}]", debug_real(w[0]), debug_real(w[1]), debug_real(w[2]));
}

Xyz media_white(const IccProfile& p) {
    if (p.version_major < 4 && p.profile_class == ProfileClass::Display) {
        return {0.9642, 1.0, 0.8249};
    }
    return p.white_point;
}

void connect_scaled(std::vector<Stage>& out, bool src_lab, bool dst_lab, const double (&diag)[3],
                    const double (&offset)[3]) {
    if (src_lab)
        out.push_back(Stage::make(StageKind::LabToXyz));
    out.push_back(Stage::matrix_stage(3, 3, {diag[0], 0, 0, 0, diag[1], 0, 0, 0, diag[2]},
                                      {offset[0], offset[1], offset[2]}));
    if (dst_lab)
        out.push_back(Stage::make(StageKind::XyzToLab));
}

void connect_plain(std::vector<Stage>& out, bool src_lab, bool dst_lab) {
    if (src_lab && !dst_lab)
        out.push_back(Stage::make(StageKind::LabToXyz));
    if (!src_lab && dst_lab)
        out.push_back(Stage::make(StageKind::XyzToLab));
}

tl::expected<void, IccError> connect(std::vector<Stage>& out, const IccProfile& src,
                                     const IccProfile& dst, const StageList& a, const StageList& b,
                                     RenderingIntent intent, bool bpc) {
    if (intent == RenderingIntent::AbsoluteColorimetric) {
        const Xyz ws = media_white(src), wd = media_white(dst);
        for (int i = 0; i < 3; ++i) {
            if (!(std::isfinite(ws[i]) && ws[i] > 0.0 && std::isfinite(wd[i]) && wd[i] > 0.0)) {
                return Err(IccError::invalid(fmt::format(
                    "absolute colorimetric needs a positive media white point (source {}, "
                    "destination {})",
                    xyz_list(ws), xyz_list(wd))));
            }
        }
        const double r[3] = {ws[0] / wd[0], ws[1] / wd[1], ws[2] / wd[2]};
        if (std::fabs(r[0] - 1) < 1e-6 && std::fabs(r[1] - 1) < 1e-6 &&
            std::fabs(r[2] - 1) < 1e-6) {
            connect_plain(out, a.pcs_is_lab, b.pcs_is_lab);
            return {};
        }
        connect_scaled(out, a.pcs_is_lab, b.pcs_is_lab, r, {0.0, 0.0, 0.0});
        return {};
    }
    if (bpc) {
        auto ys = detect_black_point(src, intent);
        if (!ys)
            return Err(ys.error());
        auto yd = detect_black_point(dst, intent);
        if (!yd)
            return Err(yd.error());
        if (std::fabs(*ys - *yd) < 1e-6) {
            connect_plain(out, a.pcs_is_lab, b.pcs_is_lab);
            return {};
        }
        double s[3], o[3];
        for (int i = 0; i < 3; ++i) {
            const double w = kD50[i];
            s[i] = (w - *yd * w) / (w - *ys * w);
            o[i] = (1.0 - s[i]) * w;
        }
        connect_scaled(out, a.pcs_is_lab, b.pcs_is_lab, s, o);
        return {};
    }
    connect_plain(out, a.pcs_is_lab, b.pcs_is_lab);
    return {};
}

double luminance(const StageList& a, std::uint32_t channels, const float* device) {
    const Pipeline p = Pipeline::make(a.stages, channels);
    float out[kMaxChannels] = {};
    p.eval(device, out);
    double y;
    if (a.pcs_is_lab) {
        const double l = out[0];
        const double g = (l + 16.0) / 116.0;
        y = g * g * g > 0.008856451679035631 ? g * g * g : l / 903.2962962962963;
    } else {
        y = out[1];
    }
    return y < 0.0 ? 0.0 : (y > 0.5 ? 0.5 : y);
}

bool has_any(const std::array<std::optional<LutTag>, 3>& slots) {
    return slots[0] || slots[1] || slots[2];
}

}  // namespace

tl::expected<double, IccError> detect_black_point(const IccProfile& p, RenderingIntent intent) {
    const ColorSpaceKind k = p.color_space.kind;
    if (k == ColorSpaceKind::Xyz || k == ColorSpaceKind::Lab)
        return 0.0;
    const bool lut = has_any(p.a_to_b);
    if (lut && p.version_major >= 4 &&
        (intent == RenderingIntent::Perceptual || intent == RenderingIntent::Saturation)) {
        return 0.0034731;
    }
    auto a = p.a_to_b_pipeline(intent);
    if (!a)
        return Err(a.error());
    const std::uint32_t n = std::min(p.color_space.channel_count(), kMaxChannels);
    float device[kMaxChannels] = {};
    if (!lut || k == ColorSpaceKind::Rgb || k == ColorSpaceKind::Gray) {
        return luminance(*a, n, device);
    }
    const RenderingIntent bi = intent == RenderingIntent::Saturation
                                   ? RenderingIntent::Saturation
                                   : RenderingIntent::RelativeColorimetric;
    auto b = p.b_to_a_pipeline(bi);
    if (!b) {
        for (std::uint32_t i = 0; i < n; ++i)
            device[i] = 1.0f;
        return luminance(*a, n, device);
    }
    std::vector<Stage> st;
    if (!b->pcs_is_lab)
        st.push_back(Stage::make(StageKind::LabToXyz));
    st.insert(st.end(), b->stages.begin(), b->stages.end());
    const Pipeline darkest = Pipeline::make(std::move(st), 3);
    const float lab0[3] = {0.0f, 0.0f, 0.0f};
    float out[kMaxChannels] = {};
    darkest.eval(lab0, out);
    std::copy(out, out + n, device);
    return luminance(*a, n, device);
}

tl::expected<std::vector<Stage>, IccError> build_transform_stages(const IccProfile& src,
                                                                  const IccProfile& dst,
                                                                  RenderingIntent intent,
                                                                  bool bpc) {
    if (auto ok = check_profile(src); !ok)
        return Err(ok.error());
    if (auto ok = check_profile(dst); !ok)
        return Err(ok.error());
    auto a = src.a_to_b_pipeline(intent);
    if (!a)
        return Err(a.error());
    auto b = dst.b_to_a_pipeline(intent);
    if (!b)
        return Err(b.error());
    std::vector<Stage> out = std::move(a->stages);
    if (auto ok = connect(out, src, dst, *a, *b, intent, bpc); !ok)
        return Err(ok.error());
    out.insert(out.end(), std::make_move_iterator(b->stages.begin()),
               std::make_move_iterator(b->stages.end()));
    return out;
}

std::optional<std::vector<float>> device_white(IccColorSpace space) {
    switch (space.kind) {
        case ColorSpaceKind::Lab:
            return std::vector<float>{1.0f, 0.5f, 0.5f};
        case ColorSpaceKind::Rgb:
            return std::vector<float>{1.0f, 1.0f, 1.0f};
        case ColorSpaceKind::Gray:
            return std::vector<float>{1.0f};
        case ColorSpaceKind::Cmyk:
            return std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f};
        case ColorSpaceKind::Cmy:
            return std::vector<float>{0.0f, 0.0f, 0.0f};
        default:
            return std::nullopt;
    }
}

}  // namespace velmora::cms
