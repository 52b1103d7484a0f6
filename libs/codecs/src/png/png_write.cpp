// The PNG writer: gray, gray+alpha, RGB and RGBA at 8 or 16 bits, Adam7 on request, with the
// image's ICC profile, EXIF, text, XMP and resolution. Chunks are assembled here; image data is
// filtered and deflated serially for small images and in parallel pieces for large ones.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "codecs_internal.hpp"
#include "png/png_format.hpp"
#include "velmora/codecs/metadata.hpp"

namespace velmora::codecs::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 24));
    b.push_back(static_cast<std::uint8_t>(v >> 16));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

void chunk(Bytes& out, const char* type, std::span<const std::uint8_t> body) {
    put32(out, static_cast<std::uint32_t>(body.size()));
    const std::size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    put32(out, static_cast<std::uint32_t>(crc32_z(0, out.data() + at, body.size() + 4)));
}

void idat_chunks(Bytes& out, std::span<const std::uint8_t> stream) {
    for (std::size_t at = 0; at < stream.size(); at += png::kMaxIdatChunk) {
        chunk(out, "IDAT", stream.subspan(at, std::min(png::kMaxIdatChunk, stream.size() - at)));
    }
}

std::optional<Bytes> zlib_compress(std::span<const std::uint8_t> in, int level) {
    uLongf cap = compressBound(static_cast<uLong>(in.size()));
    Bytes out(cap);
    if (compress2(out.data(), &cap, in.data(), static_cast<uLong>(in.size()), level) != Z_OK) {
        return std::nullopt;
    }
    out.resize(cap);
    return out;
}

/// Latin-1 bytes of a UTF-8 text, or none when a character lies above 255 (or the text is not
/// UTF-8).
std::optional<std::string> to_latin1(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < s.size() &&
                   (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
            out.push_back(static_cast<char>(((c & 0x1F) << 6) | (s[i + 1] & 0x3F)));
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

bool keyword_ok(const std::optional<std::string>& k) {
    if (!k || k->empty() || k->size() > 79) {
        return false;
    }
    return std::all_of(k->begin(), k->end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c >= 32 && c <= 126) || c >= 161;
    });
}

Bytes itxt_body(std::string_view key_latin1, std::span<const std::uint8_t> text) {
    Bytes b(key_latin1.begin(), key_latin1.end());
    const std::uint8_t head[5] = {0, 0, 0, 0, 0};  // NUL, flag, method, lang NUL, key NUL
    b.insert(b.end(), head, head + 5);
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

void metadata_chunks(Bytes& out, const CodecImage& img, const EncodeOptions& opt) {
    const auto& m = img.metadata;
    if (opt.write_metadata && m.resolution && m.resolution->x_dpi > 0 && m.resolution->y_dpi > 0) {
        auto ppm = [](float dpi) {
            const float v = std::round(dpi / 0.0254f);
            return static_cast<std::uint32_t>(std::clamp(double(v), 0.0, 4294967295.0));
        };
        Bytes b;
        put32(b, ppm(m.resolution->x_dpi));
        put32(b, ppm(m.resolution->y_dpi));
        b.push_back(1);
        chunk(out, "pHYs", b);
    }
    if (opt.embed_icc && img.icc_profile) {
        if (auto z = zlib_compress(*img.icc_profile, 6)) {
            Bytes b = {'_', 0, 0};
            b.insert(b.end(), z->begin(), z->end());
            chunk(out, "iCCP", b);
        }
    }
    if (!opt.write_metadata) {
        return;
    }
    if (m.exif) {
        auto prepared = prepare_export_exif(*m.exif, m.resolution, false);
        const Bytes& block = prepared ? *prepared : *m.exif;
        chunk(out, "eXIf", exif_tiff_structure(block));
    }
    std::vector<Bytes> itxt;
    for (const auto& [key, value] : m.text) {
        const auto k = to_latin1(key);
        if (!keyword_ok(k)) {
            continue;
        }
        if (auto v = to_latin1(value)) {
            Bytes b(k->begin(), k->end());
            b.push_back(0);
            b.insert(b.end(), v->begin(), v->end());
            chunk(out, "tEXt", b);
        } else {
            itxt.push_back(itxt_body(
                *k, std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size())));
        }
    }
    for (const auto& b : itxt) {
        chunk(out, "iTXt", b);
    }
    if (m.xmp) {
        auto reset = xmp_reset_orientation(*m.xmp);
        const Bytes& base = reset ? *reset : *m.xmp;
        std::optional<Bytes> with_res;
        if (m.resolution) {
            with_res = xmp_with_resolution(base, m.resolution->x_dpi, m.resolution->y_dpi);
        }
        chunk(out, "iTXt", itxt_body(png::kXmpKeyword, with_res ? *with_res : base));
    }
}

Bytes adam7_passes(const std::uint8_t* data, std::uint32_t w, std::uint32_t h, std::size_t bpp) {
    static constexpr int kX0[7] = {0, 4, 0, 2, 0, 1, 0}, kY0[7] = {0, 0, 4, 0, 2, 0, 1};
    static constexpr int kDx[7] = {8, 8, 4, 4, 2, 2, 1}, kDy[7] = {8, 8, 8, 4, 4, 2, 2};
    Bytes out;
    for (int p = 0; p < 7; ++p) {
        if (std::uint32_t(kX0[p]) >= w || std::uint32_t(kY0[p]) >= h) {
            continue;
        }
        for (std::uint32_t y = kY0[p]; y < h; y += kDy[p]) {
            out.push_back(0);
            for (std::uint32_t x = kX0[p]; x < w; x += kDx[p]) {
                const std::uint8_t* px = data + (std::size_t{y} * w + x) * bpp;
                out.insert(out.end(), px, px + bpp);
            }
        }
    }
    return out;
}

constexpr std::uint8_t kZlibHeader2[4] = {0x01, 0x01, 0x9C, 0xDA};

std::optional<Bytes> wrap_pieces(std::vector<png::DeflatePiece>& pieces, int compression) {
    Bytes stream = {0x78, kZlibHeader2[compression]};
    uLong adler = 1;
    for (auto& p : pieces) {
        stream.insert(stream.end(), p.compressed.begin(), p.compressed.end());
        adler = adler32_combine(adler, p.adler, static_cast<z_off_t>(p.filtered_length));
    }
    put32(stream, static_cast<std::uint32_t>(adler));
    return stream;
}

std::optional<Bytes> image_stream(const CodecImage& img, std::span<const std::uint8_t> samples,
                                  const EncodeOptions& opt) {
    const int c = std::min<int>(opt.png_compression, 3);
    const int level = 3 * c;
    const std::size_t bpp = img.bytes_per_pixel();
    const std::size_t row_bytes = std::size_t{img.width} * bpp;
    if (opt.png_interlaced) {
        return zlib_compress(adam7_passes(samples.data(), img.width, img.height, bpp), level);
    }
    std::size_t rows_per_piece = img.height;
    int threads = 1;
    if (samples.size() >= png::kParallelThreshold && c != 0) {
        threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 32u));
        rows_per_piece = std::max<std::size_t>(1, png::kPieceBytes / (row_bytes + 1));
    }
    auto pieces = png::deflate_png_parallel(samples, {}, row_bytes, bpp, rows_per_piece, level,
                                            true, threads);
    if (!pieces) {
        return std::nullopt;
    }
    return wrap_pieces(*pieces, c);
}

}  // namespace

CodecResult<Bytes> write_png(const CodecImage& source, CodecSampleType type, CodecLayout layout,
                             const EncodeOptions& opt) {
    std::optional<CodecImage> converted;
    const CodecImage& img = detail::in_storage(source, layout, type, converted);
    static constexpr int kColourType[4] = {0, 4, 2, 6};
    if (static_cast<int>(img.layout) > 3) {
        return tl::unexpected(CodecError::encode_failed(
            CodecFormat::Png, fmt::format("unsupported layout {}", layout_name(img.layout))));
    }
    if (img.sample_type != CodecSampleType::U8 && img.sample_type != CodecSampleType::U16) {
        return tl::unexpected(CodecError::encode_failed(
            CodecFormat::Png,
            fmt::format("unsupported sample {}", sample_type_name(img.sample_type))));
    }
    if (img.width == 0 || img.height == 0 || img.width > 0x7FFFFFFF || img.height > 0x7FFFFFFF) {
        return tl::unexpected(
            CodecError::encode_failed(CodecFormat::Png, "Invalid image width or height"));
    }
    Bytes swapped;
    std::span<const std::uint8_t> samples = img.data;
    if (img.sample_type == CodecSampleType::U16) {
        swapped.resize(img.data.size());
        const std::uint8_t* __restrict__ s = img.data.data();
        std::uint8_t* __restrict__ d = swapped.data();
        for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) {
            d[i] = s[i + 1];
            d[i + 1] = s[i];
        }
        samples = swapped;
    }
    Bytes out(png::kSignature, png::kSignature + 8);
    Bytes ihdr;
    put32(ihdr, img.width);
    put32(ihdr, img.height);
    ihdr.push_back(img.sample_type == CodecSampleType::U16 ? 16 : 8);
    ihdr.push_back(static_cast<std::uint8_t>(kColourType[static_cast<int>(img.layout)]));
    ihdr.insert(ihdr.end(), {0, 0, static_cast<std::uint8_t>(opt.png_interlaced ? 1 : 0)});
    chunk(out, "IHDR", ihdr);
    metadata_chunks(out, img, opt);
    if (opt.png_stereo == 0 || opt.png_stereo == 1) {
        const std::uint8_t mode = opt.png_stereo;
        chunk(out, "sTER", std::span(&mode, 1));
    }
    auto stream = image_stream(img, samples, opt);
    if (!stream) {
        return tl::unexpected(CodecError::encode_failed(CodecFormat::Png, "deflate failed"));
    }
    idat_chunks(out, *stream);
    chunk(out, "IEND", {});
    return out;
}

}  // namespace velmora::codecs::detail

namespace velmora::codecs {

using Bytes = std::vector<std::uint8_t>;

CodecResult<Bytes> write_indexed_png(std::uint32_t width, std::uint32_t height,
                                     std::span<const std::uint8_t> indices,
                                     std::span<const std::uint8_t> palette_rgb, bool transparent,
                                     std::uint8_t transparent_index,
                                     std::optional<Resolution> resolution, std::uint8_t stereo) {
    using detail::chunk;
    using detail::put32;
    if (width == 0 || height == 0 || indices.size() != std::uint64_t{width} * height) {
        return tl::unexpected(CodecError::invalid_image("index data does not match the size"));
    }
    const std::size_t entries = palette_rgb.size() / 3;
    const bool covered =
        std::all_of(indices.begin(), indices.end(), [&](std::uint8_t i) { return i < entries; });
    if (palette_rgb.size() % 3 != 0 || entries == 0 || entries > 256 || !covered) {
        return tl::unexpected(
            CodecError::invalid_image("palette must have 1..=256 entries covering every index"));
    }
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
        return tl::unexpected(
            CodecError::encode_failed(CodecFormat::Png, "Invalid image width or height"));
    }
    Bytes out(png::kSignature, png::kSignature + 8);
    Bytes ihdr;
    put32(ihdr, width);
    put32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    if (resolution && std::isfinite(resolution->x_dpi) && std::isfinite(resolution->y_dpi) &&
        resolution->x_dpi > 0 && resolution->y_dpi > 0) {
        auto per_metre = [](float dpi) {
            const float v = std::round(dpi / 0.0254f);
            return v >= 4294967295.0f ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
        };
        Bytes phys;
        put32(phys, per_metre(resolution->x_dpi));
        put32(phys, per_metre(resolution->y_dpi));
        phys.push_back(1);
        chunk(out, "pHYs", phys);
    }
    chunk(out, "PLTE", palette_rgb);
    if (transparent && transparent_index < entries) {
        Bytes trns(std::size_t{transparent_index} + 1, 255);
        trns.back() = 0;
        chunk(out, "tRNS", trns);
    }
    if (stereo == 0 || stereo == 1) {
        chunk(out, "sTER", std::span(&stereo, 1));
    }
    auto image = CodecImage::make(width, height, CodecLayout::Gray, CodecSampleType::U8,
                                  Bytes(indices.begin(), indices.end()));
    if (!image) {
        return tl::unexpected(image.error());
    }
    EncodeOptions level6;
    level6.png_compression = 2;  // zlib level 6, adaptive filtering
    level6.png_interlaced = false;
    auto stream = detail::image_stream(*image, image->data, level6);
    if (!stream) {
        return tl::unexpected(CodecError::encode_failed(CodecFormat::Png, "deflate failed"));
    }
    detail::idat_chunks(out, *stream);
    chunk(out, "IEND", {});
    return out;
}

}  // namespace velmora::codecs

namespace velmora::codecs::png {

void write_chunk(std::vector<std::uint8_t>& out, const char* type,
                 std::span<const std::uint8_t> body) {
    detail::chunk(out, type, body);
}

void write_header_chunks(std::vector<std::uint8_t>& out, const CodecImage& probe,
                         CodecSampleType type, CodecLayout layout, std::uint32_t height,
                         const EncodeOptions& opt) {
    static constexpr int kColourType[4] = {0, 4, 2, 6};
    out.insert(out.end(), kSignature, kSignature + 8);
    std::vector<std::uint8_t> ihdr;
    detail::put32(ihdr, probe.width);
    detail::put32(ihdr, height);
    ihdr.push_back(type == CodecSampleType::U16 ? 16 : 8);
    ihdr.push_back(static_cast<std::uint8_t>(kColourType[static_cast<int>(layout) & 3]));
    for (int i = 0; i < 3; ++i) {
        ihdr.push_back(0);
    }
    detail::chunk(out, "IHDR", ihdr);
    detail::metadata_chunks(out, probe, opt);
    if (opt.png_stereo == 0 || opt.png_stereo == 1) {
        const std::uint8_t mode = opt.png_stereo;
        detail::chunk(out, "sTER", std::span(&mode, 1));
    }
}

}  // namespace velmora::codecs::png
