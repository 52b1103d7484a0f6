// Filtering and compressing PNG rows in independent raw-deflate pieces. Every piece starts a
// fresh compressor and ends on a byte boundary (sync flush, or the final block), so the pieces
// laid end to end form one deflate stream; each is written at its own index.
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "png/png_format.hpp"

namespace velmora::codecs::png {
namespace {

struct Context {
    std::span<const std::uint8_t> rows;
    std::span<const std::uint8_t> prior;
    std::size_t row_bytes;
    std::size_t bpp;
    int level;
    bool finish;
    std::size_t total_rows;
};

inline unsigned cost(std::uint8_t v) {
    return v < 128 ? v : 256u - v;
}

inline std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) {
        return static_cast<std::uint8_t>(a);
    }
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

/// Filters one row with filter type T into `out` in blocks of 256 bytes, stopping once the
/// score reaches `limit` (the returned score is then >= limit).
template <int T>
std::uint64_t filter_row_t(const std::uint8_t* __restrict__ cur,
                           const std::uint8_t* __restrict__ up, std::size_t n, std::size_t bpp,
                           std::uint8_t* __restrict__ out, std::uint64_t limit) {
    std::uint64_t sum = 0;
    for (std::size_t i0 = 0; i0 < n; i0 += 256) {
        const std::size_t i1 = std::min(n, i0 + 256);
        unsigned part = 0;
        for (std::size_t i = i0; i < i1; ++i) {
            const int a = i >= bpp ? cur[i - bpp] : 0;
            const int b = up[i];
            std::uint8_t v;
            if constexpr (T == 1) {
                v = static_cast<std::uint8_t>(cur[i] - a);
            } else if constexpr (T == 2) {
                v = static_cast<std::uint8_t>(cur[i] - b);
            } else if constexpr (T == 3) {
                v = static_cast<std::uint8_t>(cur[i] - ((a + b) >> 1));
            } else {
                const int c = i >= bpp ? up[i - bpp] : 0;
                v = static_cast<std::uint8_t>(cur[i] - paeth(a, b, c));
            }
            out[i] = v;
            part += cost(v);
        }
        sum += part;
        if (sum >= limit) {
            return sum;
        }
    }
    return sum;
}

std::uint64_t filter_row(int type, const std::uint8_t* cur, const std::uint8_t* up, std::size_t n,
                         std::size_t bpp, std::uint8_t* out, std::uint64_t limit) {
    switch (type) {
        case 1:
            return filter_row_t<1>(cur, up, n, bpp, out, limit);
        case 2:
            return filter_row_t<2>(cur, up, n, bpp, out, limit);
        case 3:
            return filter_row_t<3>(cur, up, n, bpp, out, limit);
        default:
            return filter_row_t<4>(cur, up, n, bpp, out, limit);
    }
}

std::optional<DeflatePiece> compress_png_rows(const Context& cx, std::size_t first,
                                              std::size_t end) {
    const std::size_t rb = cx.row_bytes;
    const std::size_t count = end - first;
    std::vector<std::uint8_t> filtered((rb + 1) * count);
    std::vector<std::uint8_t> scratch(rb);
    std::vector<std::uint8_t> zeros;
    const std::uint8_t* prior = cx.prior.data();
    if (cx.prior.size() < rb) {
        zeros.assign(rb, 0);
        prior = zeros.data();
    }
    for (std::size_t y = first; y < end; ++y) {
        const std::uint8_t* cur = cx.rows.data() + y * rb;
        const std::uint8_t* up = y > 0 ? cur - rb : prior;
        std::uint8_t* dst = &filtered[(y - first) * (rb + 1)];
        dst[0] = 0;
        std::memcpy(dst + 1, cur, rb);
        if (cx.level == 0) {
            continue;
        }
        std::uint64_t best = 0;
        for (std::size_t i = 0; i < rb; ++i) {
            best += cost(cur[i]);
        }
        for (int type = 1; type <= 4 && best != 0; ++type) {
            const std::uint64_t s = filter_row(type, cur, up, rb, cx.bpp, scratch.data(), best);
            if (s < best) {
                best = s;
                dst[0] = static_cast<std::uint8_t>(type);
                std::memcpy(dst + 1, scratch.data(), rb);
            }
        }
    }
    DeflatePiece piece;
    piece.filtered_length = filtered.size();
    piece.adler = static_cast<std::uint32_t>(adler32_z(1, filtered.data(), filtered.size()));
    const std::size_t cap = filtered.size() + filtered.size() / 8 + 1024;
    piece.compressed.resize(cap);
    z_stream zs{};
    const int strategy = cx.level <= 1 ? Z_FIXED : Z_DEFAULT_STRATEGY;
    if (deflateInit2(&zs, cx.level, Z_DEFLATED, -15, 8, strategy) != Z_OK) {
        return std::nullopt;
    }
    zs.next_in = filtered.data();
    zs.avail_in = static_cast<uInt>(filtered.size());
    zs.next_out = piece.compressed.data();
    zs.avail_out = static_cast<uInt>(cap);
    const bool last = cx.finish && end == cx.total_rows;
    const int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool good =
        last ? rc == Z_STREAM_END : (rc == Z_OK && zs.avail_in == 0 && zs.avail_out > 0);
    piece.compressed.resize(cap - zs.avail_out);
    deflateEnd(&zs);
    if (!good) {
        return std::nullopt;
    }
    return piece;
}

}  // namespace

std::optional<std::vector<DeflatePiece>> deflate_png_parallel(
    std::span<const std::uint8_t> rows, std::span<const std::uint8_t> prior_row,
    std::size_t row_bytes, std::size_t bpp, std::size_t rows_per_piece, int level, bool finish,
    int threads) {
    if (row_bytes == 0 || rows_per_piece == 0) {
        return std::nullopt;
    }
    const std::size_t total = rows.size() / row_bytes;
    const Context cx{rows, prior_row, row_bytes, bpp, level, finish, total};
    const std::size_t pieces = (total + rows_per_piece - 1) / rows_per_piece;
    std::vector<std::optional<DeflatePiece>> out(pieces);
    auto run = [&](std::size_t k) {
        out[k] =
            compress_png_rows(cx, k * rows_per_piece, std::min((k + 1) * rows_per_piece, total));
    };
    if (threads > 1 && pieces >= 2) {
        tbb::task_arena arena(std::min<int>(threads, static_cast<int>(pieces)));
        arena.execute(
            [&] { tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t k) { run(k); }); });
    } else {
        for (std::size_t k = 0; k < pieces; ++k) {
            run(k);
        }
    }
    std::vector<DeflatePiece> result;
    result.reserve(pieces);
    for (auto& p : out) {
        if (!p) {
            return std::nullopt;
        }
        result.push_back(std::move(*p));
    }
    return result;
}

}  // namespace velmora::codecs::png
