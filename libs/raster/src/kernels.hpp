// Row kernels of the sample codec: decode a run of stored samples to unit floats and encode
// floats back, with exactly the arithmetic of the one-pixel codec. Flat over samples, so the
// compiler vectorises them.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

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

template <SampleFormat S>
void encode_run(const float* __restrict__ src, std::uint8_t* __restrict__ dst, std::size_t n) {
    if constexpr (S == SampleFormat::U8) {
        for (std::size_t i = 0; i < n; ++i)
            dst[i] = color::encode_u8(src[i]);
    } else if constexpr (S == SampleFormat::U16) {
        for (std::size_t i = 0; i < n; ++i) {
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
