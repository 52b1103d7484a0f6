// Turning an image upright for its EXIF orientation: the output is cut into 64-row chunks that
// run on the shared pool, each walked in 64 × 64 blocks so transposes read nearby source rows.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstring>
#include <new>

#include <fmt/format.h>

#include "velmora/codecs/metadata.hpp"

namespace velmora::codecs {
namespace {

constexpr std::uint32_t kChunkRows = 64;
constexpr std::uint32_t kBlockCols = 64;

struct Walk {
    std::int64_t start;
    std::int64_t step;
};

Walk walk_for(std::uint16_t o, std::int64_t y, std::int64_t w, std::int64_t h) {
    switch (o) {
        case 2:
            return {(y + 1) * w - 1, -1};
        case 3:
            return {(h - y) * w - 1, -1};
        case 4:
            return {(h - 1 - y) * w, 1};
        case 5:
            return {y, w};
        case 6:
            return {y + (h - 1) * w, -w};
        case 7:
            return {w * h - 1 - y, -w};
        case 8:
            return {w - 1 - y, w};
        default:
            return {y * w, 1};
    }
}

template <std::size_t P>
void orient_chunk(std::uint8_t* __restrict__ out, const std::uint8_t* __restrict__ src,
                  std::int64_t pixels, std::uint16_t o, std::int64_t w, std::int64_t h,
                  std::int64_t out_w, std::int64_t row0, std::int64_t row1) {
    for (std::int64_t bx = 0; bx < out_w; bx += kBlockCols) {
        const std::int64_t bx1 = std::min<std::int64_t>(bx + kBlockCols, out_w);
        for (std::int64_t y = row0; y < row1; ++y) {
            const Walk wk = walk_for(o, y, w, h);
            std::uint8_t* orow = out + static_cast<std::size_t>(y * out_w) * P;
            for (std::int64_t x = bx; x < bx1; ++x) {
                const std::int64_t s = wk.start + x * wk.step;
                if (s < 0 || s >= pixels) {
                    continue;
                }
                std::memcpy(orow + x * P, src + static_cast<std::size_t>(s) * P, P);
            }
        }
    }
}

using ChunkFn = void (*)(std::uint8_t*, const std::uint8_t*, std::int64_t, std::uint16_t,
                         std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t);

ChunkFn chunk_for(std::size_t p) {
    switch (p) {
        case 1:
            return orient_chunk<1>;
        case 2:
            return orient_chunk<2>;
        case 3:
            return orient_chunk<3>;
        case 4:
            return orient_chunk<4>;
        case 5:
            return orient_chunk<5>;
        case 6:
            return orient_chunk<6>;
        case 8:
            return orient_chunk<8>;
        case 10:
            return orient_chunk<10>;
        case 12:
            return orient_chunk<12>;
        case 16:
            return orient_chunk<16>;
        case 20:
            return orient_chunk<20>;
        default:
            return nullptr;
    }
}

}  // namespace

CodecResult<Bytes> orient_pixel_buffer(ByteSpan src, std::size_t p, std::uint16_t o,
                                       std::uint32_t width, std::uint32_t height) {
    const ChunkFn fn = chunk_for(p);
    Bytes out;
    try {
        out.assign(src.size(), 0);
    } catch (const std::bad_alloc&) {
        return tl::unexpected(CodecError::limit(
            fmt::format("cannot allocate {} bytes to orient the image", src.size())));
    }
    if (fn == nullptr || width == 0 || height == 0) {
        return out;
    }
    const bool swap = o >= 5 && o <= 8;
    const std::int64_t out_w = swap ? height : width;
    const std::int64_t out_h = swap ? width : height;
    const std::int64_t pixels = static_cast<std::int64_t>(src.size() / p);
    const std::int64_t rows =
        std::min<std::int64_t>(out_h, pixels / std::max<std::int64_t>(out_w, 1));
    const std::int64_t chunks = (rows + kChunkRows - 1) / kChunkRows;
    tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, chunks),
                      [&](const tbb::blocked_range<std::int64_t>& r) {
                          for (std::int64_t k = r.begin(); k < r.end(); ++k) {
                              const std::int64_t y0 = k * kChunkRows;
                              const std::int64_t y1 = std::min<std::int64_t>(y0 + kChunkRows, rows);
                              fn(out.data(), src.data(), pixels, o, width, height, out_w, y0, y1);
                          }
                      });
    return out;
}

CodecResult<CodecImage> apply_exif_orientation(CodecImage image, std::uint16_t o) {
    if (o < 2 || o > 8) {
        return image;
    }
    const std::size_t p = image.bytes_per_pixel();
    if (image.width == 0 || image.height == 0 || chunk_for(p) == nullptr) {
        return tl::unexpected(CodecError::invalid_image(
            fmt::format("cannot orient {} {} {}x{}", layout_name(image.layout),
                        sample_type_name(image.sample_type), image.width, image.height)));
    }
    const bool swap = o >= 5;
    const std::uint32_t out_w = swap ? image.height : image.width;
    const std::uint32_t out_h = swap ? image.width : image.height;
    auto data = orient_pixel_buffer(image.data, p, o, image.width, image.height);
    if (!data) {
        return tl::unexpected(data.error());
    }
    ImageMetadata meta = std::move(image.metadata);
    const std::size_t sb = static_cast<std::size_t>(sample_bytes(image.sample_type));
    const std::uint64_t plane = std::uint64_t{image.width} * image.height * sb;
    for (auto& extra : meta.extra_samples) {
        if (extra.data.size() != plane) {
            continue;
        }
        auto turned = orient_pixel_buffer(extra.data, sb, o, image.width, image.height);
        if (!turned) {
            return tl::unexpected(turned.error());
        }
        extra.data = std::move(*turned);
    }
    if (meta.exif) {
        if (auto reset = exif_reset_orientation(*meta.exif)) {
            meta.exif = std::move(reset);
        }
    }
    if (meta.xmp) {
        if (auto reset = xmp_reset_orientation(*meta.xmp)) {
            meta.xmp = std::move(reset);
        }
    }
    if (swap && meta.resolution) {
        std::swap(meta.resolution->x_dpi, meta.resolution->y_dpi);
    }
    auto out = CodecImage::make(out_w, out_h, image.layout, image.sample_type, std::move(*data));
    if (!out) {
        return out;
    }
    out->metadata = std::move(meta);
    out->notes = std::move(image.notes);
    out->icc_profile = std::move(image.icc_profile);
    return out;
}

}  // namespace velmora::codecs
