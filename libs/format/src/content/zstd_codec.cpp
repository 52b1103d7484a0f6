// Zstandard encoding and bounded decoding of bundle entries.
#include "content/zstd_codec.hpp"

#include <fmt/format.h>
#include <zstd.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

namespace velmora::format {

namespace {

struct CCtxDeleter {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DCtxDeleter {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

ZSTD_CCtx* thread_encoder() {
    thread_local std::unique_ptr<ZSTD_CCtx, CCtxDeleter> ctx;
    if (!ctx) {
        ctx.reset(ZSTD_createCCtx());
        ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_compressionLevel, 1);
        ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_windowLog, 17);
        ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_contentSizeFlag, 0);
        ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_checksumFlag, 1);
        ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_dictIDFlag, 0);
    }
    return ctx.get();
}

ZSTD_DCtx* thread_decoder() {
    thread_local std::unique_ptr<ZSTD_DCtx, DCtxDeleter> ctx;
    if (!ctx)
        ctx.reset(ZSTD_createDCtx());
    ZSTD_DCtx_reset(ctx.get(), ZSTD_reset_session_and_parameters);
    ZSTD_DCtx_setParameter(ctx.get(), ZSTD_d_windowLogMax, kMaxZstdWindowLog);
    return ctx.get();
}

BundleError zstd_error(std::string_view entry, std::string_view what) {
    return BundleError::corrupt(fmt::format("{}: zstd: {}", entry, what));
}

// Streams `in` into `out` until the output is full, the input is used up, or a frame ends with
// no input left. Returns the decoder's last hint (0 at a frame end) or an error.
tl::expected<std::size_t, BundleError> pump(ZSTD_DCtx* d, ZSTD_inBuffer& in, ZSTD_outBuffer& out,
                                            std::string_view entry, std::size_t prev_hint = 1) {
    std::size_t hint = prev_hint;
    // A finished frame with no input left stays finished: another call would start a new one.
    if (hint == 0 && in.pos == in.size)
        return hint;
    while (out.pos < out.size) {
        const std::size_t before_in = in.pos;
        const std::size_t before_out = out.pos;
        hint = ZSTD_decompressStream(d, &out, &in);
        if (ZSTD_isError(hint))
            return tl::unexpected(zstd_error(entry, ZSTD_getErrorName(hint)));
        if (hint == 0 && in.pos == in.size)
            break;
        if (in.pos == before_in && out.pos == before_out)
            break;  // no progress: input ended
    }
    return hint;
}

constexpr std::uint64_t kReserveCap = 64ull << 20;

}  // namespace

std::vector<std::uint8_t> zstd_compress_entry(std::span<const std::uint8_t> bytes) {
    thread_local std::vector<std::uint8_t> scratch;
    const std::size_t bound = ZSTD_compressBound(bytes.size());
    if (scratch.size() < bound)
        scratch.resize(bound);
    const std::size_t n =
        ZSTD_compress2(thread_encoder(), scratch.data(), bound, bytes.data(), bytes.size());
    // With a buffer of the bound size and fixed valid parameters the encoder cannot fail.
    if (ZSTD_isError(n))
        return {};
    return std::vector<std::uint8_t>(scratch.begin(), scratch.begin() + static_cast<long>(n));
}

tl::expected<void, BundleError> zstd_decode_exact(std::span<const std::uint8_t> compressed,
                                                  std::span<std::uint8_t> dst,
                                                  std::string_view entry_name) {
    ZSTD_DCtx* d = thread_decoder();
    ZSTD_inBuffer in{compressed.data(), compressed.size(), 0};
    ZSTD_outBuffer out{dst.data(), dst.size(), 0};
    auto hint = pump(d, in, out, entry_name);
    if (!hint)
        return tl::unexpected(hint.error());
    std::size_t produced = out.pos;
    if (produced == dst.size() && !(*hint == 0 && in.pos == in.size)) {
        // Probe for one byte past the expected length.
        std::uint8_t extra = 0;
        ZSTD_outBuffer one{&extra, 1, 0};
        auto more = pump(d, in, one, entry_name);
        if (!more)
            return tl::unexpected(more.error());
        produced += one.pos;
        hint = more;
    }
    if (produced == dst.size() && *hint != 0) {
        return tl::unexpected(zstd_error(entry_name, "truncated frame"));
    }
    if (produced != dst.size()) {
        if (produced < dst.size() && *hint != 0) {
            return tl::unexpected(zstd_error(entry_name, "truncated frame"));
        }
        return tl::unexpected(BundleError::corrupt(
            fmt::format("{}: expected {} bytes, got {}", entry_name, dst.size(), produced)));
    }
    return {};
}

tl::expected<std::vector<std::uint8_t>, BundleError> zstd_decode_limited(
    std::span<const std::uint8_t> compressed, std::uint64_t limit, bool exact,
    std::uint64_t expected, std::string_view entry_name) {
    if (exact) {
        std::vector<std::uint8_t> out;
        try {
            out.resize(static_cast<std::size_t>(std::min(expected, limit)));
        } catch (const std::bad_alloc&) {
            return tl::unexpected(zstd_error(entry_name, "out of memory"));
        }
        auto r = zstd_decode_exact(compressed, out, entry_name);
        if (!r)
            return tl::unexpected(r.error());
        return out;
    }
    ZSTD_DCtx* d = thread_decoder();
    const std::uint64_t cap =
        limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
    std::vector<std::uint8_t> out;
    ZSTD_inBuffer in{compressed.data(), compressed.size(), 0};
    std::size_t hint = 1;
    while (out.size() < cap) {
        const std::size_t have = out.size();
        const std::uint64_t grow = std::min<std::uint64_t>(std::max<std::uint64_t>(have, 1 << 16),
                                                           std::min(cap - have, kReserveCap));
        try {
            out.resize(have + static_cast<std::size_t>(grow));
        } catch (const std::bad_alloc&) {
            return tl::unexpected(zstd_error(entry_name, "out of memory"));
        }
        ZSTD_outBuffer ob{out.data() + have, static_cast<std::size_t>(grow), 0};
        auto h = pump(d, in, ob, entry_name, hint);
        if (!h)
            return tl::unexpected(h.error());
        hint = *h;
        out.resize(have + ob.pos);
        if (ob.pos < ob.size)
            break;  // not full: the input is used up
    }
    if (hint != 0 && out.size() <= limit) {
        return tl::unexpected(zstd_error(entry_name, "truncated frame"));
    }
    if (out.size() > limit) {
        return tl::unexpected(
            BundleError::limit(fmt::format("{} exceeds {} bytes", entry_name, limit)));
    }
    return out;
}

}  // namespace velmora::format
