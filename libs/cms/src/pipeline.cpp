// Stage evaluation and the simplification pass of stage pipelines.
#include "velmora/cms/pipeline.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velmora::cms {

namespace {

constexpr float kD50X = 0.9642f, kD50Y = 1.0f, kD50Z = 0.8249f;
constexpr float kEpsilon = 0.008856452f;
constexpr float kKappa = 903.2963f;
constexpr float kXyzScale = 1.999969482421875f;
constexpr float kLabV2L = 100.390625f;
constexpr float kLabV2Ab = 255.99609375f;

float clamp01f(float x) {
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}

float lab_f_inverse(float f) {
    const float f3 = f * f * f;
    return f3 > kEpsilon ? f3 : (116.0f * f - 16.0f) / kKappa;
}

float lab_f(float t) {
    return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0f) / 116.0f;
}

void lab_to_xyz(float* v) {
    const float fy = (v[0] + 16.0f) / 116.0f;
    const float fx = fy + v[1] / 500.0f;
    const float fz = fy - v[2] / 200.0f;
    v[0] = kD50X * lab_f_inverse(fx);
    v[1] = kD50Y * lab_f_inverse(fy);
    v[2] = kD50Z * lab_f_inverse(fz);
}

void xyz_to_lab(float* v) {
    const float x = std::max(v[0], 0.0f) / kD50X;
    const float y = std::max(v[1], 0.0f);
    const float z = std::max(v[2], 0.0f) / kD50Z;
    const float fx = lab_f(x), fy = lab_f(y), fz = lab_f(z);
    v[0] = 116.0f * fy - 16.0f;
    v[1] = 500.0f * (fx - fy);
    v[2] = 200.0f * (fy - fz);
}

void apply_matrix(const Stage& s, float* v) {
    float out[kMaxChannels] = {};
    for (std::uint32_t r = 0; r < s.rows; ++r) {
        double acc = s.offset[r];
        for (std::uint32_t c = 0; c < s.cols; ++c)
            acc += s.matrix[r * s.cols + c] * v[c];
        out[r] = static_cast<float>(acc);
    }
    std::copy(out, out + s.rows, v);
}

void apply_stage(const Stage& s, float* v, std::uint32_t& n) {
    switch (s.kind) {
        case StageKind::Curves: {
            const std::size_t m = std::min<std::size_t>(s.curves.size(), kMaxChannels);
            for (std::size_t i = 0; i < m; ++i)
                v[i] = static_cast<float>(s.curves[i].eval(v[i]));
            break;
        }
        case StageKind::InverseCurves: {
            const std::size_t m = std::min<std::size_t>(s.curves.size(), kMaxChannels);
            for (std::size_t i = 0; i < m; ++i) {
                v[i] = static_cast<float>(s.curves[i].eval_inverse(v[i]));
            }
            break;
        }
        case StageKind::Matrix:
            apply_matrix(s, v);
            n = s.rows;
            break;
        case StageKind::Clut: {
            float out[kMaxChannels] = {};
            s.clut->eval(v, out);
            std::copy(out, out + s.clut->outputs(), v);
            n = s.clut->outputs();
            break;
        }
        case StageKind::LabToXyz:
            lab_to_xyz(v);
            n = 3;
            break;
        case StageKind::XyzToLab:
            xyz_to_lab(v);
            n = 3;
            break;
        case StageKind::DecodeLab:
            v[0] = v[0] * 100.0f;
            v[1] = v[1] * 255.0f - 128.0f;
            v[2] = v[2] * 255.0f - 128.0f;
            n = 3;
            break;
        case StageKind::EncodeLab:
            v[0] = clamp01f(v[0] / 100.0f);
            v[1] = clamp01f((v[1] + 128.0f) / 255.0f);
            v[2] = clamp01f((v[2] + 128.0f) / 255.0f);
            n = 3;
            break;
        case StageKind::DecodeLabV2:
            v[0] = v[0] * kLabV2L;
            v[1] = v[1] * kLabV2Ab - 128.0f;
            v[2] = v[2] * kLabV2Ab - 128.0f;
            n = 3;
            break;
        case StageKind::EncodeLabV2:
            v[0] = clamp01f(v[0] / kLabV2L);
            v[1] = clamp01f((v[1] + 128.0f) / kLabV2Ab);
            v[2] = clamp01f((v[2] + 128.0f) / kLabV2Ab);
            n = 3;
            break;
        case StageKind::DecodeXyz:
            for (int i = 0; i < 3; ++i)
                v[i] *= kXyzScale;
            n = 3;
            break;
        case StageKind::EncodeXyz:
            for (int i = 0; i < 3; ++i)
                v[i] = clamp01f(v[i] / kXyzScale);
            n = 3;
            break;
        case StageKind::Clamp:
            for (std::uint32_t i = 0; i < n; ++i)
                v[i] = clamp01f(v[i]);
            break;
    }
}

bool is_identity_matrix(const Stage& s) {
    if (s.rows != 3 || s.cols != 3)
        return false;
    for (int r = 0; r < 3; ++r) {
        if (!(std::fabs(s.offset[r]) < 1e-12))
            return false;
        for (int c = 0; c < 3; ++c) {
            const double ideal = r == c ? 1.0 : 0.0;
            if (!(std::fabs(s.matrix[r * 3 + c] - ideal) < 1e-12))
                return false;
        }
    }
    return true;
}

bool all_identity(const std::vector<ToneCurve>& curves) {
    return std::all_of(curves.begin(), curves.end(),
                       [](const ToneCurve& c) { return c.is_identity(); });
}

bool is_inverse_pair(StageKind a, StageKind b) {
    auto pair = [&](StageKind x, StageKind y) { return (a == x && b == y) || (a == y && b == x); };
    return pair(StageKind::LabToXyz, StageKind::XyzToLab) ||
           pair(StageKind::DecodeLab, StageKind::EncodeLab) ||
           pair(StageKind::DecodeLabV2, StageKind::EncodeLabV2) ||
           pair(StageKind::DecodeXyz, StageKind::EncodeXyz);
}

bool is_3x3(const Stage& s) {
    return s.kind == StageKind::Matrix && s.rows == 3 && s.cols == 3;
}

// (M2, o2) after (M1, o1) becomes (M2*M1, M2*o1 + o2).
void merge_into(Stage& first, const Stage& second) {
    std::vector<double> m(9, 0.0), o(3, 0.0);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            double acc = 0.0;
            for (int k = 0; k < 3; ++k)
                acc += second.matrix[r * 3 + k] * first.matrix[k * 3 + c];
            m[r * 3 + c] = acc;
        }
        double acc = second.offset[r];
        for (int k = 0; k < 3; ++k)
            acc += second.matrix[r * 3 + k] * first.offset[k];
        o[r] = acc;
    }
    first.matrix = std::move(m);
    first.offset = std::move(o);
}

}  // namespace

Stage Stage::curves_stage(std::vector<ToneCurve> c) {
    Stage s = make(StageKind::Curves);
    s.curves = std::move(c);
    return s;
}

Stage Stage::inverse_curves_stage(std::vector<ToneCurve> c) {
    Stage s = make(StageKind::InverseCurves);
    s.curves = std::move(c);
    return s;
}

Stage Stage::matrix_stage(std::uint32_t rows, std::uint32_t cols, std::vector<double> m,
                          std::vector<double> offset) {
    Stage s = make(StageKind::Matrix);
    s.rows = rows;
    s.cols = cols;
    s.matrix = std::move(m);
    s.offset = std::move(offset);
    return s;
}

Stage Stage::clut_stage(Clut c) {
    return clut_stage(std::make_shared<const Clut>(std::move(c)));
}

Stage Stage::clut_stage(std::shared_ptr<const Clut> c) {
    Stage s = make(StageKind::Clut);
    s.clut = std::move(c);
    return s;
}

bool operator==(const Stage& a, const Stage& b) {
    if (a.kind != b.kind || a.curves != b.curves || a.matrix != b.matrix || a.offset != b.offset ||
        a.rows != b.rows || a.cols != b.cols) {
        return false;
    }
    if (a.clut == b.clut)
        return true;
    return a.clut && b.clut && *a.clut == *b.clut;
}

Stage matrix_stage_3x3(const double (&m)[9]) {
    return Stage::matrix_stage(3, 3, std::vector<double>(m, m + 9), {0.0, 0.0, 0.0});
}

Pipeline Pipeline::make(std::vector<Stage> stages, std::uint32_t in_channels) {
    Pipeline p;
    p.out_channels = out_channels_for(stages, in_channels);
    p.in_channels = in_channels;
    p.stages = std::move(stages);
    return p;
}

std::uint32_t Pipeline::out_channels_for(const std::vector<Stage>& stages, std::uint32_t in) {
    std::uint32_t n = in;
    for (const Stage& s : stages) {
        if (s.kind == StageKind::Matrix)
            n = s.rows;
        if (s.kind == StageKind::Clut)
            n = s.clut->outputs();
    }
    return n;
}

void Pipeline::eval(const float* in, float* out) const {
    if (in_channels > kMaxChannels)
        throw std::logic_error("pipeline has too many channels");
    float v[kMaxChannels] = {};
    std::copy(in, in + in_channels, v);
    std::uint32_t n = in_channels;
    for (const Stage& s : stages)
        apply_stage(s, v, n);
    std::copy(v, v + out_channels, out);
}

void Pipeline::optimize() {
    std::vector<Stage> in = std::move(stages);
    std::vector<Stage> out;
    out.reserve(in.size());
    for (Stage& s : in) {
        if (s.kind == StageKind::Matrix && is_identity_matrix(s))
            continue;
        if ((s.kind == StageKind::Curves || s.kind == StageKind::InverseCurves) &&
            all_identity(s.curves)) {
            continue;
        }
        if (!out.empty() && is_inverse_pair(out.back().kind, s.kind)) {
            out.pop_back();
            continue;
        }
        if (is_3x3(s) && !out.empty() && is_3x3(out.back())) {
            merge_into(out.back(), s);
            continue;
        }
        out.push_back(std::move(s));
    }
    stages = std::move(out);
}

}  // namespace velmora::cms
