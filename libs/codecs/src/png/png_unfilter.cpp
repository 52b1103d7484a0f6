// The one-pass road for plain PNG image data: the IDAT run is checked chunk by chunk, inflated
// in one call into a buffer of exactly the filtered size, and the rows are unfiltered in place
// and slid down to their final place in the same buffer, so the pixels leave without another
// full-size copy. Anything unusual returns nothing and the caller reads the file with libpng.
#include <libdeflate.h>

#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "png/png_format.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::codecs::png {
namespace {

bool has_type(std::span<const std::uint8_t> file, std::size_t pos, std::string_view type) {
    return std::memcmp(file.data() + pos + 4, type.data(), 4) == 0;
}

inline int paeth_scalar(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) {
        return a;
    }
    return pb <= pc ? b : c;
}

/// Sub, Average and Paeth one byte at a time; fine for 1 and 2 bytes per pixel.
template <int Filter>
void unfilter_scalar(std::uint8_t* __restrict__ cur, const std::uint8_t* __restrict__ prev,
                     std::size_t n, std::size_t bpp) {
    for (std::size_t i = 0; i < n; ++i) {
        const int a = i >= bpp ? cur[i - bpp] : 0;
        int pred = 0;
        if constexpr (Filter == 1) {
            pred = a;
        } else if constexpr (Filter == 3) {
            pred = (a + prev[i]) >> 1;
        } else {
            pred = paeth_scalar(a, prev[i], i >= bpp ? prev[i - bpp] : 0);
        }
        cur[i] = static_cast<std::uint8_t>(cur[i] + pred);
    }
}

#if defined(__SSE2__)

/// A pixel's bytes gathered in a register (no narrow stores followed by a wide load, which
/// would stall store forwarding on every pixel).
template <int Bpp>
inline std::uint64_t load_bytes(const std::uint8_t* p) {
    if constexpr (Bpp == 3) {
        std::uint16_t lo;
        std::memcpy(&lo, p, 2);
        return lo | (std::uint64_t{p[2]} << 16);
    } else if constexpr (Bpp == 4) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    } else if constexpr (Bpp == 6) {
        std::uint32_t lo;
        std::uint16_t hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 2);
        return lo | (std::uint64_t{hi} << 32);
    } else {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
}

template <int Bpp>
inline void store_bytes(std::uint8_t* p, std::uint64_t v) {
    if constexpr (Bpp == 3) {
        const auto lo = static_cast<std::uint16_t>(v);
        std::memcpy(p, &lo, 2);
        p[2] = static_cast<std::uint8_t>(v >> 16);
    } else if constexpr (Bpp == 4) {
        const auto w = static_cast<std::uint32_t>(v);
        std::memcpy(p, &w, 4);
    } else if constexpr (Bpp == 6) {
        const auto lo = static_cast<std::uint32_t>(v);
        const auto hi = static_cast<std::uint16_t>(v >> 32);
        std::memcpy(p, &lo, 4);
        std::memcpy(p + 4, &hi, 2);
    } else {
        std::memcpy(p, &v, 8);
    }
}

template <int Bpp>
inline __m128i load_pixel(const std::uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(load_bytes<Bpp>(p))),
                             _mm_setzero_si128());
}

template <int Bpp>
inline void store_pixel(std::uint8_t* p, __m128i v) {
    store_bytes<Bpp>(p, static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(v, v))));
}

inline __m128i abs16(__m128i v) {
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

inline __m128i select16(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

/// Sub, Average and Paeth a pixel at a time, the pixel's bytes in 16-bit lanes: the left
/// neighbour is the pixel just reconstructed, so pixels follow one another but their bytes
/// go together.
template <int Filter, int Bpp>
void unfilter_sse(std::uint8_t* __restrict__ cur, const std::uint8_t* __restrict__ prev,
                  std::size_t n) {
    const __m128i low = _mm_set1_epi16(0xFF);
    __m128i a = _mm_setzero_si128();
    __m128i c = _mm_setzero_si128();
    for (std::size_t i = 0; i + Bpp <= n; i += Bpp) {
        const __m128i x = load_pixel<Bpp>(cur + i);
        __m128i pred;
        if constexpr (Filter == 1) {
            pred = a;
        } else if constexpr (Filter == 3) {
            pred = _mm_srli_epi16(_mm_add_epi16(a, load_pixel<Bpp>(prev + i)), 1);
        } else {
            const __m128i b = load_pixel<Bpp>(prev + i);
            const __m128i da = _mm_sub_epi16(b, c);  // p - a
            const __m128i db = _mm_sub_epi16(a, c);  // p - b
            const __m128i pa = abs16(da), pb = abs16(db);
            const __m128i pc = abs16(_mm_add_epi16(da, db));
            const __m128i least = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
            pred =
                select16(_mm_cmpeq_epi16(pa, least), a, select16(_mm_cmpeq_epi16(pb, least), b, c));
            c = b;
        }
        a = _mm_and_si128(_mm_add_epi16(x, pred), low);
        store_pixel<Bpp>(cur + i, a);
    }
}

template <int Filter>
void unfilter_row_t(std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t bpp) {
    switch (bpp) {
        case 3:
            return unfilter_sse<Filter, 3>(cur, prev, n);
        case 4:
            return unfilter_sse<Filter, 4>(cur, prev, n);
        case 6:
            return unfilter_sse<Filter, 6>(cur, prev, n);
        case 8:
            return unfilter_sse<Filter, 8>(cur, prev, n);
        default:
            return unfilter_scalar<Filter>(cur, prev, n, bpp);
    }
}

#else

template <int Filter>
void unfilter_row_t(std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t bpp) {
    unfilter_scalar<Filter>(cur, prev, n, bpp);
}

#endif

void unfilter_up(std::uint8_t* __restrict__ cur, const std::uint8_t* __restrict__ prev,
                 std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        cur[i] = static_cast<std::uint8_t>(cur[i] + prev[i]);
    }
}

void swap_pairs(std::uint8_t* __restrict__ p, std::size_t n) {
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        const std::uint8_t t = p[i];
        p[i] = p[i + 1];
        p[i + 1] = t;
    }
}

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

/// The IDAT run starting at `pos`: every chunk's CRC checked, the payloads joined (or borrowed
/// when there is one chunk). `end` becomes the offset after the IEND chunk that must follow.
bool gather_idat(std::span<const std::uint8_t> file, std::size_t pos,
                 std::vector<std::uint8_t>& joined, std::span<const std::uint8_t>& stream,
                 std::size_t& end) {
    std::size_t first = pos, count = 0, total = 0;
    auto next_ok = [&](std::size_t at) {
        if (file.size() < 12 || at > file.size() - 12) {
            return false;
        }
        const std::uint32_t len = be32(&file[at]);
        return len <= 0x7FFFFFFF && len <= file.size() - 12 - at;
    };
    while (next_ok(pos) && has_type(file, pos, "IDAT")) {
        const std::uint32_t len = be32(&file[pos]);
        const std::uint32_t crc = libdeflate_crc32(0, &file[pos + 4], std::size_t{len} + 4);
        if (crc != be32(&file[pos + 8 + len])) {
            return false;
        }
        total += len;
        ++count;
        pos += 12 + std::size_t{len};
    }
    if (count == 0 || !next_ok(pos) || !has_type(file, pos, "IEND") || be32(&file[pos]) != 0) {
        return false;
    }
    end = pos + 12;
    if (count == 1) {
        stream = file.subspan(first + 8, total);
        return true;
    }
    joined.reserve(total);
    for (std::size_t at = first; at < pos; at += 12 + std::size_t{be32(&file[at])}) {
        joined.insert(joined.end(), &file[at + 8], &file[at + 8] + be32(&file[at]));
    }
    stream = joined;
    return true;
}

}  // namespace

bool unfilter_png_row(int filter, std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                      std::size_t bpp) {
    switch (filter) {
        case 0:
            return true;
        case 1:
            unfilter_row_t<1>(cur, prev, n, bpp);
            return true;
        case 2:
            unfilter_up(cur, prev, n);
            return true;
        case 3:
            unfilter_row_t<3>(cur, prev, n, bpp);
            return true;
        case 4:
            unfilter_row_t<4>(cur, prev, n, bpp);
            return true;
        default:
            return false;
    }
}

bool unfilter_png_rows(std::uint8_t* buf, std::size_t height, std::size_t row_bytes,
                       std::size_t bpp, bool swap16) {
    const std::vector<std::uint8_t> zeros(row_bytes, 0);
    for (std::size_t y = 0; y < height; ++y) {
        std::uint8_t* filtered = buf + y * (row_bytes + 1);
        const std::uint8_t* prev = y > 0 ? buf + (y - 1) * row_bytes : zeros.data();
        if (!unfilter_png_row(filtered[0], filtered + 1, prev, row_bytes, bpp)) {
            return false;
        }
        std::memmove(buf + y * row_bytes, filtered + 1, row_bytes);
        if (swap16 && y > 0) {
            swap_pairs(buf + (y - 1) * row_bytes, row_bytes);  // no longer the row above
        }
    }
    if (swap16 && height > 0) {
        swap_pairs(buf + (height - 1) * row_bytes, row_bytes);
    }
    return true;
}

std::optional<FastPixels> decode_png_idat_fast(std::span<const std::uint8_t> file, std::size_t idat,
                                               std::uint32_t width, std::uint32_t height,
                                               int channels, int depth) {
    if ((depth != 8 && depth != 16) || channels < 1 || channels > 4 || width == 0 || height == 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> joined;
    std::span<const std::uint8_t> stream;
    FastPixels out;
    if (!gather_idat(file, idat, joined, stream, out.end) || stream.empty() || stream[0] != 0x78) {
        return std::nullopt;  // a zlib window other than 32 KiB goes through libpng's checks
    }
    const std::size_t bpp = std::size_t(channels) * (depth / 8);
    std::size_t row_bytes = 0, filtered = 0;
    if (__builtin_mul_overflow(std::size_t{width}, bpp, &row_bytes) ||
        __builtin_mul_overflow(row_bytes + 1, std::size_t{height}, &filtered)) {
        return std::nullopt;
    }
    std::unique_ptr<libdeflate_decompressor, DecompressorFree> dec(libdeflate_alloc_decompressor());
    if (!dec) {
        return std::nullopt;
    }
    try {
        out.pixels.resize(filtered);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    std::size_t used = 0;
    if (libdeflate_zlib_decompress_ex(dec.get(), stream.data(), stream.size(), out.pixels.data(),
                                      filtered, &used, nullptr) != LIBDEFLATE_SUCCESS ||
        used != stream.size()) {
        return std::nullopt;
    }
    if (!unfilter_png_rows(out.pixels.data(), height, row_bytes, bpp, depth == 16)) {
        return std::nullopt;
    }
    out.pixels.resize(row_bytes * height);
    return out;
}

}  // namespace velmora::codecs::png
