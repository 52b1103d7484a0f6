// Compiling a pipeline into its fast form (matrix-shaper, sampled table or the stages
// themselves), the output tables of inverse curves, the white fix, and transform creation.
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "velmora/cms/transform.hpp"

namespace velmora::cms {

struct TransformBuilder {
    static void build_matrix_shaper(ColorTransform& t, const std::vector<ToneCurve>* curves,
                                    std::uint32_t channels, const Stage* matrix);
    static void build_table(ColorTransform& t, const std::vector<Stage>& stages);
    static void build_output_tables(ColorTransform& t, const std::vector<ToneCurve>& curves);
    static void fix_white(ColorTransform& t, IccColorSpace src, IccColorSpace dst);
};

namespace {

constexpr std::size_t kInputTable = 4097;
constexpr std::size_t kOutputTable = 4096;

std::uint32_t grid_for(std::uint32_t inputs) {
    switch (inputs) {
        case 1:
            return 4096;
        case 2:
        case 3:
            return 33;
        default:
            return 17;
    }
}

bool has_clut(const std::vector<Stage>& s) {
    for (const Stage& st : s) {
        if (st.kind == StageKind::Clut)
            return true;
    }
    return false;
}

}  // namespace

void TransformBuilder::build_matrix_shaper(ColorTransform& t, const std::vector<ToneCurve>* curves,
                                           std::uint32_t channels, const Stage* matrix) {
    t.form_ = CompiledForm::MatrixShaper;
    if (curves) {
        t.input_rows_u8_.resize(std::size_t(channels) * 256);
        t.input_tables_.resize(std::size_t(channels) * kInputTable);
        for (std::uint32_t c = 0; c < channels; ++c) {
            const ToneCurve& curve = (*curves)[c];
            for (int j = 0; j < 256; ++j) {
                t.input_rows_u8_[c * 256 + j] = static_cast<float>(curve.eval(j / 255.0));
            }
            for (std::size_t j = 0; j < kInputTable; ++j) {
                t.input_tables_[c * kInputTable + j] = static_cast<float>(curve.eval(j / 4096.0));
            }
        }
    }
    if (matrix) {
        ShaperMatrix m;
        m.rows = matrix->rows;
        m.cols = matrix->cols;
        for (double v : matrix->matrix)
            m.matrix.push_back(static_cast<float>(v));
        for (double v : matrix->offset)
            m.offset.push_back(static_cast<float>(v));
        t.matrix_ = std::move(m);
    }
}

void TransformBuilder::build_table(ColorTransform& t, const std::vector<Stage>& stages) {
    const std::uint32_t in = t.in_channels_;
    const Pipeline p = Pipeline::make(stages, in);
    const std::uint32_t g = grid_for(in);
    const std::uint32_t outs = p.out_channels;
    std::size_t nodes = 1;
    for (std::uint32_t i = 0; i < in; ++i)
        nodes *= g;
    std::vector<float> data(nodes * outs);
    // Every node is written at its own index, so the table does not depend on the split.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, nodes, 1024), [&](const auto& r) {
        float x[kMaxChannels] = {};
        float y[kMaxChannels] = {};
        for (std::size_t node = r.begin(); node < r.end(); ++node) {
            std::size_t rest = node;
            for (std::uint32_t i = in; i-- > 0;) {
                x[i] = static_cast<float>(static_cast<double>(rest % g) / (g - 1));
                rest /= g;
            }
            p.eval(x, y);
            std::copy(y, y + outs, &data[node * outs]);
        }
    });
    auto clut =
        std::make_shared<const Clut>(std::vector<std::uint32_t>(in, g), outs, std::move(data));
    if (in >= 2) {
        t.clut_index_u8_.resize(std::size_t(in) * 256);
        for (std::uint32_t i = 0; i < in; ++i) {
            const std::size_t stride = clut->strides()[i];
            for (int v = 0; v < 256; ++v) {
                const float xf = v / 255.0f * static_cast<float>(g - 1);
                std::uint32_t k = static_cast<std::uint32_t>(xf);
                if (k > g - 2)
                    k = g - 2;
                t.clut_index_u8_[i * 256 + v] = {static_cast<std::uint32_t>(k * stride),
                                                 xf - static_cast<float>(k)};
            }
        }
    }
    t.table_ = std::move(clut);
    t.form_ = CompiledForm::Table;
}

void TransformBuilder::build_output_tables(ColorTransform& t,
                                           const std::vector<ToneCurve>& curves) {
    t.output_tables_.resize(curves.size() * kOutputTable);
    for (std::size_t k = 0; k < curves.size(); ++k) {
        for (std::size_t l = 0; l < kOutputTable; ++l) {
            const double u = static_cast<double>(l) / 4095.0;
            const double x = u * u * u * u;
            const double v = curves[k].eval_inverse(x);
            t.output_tables_[k * kOutputTable + l] =
                static_cast<float>(v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0);
        }
    }
}

void TransformBuilder::fix_white(ColorTransform& t, IccColorSpace src, IccColorSpace dst) {
    const auto ws = device_white(src);
    const auto wd = device_white(dst);
    if (!ws || !wd)
        return;
    std::vector<float> target = *wd;
    if (t.has_output_tables()) {
        if (dst.kind != ColorSpaceKind::Rgb && dst.kind != ColorSpaceKind::Gray)
            return;
        target.assign(wd->size(), 1.0f);
    }
    if (t.form_ != CompiledForm::Table)
        return;
    const Clut& c = *t.table_;
    if (c.inputs() != ws->size() || c.outputs() != target.size())
        return;
    std::size_t offset = 0;
    for (std::uint32_t i = 0; i < c.inputs(); ++i) {
        const double p = (c.grid_points()[i] - 1.0) * (*ws)[i];
        const double node = std::round(p);
        if (std::fabs(p - node) > 1e-6)
            return;
        offset += static_cast<std::size_t>(node) * c.strides()[i];
    }
    std::vector<float> data = c.data();
    std::copy(target.begin(), target.end(), data.begin() + offset);
    t.table_ = std::make_shared<const Clut>(c.grid_points(), c.outputs(), std::move(data));
}

ColorTransform ColorTransform::compile(Pipeline pipeline, TransformOptions options) {
    ColorTransform t;
    pipeline.optimize();
    const std::uint32_t in = pipeline.in_channels, out = pipeline.out_channels;
    std::vector<Stage> s = pipeline.stages;
    t.pipeline_ = std::move(pipeline);
    t.in_channels_ = in;
    t.out_channels_ = out;
    t.options_ = options;
    if (!s.empty() && s.back().kind == StageKind::InverseCurves && s.back().curves.size() == out) {
        TransformBuilder::build_output_tables(t, s.back().curves);
        s.pop_back();
        if (!s.empty() && s.back().kind == StageKind::Clamp)
            s.pop_back();
    }
    auto curves_with = [&](const Stage& st) {
        return st.kind == StageKind::Curves && st.curves.size() == in;
    };
    if (s.size() == 2 && curves_with(s[0]) && s[1].kind == StageKind::Matrix) {
        TransformBuilder::build_matrix_shaper(t, &s[0].curves, in, &s[1]);
    } else if (s.size() == 1 && curves_with(s[0])) {
        TransformBuilder::build_matrix_shaper(t, &s[0].curves, in, nullptr);
    } else if (s.size() == 1 && s[0].kind == StageKind::Matrix) {
        TransformBuilder::build_matrix_shaper(t, nullptr, in, &s[0]);
    } else if (s.empty()) {
        TransformBuilder::build_matrix_shaper(t, nullptr, in, nullptr);
    } else if (!has_clut(s)) {
        t.form_ = CompiledForm::Pipeline;
    } else if (in >= 1 && in <= 4) {
        TransformBuilder::build_table(t, s);
    } else {
        t.form_ = CompiledForm::Pipeline;
    }
    return t;
}

tl::expected<ColorTransform, IccError> ColorTransform::create(const IccProfile& src,
                                                              const IccProfile& dst,
                                                              TransformOptions options) {
    auto stages =
        build_transform_stages(src, dst, options.intent, options.black_point_compensation);
    if (!stages)
        return tl::unexpected(stages.error());
    const std::uint32_t in = std::min(src.color_space.channel_count(), kMaxChannels);
    ColorTransform t = compile(Pipeline::make(std::move(*stages), in), options);
    if (options.intent != RenderingIntent::AbsoluteColorimetric) {
        TransformBuilder::fix_white(t, src.color_space, dst.color_space);
    }
    return t;
}

}  // namespace velmora::cms
