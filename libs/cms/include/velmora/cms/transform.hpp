// Colour transforms between two profiles for one rendering intent, with black-point
// compensation: built once from the joined stage lists, compiled into a matrix-shaper, a
// sampled table or the stage list itself, shared read-only and applied to pixel buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <tl/expected.hpp>

#include "velmora/base/types.hpp"
#include "velmora/cms/pipeline.hpp"
#include "velmora/cms/profile.hpp"

namespace velmora::cms {

struct TransformOptions {
    RenderingIntent intent = RenderingIntent::RelativeColorimetric;
    bool black_point_compensation = true;
    bool float_full_pipeline = true;
    friend bool operator==(const TransformOptions&, const TransformOptions&) = default;
};

struct ShaperMatrix {
    std::uint32_t rows = 0, cols = 0;
    std::vector<float> matrix;  // rows*cols, row-major
    std::vector<float> offset;  // rows
    /// out[i] = offset[i] + sum_j matrix[i*cols+j]*in[j] for i < rows.
    void apply(const float* in, float* out) const;
};

enum class CompiledForm : std::uint8_t { MatrixShaper, Table, Pipeline };

struct ClutIndex {
    std::uint32_t offset = 0;  // in float elements of the table data
    float frac = 0.0f;
};

/// One (source bytes, destination bytes) pair of ColorTransform::apply_parallel.
struct TransformJob {
    std::span<const std::uint8_t> src;
    std::span<std::uint8_t> dst;
};

class ColorTransform {
public:
    /// Builds a fresh transform (no cache).
    static tl::expected<ColorTransform, IccError> create(const IccProfile& src,
                                                         const IccProfile& dst,
                                                         TransformOptions options);
    /// The same through the process-wide cache, shared.
    static tl::expected<std::shared_ptr<const ColorTransform>, IccError> between(
        const IccProfile& src, const IccProfile& dst, TransformOptions options);
    /// Simplifies the pipeline and compiles it.
    static ColorTransform compile(Pipeline pipeline, TransformOptions options);

    // --- Application (all bytes independent of the thread count) ---
    /// Strides count samples per pixel. A stride below the channel count throws
    /// std::invalid_argument("pixel stride smaller than the channel count") before writing.
    void apply_u8_strided(std::span<const std::uint8_t> src, std::size_t src_stride,
                          std::span<std::uint8_t> dst, std::size_t dst_stride,
                          bool copy_extra) const;
    void apply_u16_strided(std::span<const std::uint16_t> src, std::size_t src_stride,
                           std::span<std::uint16_t> dst, std::size_t dst_stride,
                           bool copy_extra) const;
    void apply_strided(std::span<const float> src, std::size_t src_stride, std::span<float> dst,
                       std::size_t dst_stride, bool copy_extra) const;
    /// Jobs must not overlap; U16 and F32 samples are little-endian.
    void apply_parallel(SampleFormat format, std::vector<TransformJob> jobs, std::size_t src_stride,
                        std::size_t dst_stride, bool copy_extra) const;
    /// Throws std::invalid_argument("stride too small") when stride < max(in, out).
    void apply_in_place(std::span<float> buf, std::size_t stride) const;

    void run_u8(const std::uint8_t* src, std::size_t src_stride, std::uint8_t* dst,
                std::size_t dst_stride, std::size_t n, std::size_t extra) const;
    void run_u16(const std::uint16_t* src, std::size_t src_stride, std::uint16_t* dst,
                 std::size_t dst_stride, std::size_t n, std::size_t extra) const;
    void run_f32(const float* src, std::size_t src_stride, float* dst, std::size_t dst_stride,
                 std::size_t n, std::size_t extra) const;

    /// One pixel through the compiled form (ignores float_full_pipeline).
    void eval_pixel(const float* in, float* out) const;
    void apply_output_tables(const float* v, float* out) const;

    // --- Read-only state ---
    const Pipeline& pipeline() const { return pipeline_; }
    CompiledForm form() const { return form_; }
    const std::vector<float>& input_tables() const { return input_tables_; }
    const std::vector<float>& input_rows_u8() const { return input_rows_u8_; }
    const std::optional<ShaperMatrix>& shaper_matrix() const { return matrix_; }
    const std::shared_ptr<const Clut>& table() const { return table_; }
    const std::vector<ClutIndex>& clut_index_u8() const { return clut_index_u8_; }
    const std::vector<float>& output_tables() const { return output_tables_; }
    bool has_output_tables() const { return !output_tables_.empty(); }
    std::uint32_t in_channels() const { return in_channels_; }
    std::uint32_t out_channels() const { return out_channels_; }
    const TransformOptions& options() const { return options_; }

private:
    friend struct TransformBuilder;
    void exact_pixel(const float* in, float* out) const;

    Pipeline pipeline_;
    CompiledForm form_ = CompiledForm::Pipeline;
    std::vector<float> input_tables_;   // 4097 per input channel
    std::vector<float> input_rows_u8_;  // 256 per input channel
    std::optional<ShaperMatrix> matrix_;
    std::shared_ptr<const Clut> table_;
    std::vector<ClutIndex> clut_index_u8_;  // 256 per table input
    std::vector<float> output_tables_;      // 4096 per output channel
    std::uint32_t in_channels_ = 0;
    std::uint32_t out_channels_ = 0;
    TransformOptions options_;
};

/// The joined stages: source device-to-PCS, connection, destination PCS-to-device.
tl::expected<std::vector<Stage>, IccError> build_transform_stages(const IccProfile& src,
                                                                  const IccProfile& dst,
                                                                  RenderingIntent intent,
                                                                  bool black_point_compensation);
/// Black point luminance Y in 0..0.5.
tl::expected<double, IccError> detect_black_point(const IccProfile& p, RenderingIntent intent);
/// Device white of a colour space: Lab, Rgb, Gray, Cmyk, Cmy; none otherwise.
std::optional<std::vector<float>> device_white(IccColorSpace space);

}  // namespace velmora::cms
