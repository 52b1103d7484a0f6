// Applying transforms to pixel buffers: 8-bit, 16-bit and float samples, strided or in place,
// serially below 16384 pixels and in chunks of 8192 pixels on the TBB pool above. Every pixel
// is computed alone, so the bytes do not depend on the split or the thread count.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "velmora/cms/transform.hpp"

#include "tetra.hpp"

namespace velmora::cms {

namespace {

constexpr std::size_t kSerialLimit = 16384;
constexpr std::size_t kChunk = 8192;
constexpr std::size_t kBlock = 256;  // pixels per structure-of-arrays block

inline float clamp01f(float x) {
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}

inline std::uint8_t to_u8(float x) {
    const float v = std::min(clamp01f(x) * 255.0f + 0.5f, 255.0f);
    return static_cast<std::uint8_t>(static_cast<int>(v));
}

inline std::uint16_t to_u16(float x) {
    const float v = std::min(clamp01f(x) * 65535.0f + 0.5f, 65535.0f);
    return static_cast<std::uint16_t>(static_cast<int>(v));
}

inline float output_lookup(const float* __restrict__ t, float x) {
    const float u = 4095.0f * std::sqrt(std::sqrt(clamp01f(x)));
    int k = static_cast<int>(u);
    k = std::min(k, 4094);
    return t[k] + (t[k + 1] - t[k]) * (u - static_cast<float>(k));
}

// Runs f(begin, end) over pixel ranges: serial below the limit, else 8192-pixel chunks.
template <class F>
void for_chunks(std::size_t n, const F& f) {
    if (n < kSerialLimit) {
        f(std::size_t{0}, n);
        return;
    }
    const std::size_t chunks = (n + kChunk - 1) / kChunk;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, chunks), [&](const auto& r) {
        for (std::size_t c = r.begin(); c < r.end(); ++c) {
            f(c * kChunk, std::min(n, (c + 1) * kChunk));
        }
    });
}

template <class T>
void copy_extra_samples(const T* src, std::size_t ss, T* dst, std::size_t ds, std::size_t n,
                        std::size_t in, std::size_t out, std::size_t extra) {
    if (extra == 0)
        return;
    for (std::size_t p = 0; p < n; ++p)
        std::memcpy(dst + p * ds + out, src + p * ss + in, extra * sizeof(T));
}

// Matrix-shaper 8-bit kernel over one block, in structure-of-arrays form so the matrix,
// the square roots and the quantisation vectorise.
template <int In, int Out>
[[gnu::always_inline]] inline void shaper_block_u8(const ColorTransform& t,
                                                   const std::uint8_t* __restrict__ src,
                                                   std::size_t ss, std::uint8_t* __restrict__ dst,
                                                   std::size_t ds, std::size_t n) {
    float v[In][kBlock];
    float o[Out][kBlock];
    const std::vector<float>& rows = t.input_rows_u8();
    for (int c = 0; c < In; ++c) {
        if (rows.empty()) {
            for (std::size_t i = 0; i < n; ++i)
                v[c][i] = src[i * ss + c] / 255.0f;
        } else {
            const float* __restrict__ row = rows.data() + 256 * c;
            for (std::size_t i = 0; i < n; ++i)
                v[c][i] = row[src[i * ss + c]];
        }
    }
    const auto& m = t.shaper_matrix();
    for (int r = 0; r < Out; ++r) {
        if (!m) {
            for (std::size_t i = 0; i < n; ++i)
                o[r][i] = v[r < In ? r : In - 1][i];
            continue;
        }
        const float off = m->offset[r];
        const float* mr = m->matrix.data() + r * m->cols;
        for (std::size_t i = 0; i < n; ++i) {
            float acc = off;
            for (int c = 0; c < In; ++c)
                acc += mr[c] * v[c][i];
            o[r][i] = acc;
        }
    }
    const bool tables = t.has_output_tables();
    for (int r = 0; r < Out; ++r) {
        float* __restrict__ x = o[r];
        if (tables) {
            const float* __restrict__ tab = t.output_tables().data() + 4096 * r;
            float u[kBlock];
            int k[kBlock];
#pragma omp simd
            for (std::size_t i = 0; i < n; ++i) {
                u[i] = 4095.0f * std::sqrt(std::sqrt(clamp01f(x[i])));
                k[i] = std::min(static_cast<int>(u[i]), 4094);
            }
            for (std::size_t i = 0; i < n; ++i) {
                x[i] = tab[k[i]] + (tab[k[i] + 1] - tab[k[i]]) * (u[i] - static_cast<float>(k[i]));
            }
        }
        int q[kBlock];
#pragma omp simd
        for (std::size_t i = 0; i < n; ++i) {
            q[i] = static_cast<int>(std::min(clamp01f(x[i]) * 255.0f + 0.5f, 255.0f));
        }
        for (std::size_t i = 0; i < n; ++i)
            dst[i * ds + r] = static_cast<std::uint8_t>(q[i]);
    }
}

// The offset of the first corner of an 8-bit pixel's table cell, and the fractions along the
// last three axes.
template <int In>
inline std::size_t cell_u8(const ClutIndex* idx, const std::uint8_t* px, float (&f)[3]) {
    std::size_t base = 0;
    for (int ch = 0; ch < In; ++ch)
        base += idx[ch * 256 + px[ch]].offset;
    for (int ch = 0; ch < 3; ++ch)
        f[ch] = idx[(In - 3 + ch) * 256 + px[In - 3 + ch]].frac;
    return base;
}

// The corners and weights of tetra_cell without branches: the three comparisons fx >= fy, fy >= fz,
// fx >= fz name the case (the combinations the if-chain cannot reach map to any case), and a table
// gives the axis order.
inline Tetra tetra_case(const std::size_t (&s)[3], const float (&f)[3]) {
    static constexpr std::uint8_t kOrder[8][3] = {
        {2, 1, 0},  // 000: fz > fy > fx
        {0, 2, 1},  // 001: unreachable
        {1, 2, 0},  // 010: fy >= fz > fx
        {1, 0, 2},  // 011: fy > fx >= fz
        {2, 0, 1},  // 100: fz > fx >= fy
        {0, 2, 1},  // 101: fx >= fz > fy
        {0, 1, 2},  // 110: unreachable
        {0, 1, 2},  // 111: fx >= fy >= fz
    };
    const int key = (f[0] >= f[1]) * 4 + (f[1] >= f[2]) * 2 + (f[0] >= f[2]);
    const std::uint8_t* o = kOrder[key];
    return {s[o[0]], s[o[1]], f[o[0]], f[o[1]], f[o[2]]};
}

#if defined(__SSE2__)
// Four outputs at once: one 4-float load per corner, the same operations in the same order.
inline __m128 tetra4(const float* d, std::size_t base, std::size_t s_all, const Tetra& t) {
    const __m128 c0 = _mm_loadu_ps(d + base);
    const __m128 c1 = _mm_loadu_ps(d + base + t.s1);
    const __m128 c2 = _mm_loadu_ps(d + base + t.s1 + t.s2);
    const __m128 c3 = _mm_loadu_ps(d + base + s_all);
    __m128 r = _mm_add_ps(c0, _mm_mul_ps(_mm_sub_ps(c1, c0), _mm_set1_ps(t.w1)));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_sub_ps(c2, c1), _mm_set1_ps(t.w2)));
    return _mm_add_ps(r, _mm_mul_ps(_mm_sub_ps(c3, c2), _mm_set1_ps(t.w3)));
}

// Bytes of four results: min(clamp(x)*255 + 0.5, 255), truncated.
inline std::uint32_t pack_u8x4(__m128 v) {
    v = _mm_min_ps(_mm_set1_ps(1.0f), _mm_max_ps(_mm_setzero_ps(), v));
    v = _mm_min_ps(_mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)),
                   _mm_set1_ps(255.0f));
    const __m128i i = _mm_cvttps_epi32(v);
    const __m128i w = _mm_packs_epi32(i, i);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
}

template <int In>
void table_run_u8_simd4(const ColorTransform& t, const std::uint8_t* __restrict__ src,
                        std::size_t ss, std::uint8_t* __restrict__ dst, std::size_t ds,
                        std::size_t n) {
    const Clut& c = *t.table();
    const float* d = c.data().data();
    const ClutIndex* idx = t.clut_index_u8().data();
    const std::size_t* st = c.strides().data();
    const std::size_t s3[3] = {st[In - 3], st[In - 2], st[In - 1]};
    const std::size_t s_all = s3[0] + s3[1] + s3[2];
    for (std::size_t p = 0; p < n; ++p) {
        const std::uint8_t* px = src + p * ss;
        float f[3];
        const std::size_t base = cell_u8<In>(idx, px, f);
        const Tetra tc = tetra_case(s3, f);
        __m128 a = tetra4(d, base, s_all, tc);
        if constexpr (In == 4) {
            const float f0 = idx[px[0]].frac;
            if (f0 > 0.0f) {
                const __m128 b = tetra4(d, base + st[0], s_all, tc);
                a = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), _mm_set1_ps(f0)));
            }
        }
        const std::uint32_t q = pack_u8x4(a);
        std::memcpy(dst + p * ds, &q, 4);
    }
}
#endif

template <int Out>
inline void tetra_fixed(const float* __restrict__ d, std::size_t base, const std::size_t (&s)[3],
                        const float (&f)[3], float* __restrict__ out) {
    tetra_interpolate(d, base, s, f, out, std::integral_constant<int, Out>{});
}

template <int In, int Out>
void table_run_u8(const ColorTransform& t, const std::uint8_t* __restrict__ src, std::size_t ss,
                  std::uint8_t* __restrict__ dst, std::size_t ds, std::size_t n) {
    const Clut& c = *t.table();
    const float* d = c.data().data();
    const ClutIndex* idx = t.clut_index_u8().data();
    const std::size_t* st = c.strides().data();
    const std::size_t s3[3] = {st[In - 3], st[In - 2], st[In - 1]};
    const bool tables = t.has_output_tables();
    for (std::size_t p = 0; p < n; ++p) {
        const std::uint8_t* px = src + p * ss;
        float f[3];
        const std::size_t base = cell_u8<In>(idx, px, f);
        float a[Out];
        tetra_fixed<Out>(d, base, s3, f, a);
        if constexpr (In == 4) {
            const float f0 = idx[px[0]].frac;
            if (f0 > 0.0f) {
                float b[Out];
                tetra_fixed<Out>(d, base + st[0], s3, f, b);
                for (int j = 0; j < Out; ++j)
                    a[j] = a[j] + (b[j] - a[j]) * f0;
            }
        }
        std::uint8_t* q = dst + p * ds;
        if (tables) {
            for (int j = 0; j < Out; ++j)
                q[j] = to_u8(output_lookup(t.output_tables().data() + 4096 * j, a[j]));
        } else {
            for (int j = 0; j < Out; ++j)
                q[j] = to_u8(a[j]);
        }
    }
}

template <int In, int Out>
void shaper_run_u8(const ColorTransform& t, const std::uint8_t* src, std::size_t ss,
                   std::uint8_t* dst, std::size_t ds, std::size_t n) {
    for (std::size_t b = 0; b < n; b += kBlock) {
        const std::size_t m = std::min(kBlock, n - b);
        shaper_block_u8<In, Out>(t, src + b * ss, ss, dst + b * ds, ds, m);
    }
}

#if defined(__x86_64__)
// The same kernel compiled for AVX2 (wider square roots and table gathers). Without fused
// multiply-adds the operations and their order are those of the baseline, so are the bytes.
[[gnu::target("avx2")]] void shaper_run_u8_3_3_avx2(const ColorTransform& t,
                                                    const std::uint8_t* src, std::size_t ss,
                                                    std::uint8_t* dst, std::size_t ds,
                                                    std::size_t n) {
    for (std::size_t b = 0; b < n; b += kBlock) {
        const std::size_t m = std::min(kBlock, n - b);
        shaper_block_u8<3, 3>(t, src + b * ss, ss, dst + b * ds, ds, m);
    }
}

bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

void generic_run_u8(const ColorTransform& t, const std::uint8_t* src, std::size_t ss,
                    std::uint8_t* dst, std::size_t ds, std::size_t n) {
    const std::uint32_t in = t.in_channels(), out = t.out_channels();
    for (std::size_t p = 0; p < n; ++p) {
        float x[kMaxChannels] = {}, y[kMaxChannels] = {};
        for (std::uint32_t c = 0; c < in; ++c)
            x[c] = src[p * ss + c] / 255.0f;
        t.eval_pixel(x, y);
        for (std::uint32_t c = 0; c < out; ++c)
            dst[p * ds + c] = to_u8(y[c]);
    }
}

using RunU8 = void (*)(const ColorTransform&, const std::uint8_t*, std::size_t, std::uint8_t*,
                       std::size_t, std::size_t);

RunU8 choose_u8(const ColorTransform& t) {
    const std::uint32_t in = t.in_channels(), out = t.out_channels();
    if (t.form() == CompiledForm::MatrixShaper) {
        const bool m = t.shaper_matrix().has_value();
        if (in == 3 && out == 3) {
#if defined(__x86_64__)
            if (has_avx2())
                return shaper_run_u8_3_3_avx2;
#endif
            return shaper_run_u8<3, 3>;
        }
        if (in == 1 && out == 1)
            return shaper_run_u8<1, 1>;
        if (m && in == 3 && out == 1)
            return shaper_run_u8<3, 1>;
        if (m && in == 1 && out == 3)
            return shaper_run_u8<1, 3>;
    }
    if (t.form() == CompiledForm::Table) {
        const std::uint32_t ti = t.table()->inputs();
#if defined(__SSE2__)
        // Four outputs without output tables: whole corners as one vector, bytes at once.
        if (out == 4 && !t.has_output_tables()) {
            if (ti == 3)
                return table_run_u8_simd4<3>;
            if (ti == 4)
                return table_run_u8_simd4<4>;
        }
#endif
        if (ti == 3 && out == 3)
            return table_run_u8<3, 3>;
        if (ti == 3 && out == 4)
            return table_run_u8<3, 4>;
        if (ti == 3 && out == 1)
            return table_run_u8<3, 1>;
        if (ti == 4 && out == 3)
            return table_run_u8<4, 3>;
        if (ti == 4 && out == 4)
            return table_run_u8<4, 4>;
        if (ti == 4 && out == 1)
            return table_run_u8<4, 1>;
    }
    return generic_run_u8;
}

void check_strides(const ColorTransform& t, std::size_t ss, std::size_t ds) {
    if (ss < t.in_channels() || ds < t.out_channels()) {
        throw std::invalid_argument("pixel stride smaller than the channel count");
    }
}

std::size_t extra_count(const ColorTransform& t, std::size_t ss, std::size_t ds, bool copy) {
    return copy ? std::min(ss - t.in_channels(), ds - t.out_channels()) : 0;
}

template <class T, class Run>
void apply_chunked(const ColorTransform& t, std::span<const T> src, std::size_t ss,
                   std::span<T> dst, std::size_t ds, bool copy, const Run& run) {
    check_strides(t, ss, ds);
    const std::size_t extra = extra_count(t, ss, ds, copy);
    const std::size_t n = std::min(src.size() / ss, dst.size() / ds);
    for_chunks(n, [&](std::size_t b, std::size_t e) {
        run(src.data() + b * ss, ss, dst.data() + b * ds, ds, e - b, extra);
    });
}

}  // namespace

void ShaperMatrix::apply(const float* in, float* out) const {
    for (std::uint32_t i = 0; i < rows; ++i) {
        float acc = offset[i];
        for (std::uint32_t j = 0; j < cols; ++j)
            acc += matrix[i * cols + j] * in[j];
        out[i] = acc;
    }
}

void ColorTransform::apply_output_tables(const float* v, float* out) const {
    if (output_tables_.empty()) {
        std::copy(v, v + out_channels_, out);
        return;
    }
    for (std::uint32_t i = 0; i < out_channels_; ++i) {
        out[i] = output_lookup(output_tables_.data() + 4096 * i, v[i]);
    }
}

void ColorTransform::eval_pixel(const float* in, float* out) const {
    float v[kMaxChannels] = {};
    switch (form_) {
        case CompiledForm::MatrixShaper: {
            float x[kMaxChannels] = {};
            for (std::uint32_t c = 0; c < in_channels_; ++c) {
                if (input_tables_.empty()) {
                    x[c] = in[c];
                    continue;
                }
                const float* tab = input_tables_.data() + c * 4097;
                const float f = 4096.0f * in[c];
                float kf = std::floor(f);
                kf = kf > 0.0f ? (kf < 4095.0f ? kf : 4095.0f) : 0.0f;  // NaN reads as 0
                const int k = static_cast<int>(kf);
                x[c] = tab[k] + (tab[k + 1] - tab[k]) * (f - kf);
            }
            if (matrix_) {
                matrix_->apply(x, v);
            } else {
                std::copy(x, x + out_channels_, v);
            }
            break;
        }
        case CompiledForm::Table: {
            float x[kMaxChannels] = {};
            for (std::uint32_t c = 0; c < in_channels_; ++c)
                x[c] = clamp01f(in[c]);
            table_->eval(x, v);
            break;
        }
        case CompiledForm::Pipeline:
            pipeline_.eval(in, out);
            return;
    }
    apply_output_tables(v, out);
}

void ColorTransform::exact_pixel(const float* in, float* out) const {
    if (options_.float_full_pipeline || form_ == CompiledForm::Pipeline) {
        pipeline_.eval(in, out);
    } else {
        eval_pixel(in, out);
    }
}

void ColorTransform::run_u8(const std::uint8_t* src, std::size_t ss, std::uint8_t* dst,
                            std::size_t ds, std::size_t n, std::size_t extra) const {
    choose_u8 (*this)(*this, src, ss, dst, ds, n);
    copy_extra_samples(src, ss, dst, ds, n, in_channels_, out_channels_, extra);
}

void ColorTransform::run_u16(const std::uint16_t* src, std::size_t ss, std::uint16_t* dst,
                             std::size_t ds, std::size_t n, std::size_t extra) const {
    for (std::size_t p = 0; p < n; ++p) {
        float x[kMaxChannels] = {}, y[kMaxChannels] = {};
        for (std::uint32_t c = 0; c < in_channels_; ++c)
            x[c] = src[p * ss + c] / 65535.0f;
        eval_pixel(x, y);
        for (std::uint32_t c = 0; c < out_channels_; ++c)
            dst[p * ds + c] = to_u16(y[c]);
    }
    copy_extra_samples(src, ss, dst, ds, n, in_channels_, out_channels_, extra);
}

void ColorTransform::run_f32(const float* src, std::size_t ss, float* dst, std::size_t ds,
                             std::size_t n, std::size_t extra) const {
    for (std::size_t p = 0; p < n; ++p) {
        float y[kMaxChannels] = {};
        exact_pixel(src + p * ss, y);
        std::copy(y, y + out_channels_, dst + p * ds);
    }
    copy_extra_samples(src, ss, dst, ds, n, in_channels_, out_channels_, extra);
}

void ColorTransform::apply_u8_strided(std::span<const std::uint8_t> src, std::size_t ss,
                                      std::span<std::uint8_t> dst, std::size_t ds,
                                      bool copy_extra) const {
    apply_chunked<std::uint8_t>(*this, src, ss, dst, ds, copy_extra,
                                [&](auto... a) { run_u8(a...); });
}

void ColorTransform::apply_u16_strided(std::span<const std::uint16_t> src, std::size_t ss,
                                       std::span<std::uint16_t> dst, std::size_t ds,
                                       bool copy_extra) const {
    apply_chunked<std::uint16_t>(*this, src, ss, dst, ds, copy_extra,
                                 [&](auto... a) { run_u16(a...); });
}

void ColorTransform::apply_strided(std::span<const float> src, std::size_t ss, std::span<float> dst,
                                   std::size_t ds, bool copy_extra) const {
    apply_chunked<float>(*this, src, ss, dst, ds, copy_extra, [&](auto... a) { run_f32(a...); });
}

void ColorTransform::apply_parallel(SampleFormat format, std::vector<TransformJob> jobs,
                                    std::size_t ss, std::size_t ds, bool copy_extra) const {
    check_strides(*this, ss, ds);
    const std::size_t extra = extra_count(*this, ss, ds, copy_extra);
    auto one = [&](const TransformJob& j) {
        switch (format) {
            case SampleFormat::U8: {
                const std::size_t n = std::min(j.src.size() / ss, j.dst.size() / ds);
                run_u8(j.src.data(), ss, j.dst.data(), ds, n, extra);
                break;
            }
            case SampleFormat::U16: {
                std::vector<std::uint16_t> s(j.src.size() / 2), d(j.dst.size() / 2);
                std::memcpy(s.data(), j.src.data(), s.size() * 2);
                std::memcpy(d.data(), j.dst.data(), d.size() * 2);
                run_u16(s.data(), ss, d.data(), ds, std::min(s.size() / ss, d.size() / ds), extra);
                std::memcpy(j.dst.data(), d.data(), d.size() * 2);
                break;
            }
            case SampleFormat::F32: {
                std::vector<float> s(j.src.size() / 4), d(j.dst.size() / 4);
                std::memcpy(s.data(), j.src.data(), s.size() * 4);
                std::memcpy(d.data(), j.dst.data(), d.size() * 4);
                run_f32(s.data(), ss, d.data(), ds, std::min(s.size() / ss, d.size() / ds), extra);
                std::memcpy(j.dst.data(), d.data(), d.size() * 4);
                break;
            }
        }
    };
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, jobs.size(), 1), [&](const auto& r) {
        for (std::size_t i = r.begin(); i < r.end(); ++i)
            one(jobs[i]);
    });
}

void ColorTransform::apply_in_place(std::span<float> buf, std::size_t stride) const {
    if (stride < std::max(in_channels_, out_channels_))
        throw std::invalid_argument("stride too small");
    const std::size_t n = buf.size() / stride;
    for_chunks(n, [&](std::size_t b, std::size_t e) {
        for (std::size_t p = b; p < e; ++p) {
            float y[kMaxChannels] = {};
            float* px = buf.data() + p * stride;
            float x[kMaxChannels] = {};
            std::copy(px, px + std::min<std::size_t>(stride, kMaxChannels), x);
            exact_pixel(x, y);
            std::copy(y, y + out_channels_, px);
        }
    });
}

}  // namespace velmora::cms
