// Stage pipelines: the ordered steps (curves, matrices, look-up tables, PCS conversions) that
// every colour conversion evaluates on one pixel of up to 16 float channels.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "velmora/cms/clut.hpp"
#include "velmora/cms/tone_curve.hpp"

namespace velmora::cms {

inline constexpr std::uint32_t kMaxChannels = 16;

enum class StageKind : std::uint8_t {
    Curves,
    InverseCurves,
    Matrix,
    Clut,
    LabToXyz,
    XyzToLab,
    DecodeLab,
    EncodeLab,
    DecodeLabV2,
    EncodeLabV2,
    DecodeXyz,
    EncodeXyz,
    Clamp,
};

/// One step. Only the fields of its kind are meaningful.
struct Stage {
    StageKind kind = StageKind::Clamp;
    std::vector<ToneCurve> curves;     // Curves, InverseCurves
    std::vector<double> matrix;        // Matrix: rows*cols, row-major
    std::vector<double> offset;        // Matrix: one per row
    std::uint32_t rows = 0, cols = 0;  // Matrix
    std::shared_ptr<const Clut> clut;  // Clut (shared read-only between copies)

    static Stage make(StageKind k) { return Stage{k, {}, {}, {}, 0, 0, {}}; }
    static Stage curves_stage(std::vector<ToneCurve> c);
    static Stage inverse_curves_stage(std::vector<ToneCurve> c);
    static Stage matrix_stage(std::uint32_t rows, std::uint32_t cols, std::vector<double> m,
                              std::vector<double> offset);
    static Stage clut_stage(Clut c);
    static Stage clut_stage(std::shared_ptr<const Clut> c);

    friend bool operator==(const Stage& a, const Stage& b);
};

/// A 3x3 matrix stage with zero offsets from nine row-major values.
Stage matrix_stage_3x3(const double (&m)[9]);

struct Pipeline {
    std::vector<Stage> stages;
    std::uint32_t in_channels = 0;
    std::uint32_t out_channels = 0;

    /// Wraps stages with the channel-count rule.
    static Pipeline make(std::vector<Stage> stages, std::uint32_t in_channels);
    /// A Matrix sets the count to its rows, a Clut to its outputs; others keep it.
    static std::uint32_t out_channels_for(const std::vector<Stage>& stages, std::uint32_t in);

    /// Reads in_channels values, writes out_channels values; allocates nothing.
    void eval(const float* in, float* out) const;
    /// Drops identities, cancels inverse PCS pairs and merges consecutive 3x3 matrices.
    void optimize();
};

}  // namespace velmora::cms
