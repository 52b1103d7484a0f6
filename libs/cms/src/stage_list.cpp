// The device-to-PCS and PCS-to-device stage lists of a profile for each rendering intent:
// from its look-up-table tags, or from its matrix and tone curves.
#include <cmath>

#include "velmora/cms/profile.hpp"

namespace velmora::cms {

namespace {

using Err = tl::unexpected<IccError>;

const LutTag* choose_tag(const std::array<std::optional<LutTag>, 3>& slots, RenderingIntent i) {
    static constexpr int kSlot[4] = {0, 1, 2, 1};
    const int s = kSlot[static_cast<int>(i)];
    if (slots[s])
        return &*slots[s];
    if (slots[0])
        return &*slots[0];
    return nullptr;
}

std::vector<ToneCurve> rgb_curves(const IccProfile& p) {
    return {(*p.rgb_trc)[0], (*p.rgb_trc)[1], (*p.rgb_trc)[2]};
}

}  // namespace

tl::expected<StageList, IccError> IccProfile::a_to_b_pipeline(RenderingIntent intent) const {
    if (const LutTag* t = choose_tag(a_to_b, intent)) {
        StageList l{t->stages, pcs_is_lab};
        StageKind decode = StageKind::DecodeXyz;
        if (pcs_is_lab) {
            decode =
                t->encoding == LutEncoding::Lut16 ? StageKind::DecodeLabV2 : StageKind::DecodeLab;
        }
        l.stages.push_back(Stage::make(decode));
        return l;
    }
    switch (color_space.kind) {
        case ColorSpaceKind::Xyz:
            return StageList{{Stage::make(StageKind::DecodeXyz)}, false};
        case ColorSpaceKind::Lab:
            return StageList{{Stage::make(StageKind::DecodeLab)}, true};
        case ColorSpaceKind::Rgb: {
            if (!colorant_matrix || !rgb_trc) {
                return Err(IccError::unsupported("RGB profile without matrix/TRC or AToB tags"));
            }
            const Matrix3& m = *colorant_matrix;
            double mm[9];
            std::copy(m.begin(), m.end(), mm);
            return StageList{{Stage::curves_stage(rgb_curves(*this)), matrix_stage_3x3(mm)}, false};
        }
        case ColorSpaceKind::Gray: {
            if (!gray_trc)
                return Err(IccError::unsupported("gray profile without kTRC"));
            std::vector<double> col = pcs_is_lab ? std::vector<double>{100.0, 0.0, 0.0}
                                                 : std::vector<double>{0.9642, 1.0, 0.8249};
            return StageList{{Stage::curves_stage({*gray_trc}),
                              Stage::matrix_stage(3, 1, std::move(col), {0.0, 0.0, 0.0})},
                             pcs_is_lab};
        }
        default:
            return Err(IccError::unsupported(color_space.name() + " profile without AToB tags"));
    }
}

tl::expected<StageList, IccError> IccProfile::b_to_a_pipeline(RenderingIntent intent) const {
    if (const LutTag* t = choose_tag(b_to_a, intent)) {
        StageKind encode = StageKind::EncodeXyz;
        if (pcs_is_lab) {
            encode =
                t->encoding == LutEncoding::Lut16 ? StageKind::EncodeLabV2 : StageKind::EncodeLab;
        }
        StageList l{{Stage::make(encode)}, pcs_is_lab};
        l.stages.insert(l.stages.end(), t->stages.begin(), t->stages.end());
        return l;
    }
    switch (color_space.kind) {
        case ColorSpaceKind::Xyz:
            return StageList{{Stage::make(StageKind::EncodeXyz)}, false};
        case ColorSpaceKind::Lab:
            return StageList{{Stage::make(StageKind::EncodeLab)}, true};
        case ColorSpaceKind::Rgb: {
            if (!colorant_matrix || !rgb_trc) {
                return Err(IccError::unsupported("RGB profile without matrix/TRC or BToA tags"));
            }
            const Matrix3& m = *colorant_matrix;
            const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) -
                               m[1] * (m[3] * m[8] - m[5] * m[6]) +
                               m[2] * (m[3] * m[7] - m[4] * m[6]);
            if (!std::isfinite(det) || std::fabs(det) < 1e-12) {
                return Err(IccError::invalid("singular colorant matrix"));
            }
            const double inv[9] = {
                (m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
                (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
                (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
                (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
                (m[0] * m[4] - m[1] * m[3]) / det};
            return StageList{
                {matrix_stage_3x3(inv), Stage::inverse_curves_stage(rgb_curves(*this))}, false};
        }
        case ColorSpaceKind::Gray: {
            if (!gray_trc)
                return Err(IccError::unsupported("gray profile without kTRC"));
            std::vector<double> row = pcs_is_lab ? std::vector<double>{0.01, 0.0, 0.0}
                                                 : std::vector<double>{0.0, 1.0, 0.0};
            return StageList{{Stage::matrix_stage(1, 3, std::move(row), {0.0}),
                              Stage::inverse_curves_stage({*gray_trc})},
                             pcs_is_lab};
        }
        default:
            return Err(IccError::unsupported(color_space.name() + " profile without BToA tags"));
    }
}

bool IccProfile::can_be_output() const {
    for (RenderingIntent i : {RenderingIntent::Perceptual, RenderingIntent::RelativeColorimetric,
                              RenderingIntent::Saturation}) {
        if (!b_to_a_pipeline(i))
            return false;
    }
    return true;
}

}  // namespace velmora::cms
