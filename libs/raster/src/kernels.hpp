// Row kernels of the sample codec: decode a run of stored samples to unit floats and encode
// floats back, with exactly the arithmetic of the one-pixel codec. Flat over samples, so the
// compiler vectorises them; the encoders pack with SSE2 where the target has it, since the
// compiler's own packing of 32-bit lanes into bytes was the write path's bottleneck.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "velmora/color/pixel.hpp"

namespace velmora::raster::detail {

static_assert(std::endian::native == std::endian::little, "samples are stored little-endian");

template <SampleFormat S>
void decode_run(const std::uint8_t* __restrict__ src, float* __restrict__ dst, std::size_t n) {
    if constexpr (S == SampleFormat::U8) {
        for (std::size_t i = 0; i < n; ++i)
            dst[i] = static_cast<float>(src[i]) / 255.0f;
    } else if constexpr (S == SampleFormat::U16) {
        for (std::size_t i = 0; i < n; ++i) {
            std::uint16_t v;
            std::memcpy(&v, src + 2 * i, 2);
            dst[i] = static_cast<float>(v) / 65535.0f;
        }
    } else {
        std::memcpy(dst, src, n * 4);
    }
}

#if defined(__SSE2__)
// The encoding rule on four floats: max with 0 first (a NaN gives the second operand, 0), then
// min with 1, times the scale, plus 0.5, truncated: the operations of the scalar rule.
inline __m128i encode_lanes(const float* src, __m128 scale) {
    __m128 v = _mm_max_ps(_mm_loadu_ps(src), _mm_setzero_ps());
    v = _mm_min_ps(v, _mm_set1_ps(1.0f));
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, scale), _mm_set1_ps(0.5f)));
}

// 16 samples to U8 per step; returns how many were done.
inline std::size_t encode_u8_sse2(const float* src, std::uint8_t* dst, std::size_t n) {
    const __m128 scale = _mm_set1_ps(255.0f);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i a =
            _mm_packs_epi32(encode_lanes(src + i, scale), encode_lanes(src + i + 4, scale));
        const __m128i b =
            _mm_packs_epi32(encode_lanes(src + i + 8, scale), encode_lanes(src + i + 12, scale));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(a, b));
    }
    return i;
}

// 8 samples to little-endian U16 per step, biased into the signed range for the pack.
inline std::size_t encode_u16_sse2(const float* src, std::uint8_t* dst, std::size_t n) {
    const __m128 scale = _mm_set1_ps(65535.0f);
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i a = _mm_sub_epi32(encode_lanes(src + i, scale), bias);
        const __m128i b = _mm_sub_epi32(encode_lanes(src + i + 4, scale), bias);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i),
                         _mm_xor_si128(_mm_packs_epi32(a, b), flip));
    }
    return i;
}
#endif

template <SampleFormat S>
void encode_run(const float* __restrict__ src, std::uint8_t* __restrict__ dst, std::size_t n) {
    std::size_t i = 0;
    if constexpr (S == SampleFormat::U8) {
#if defined(__SSE2__)
        i = encode_u8_sse2(src, dst, n);
#endif
        for (; i < n; ++i)
            dst[i] = color::encode_u8(src[i]);
    } else if constexpr (S == SampleFormat::U16) {
#if defined(__SSE2__)
        i = encode_u16_sse2(src, dst, n);
#endif
        for (; i < n; ++i) {
            const std::uint16_t v = color::encode_u16(src[i]);
            std::memcpy(dst + 2 * i, &v, 2);
        }
    } else {
        std::memcpy(dst, src, n * 4);
    }
}

inline void decode_samples(SampleFormat s, const std::uint8_t* src, float* dst, std::size_t n) {
    switch (s) {
        case SampleFormat::U8:
            return decode_run<SampleFormat::U8>(src, dst, n);
        case SampleFormat::U16:
            return decode_run<SampleFormat::U16>(src, dst, n);
        case SampleFormat::F32:
            return decode_run<SampleFormat::F32>(src, dst, n);
    }
}

inline void encode_samples(SampleFormat s, const float* src, std::uint8_t* dst, std::size_t n) {
    switch (s) {
        case SampleFormat::U8:
            return encode_run<SampleFormat::U8>(src, dst, n);
        case SampleFormat::U16:
            return encode_run<SampleFormat::U16>(src, dst, n);
        case SampleFormat::F32:
            return encode_run<SampleFormat::F32>(src, dst, n);
    }
}

/// Repeats one pixel of `size` elements `count` times.
template <class T>
void repeat_pixel(T* __restrict__ dst, const T* __restrict__ px, std::size_t size,
                  std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        std::memcpy(dst + i * size, px, size * sizeof(T));
}

}  // namespace velmora::raster::detail
