// The PNG decode path: the header is checked against the limits and for plausibility before
// libpng reads further; palettes, low bit depths and tRNS are expanded; 16-bit samples come out
// little-endian. libpng reports errors by longjmp, so every libpng call sits in a small stage
// function whose locals have trivial destructors.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <string>

#include <fmt/format.h>

#include "codecs_internal.hpp"
#include "png/png_format.hpp"

namespace velmora::codecs::detail {
namespace {

struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    char message[256] = {};
    bool memory_limit = false;
};

void on_error(png_structp png, png_const_charp msg) {
    auto* st = static_cast<PngRead*>(png_get_error_ptr(png));
    std::snprintf(st->message, sizeof st->message, "%s", msg);
    st->memory_limit =
        std::strstr(msg, "memory") != nullptr || std::strstr(msg, "too large") != nullptr;
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, png_size_t n) {
    auto* st = static_cast<PngRead*>(png_get_io_ptr(png));
    if (n > st->size - st->pos) {
        png_error(png, "Read Error: the file ends early");
    }
    std::memcpy(out, st->data + st->pos, n);
    st->pos += n;
}

bool stage_info(PngRead& st) {
    if (setjmp(png_jmpbuf(st.png))) {
        return false;
    }
    png_read_info(st.png, st.info);
    png_set_expand(st.png);
    png_set_swap(st.png);
    png_set_interlace_handling(st.png);
    png_read_update_info(st.png, st.info);
    return true;
}

bool stage_rows(PngRead& st, png_bytepp rows) {
    if (setjmp(png_jmpbuf(st.png))) {
        return false;
    }
    png_read_image(st.png, rows);
    return true;
}

bool stage_end(PngRead& st) {
    if (setjmp(png_jmpbuf(st.png))) {
        return false;
    }
    png_read_end(st.png, nullptr);
    return true;
}

CodecError png_error_of(const PngRead& st) {
    if (st.memory_limit) {
        return CodecError::limit("PNG decoder memory limit");
    }
    return CodecError::malformed(CodecFormat::Png, st.message);
}

using png::be32;

/// Header checks made before libpng reads anything: limits at 8 bytes per pixel, then the
/// deflate plausibility bound.
tl::expected<void, CodecError> precheck(Data d, const DecodeLimits& limits) {
    if (d.size() < 33 || std::memcmp(d.data(), png::kSignature, 8) != 0 ||
        std::memcmp(d.data() + 12, "IHDR", 4) != 0 || be32(&d[8]) != 13) {
        return {};  // libpng reports what is wrong in its own words
    }
    const std::uint32_t w = be32(&d[16]), h = be32(&d[20]);
    const int depth = d[24], ctype = d[25];
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) {
        return {};
    }
    if (auto ok = limits.check(w, h, png::kMaxBytesPerPixel); !ok) {
        return ok;
    }
    static constexpr int kSamples[7] = {1, 0, 3, 1, 2, 0, 4};
    const int spp = ctype <= 6 ? kSamples[ctype] : 0;
    unsigned __int128 bits = static_cast<unsigned __int128>(w) * h * spp * depth;
    const unsigned __int128 need128 = (bits + 7) / 8;
    const std::uint64_t need =
        need128 > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(need128);
    std::uint64_t allowance = 0;
    if (__builtin_mul_overflow(std::uint64_t{d.size()}, png::kPlausibleExpansion, &allowance) ||
        __builtin_add_overflow(allowance, png::kPlausibleSlack, &allowance)) {
        allowance = UINT64_MAX;
    }
    if (need > allowance) {
        return tl::unexpected(CodecError::limit(
            fmt::format("a {} byte file cannot hold {} bytes of image data", d.size(), need)));
    }
    return {};
}

/// Frame count of an animated PNG: acTL's count, plus one when the default image precedes the
/// first fcTL. 1 for a still image.
std::uint64_t frame_count(Data d) {
    std::size_t pos = 8;
    bool fctl_before = false;
    while (d.size() >= pos + 12) {
        const std::uint32_t len = be32(&d[pos]);
        const std::string_view type(reinterpret_cast<const char*>(&d[pos + 4]), 4);
        if (type == "IDAT") {
            return 1;
        }
        if (type == "fcTL") {
            fctl_before = true;
        }
        if (type == "acTL" && len >= 8 && d.size() >= pos + 16) {
            std::size_t scan = pos;
            // the fcTL that makes the default image a frame may follow acTL
            while (d.size() >= scan + 12) {
                const std::string_view t(reinterpret_cast<const char*>(&d[scan + 4]), 4);
                if (t == "IDAT") {
                    break;
                }
                fctl_before = fctl_before || t == "fcTL";
                const std::uint64_t next = scan + 12ull + be32(&d[scan]);
                if (next > d.size()) {
                    break;
                }
                scan = static_cast<std::size_t>(next);
            }
            return std::uint64_t{be32(&d[pos + 8])} + (fctl_before ? 0 : 1);
        }
        const std::uint64_t next = pos + 12ull + len;
        if (next > d.size()) {
            return 1;
        }
        pos = static_cast<std::size_t>(next);
    }
    return 1;
}

std::optional<Resolution> phys_resolution(png_structp png, png_infop info) {
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (!png_get_pHYs(png, info, &x, &y, &unit) || unit != PNG_RESOLUTION_METER || x == 0 ||
        y == 0) {
        return std::nullopt;
    }
    auto axis = [](png_uint_32 p) {
        const double m = static_cast<double>(0.0254f);
        const double v = p * m;
        const double r = std::floor(v + 0.5);
        return std::floor(r / m + 0.5) == p ? static_cast<float>(r) : static_cast<float>(v);
    };
    return Resolution{axis(x), axis(y)};
}

struct PngGuard {
    PngRead& st;
    ~PngGuard() { png_destroy_read_struct(&st.png, &st.info, nullptr); }
};

CodecResult<CodecLayout> output_layout(PngRead& st) {
    const int ctype = png_get_color_type(st.png, st.info);
    const int depth = png_get_bit_depth(st.png, st.info);
    CodecLayout layout = CodecLayout::Gray;
    switch (ctype) {
        case PNG_COLOR_TYPE_GRAY:
            layout = CodecLayout::Gray;
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            layout = CodecLayout::GrayA;
            break;
        case PNG_COLOR_TYPE_RGB:
            layout = CodecLayout::Rgb;
            break;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            layout = CodecLayout::Rgba;
            break;
        default:
            return tl::unexpected(
                CodecError::malformed(CodecFormat::Png, "palette was not expanded"));
    }
    if (depth != 8 && depth != 16) {
        return tl::unexpected(CodecError::malformed(
            CodecFormat::Png, fmt::format("unexpected output bit depth {}", depth)));
    }
    return layout;
}

}  // namespace

namespace {

/// Creates the reader with its limits and reads the chunks up to the image data.
tl::expected<void, CodecError> open_png(PngRead& st, const DecodeLimits& limits) {
    st.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st, on_error, on_warning);
    if (st.png == nullptr) {
        return tl::unexpected(CodecError::limit("PNG decoder memory limit"));
    }
    st.info = png_create_info_struct(st.png);
    if (st.info == nullptr) {
        return tl::unexpected(CodecError::limit("PNG decoder memory limit"));
    }
    png_set_read_fn(st.png, &st, on_read);
    png_set_user_limits(st.png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_chunk_malloc_max(st.png, static_cast<png_alloc_size_t>(
                                         std::min<std::uint64_t>(limits.max_alloc, PNG_SIZE_MAX)));
    png_set_benign_errors(st.png, 1);
    png_set_option(st.png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
    // Text chunks and the ICC profile are read from the bytes afterwards: libpng would refuse
    // profiles that other readers accept, and its text handling knows no budget.
    static constexpr png_byte kSkip[] = "tEXt\0zTXt\0iTXt\0iCCP\0";
    png_set_keep_unknown_chunks(st.png, PNG_HANDLE_CHUNK_NEVER, kSkip, 4);
    if (!stage_info(st)) {
        return tl::unexpected(png_error_of(st));
    }
    return {};
}

/// Decodes the rows into a zero-filled buffer sized by the decoder.
CodecResult<std::vector<std::uint8_t>> read_pixels(PngRead& st) {
    const std::uint32_t h = png_get_image_height(st.png, st.info);
    const std::size_t row_bytes = png_get_rowbytes(st.png, st.info);
    std::size_t total = 0;
    if (__builtin_mul_overflow(row_bytes, std::size_t{h}, &total)) {
        return tl::unexpected(CodecError::malformed(CodecFormat::Png, "image too large"));
    }
    std::vector<std::uint8_t> pixels;
    std::vector<png_bytep> rows;
    try {
        pixels.assign(total, 0);
        rows.resize(h);
    } catch (const std::bad_alloc&) {
        return tl::unexpected(
            CodecError::limit(fmt::format("cannot allocate {} elements for the image", total)));
    }
    for (std::uint32_t y = 0; y < h; ++y) {
        rows[y] = pixels.data() + std::size_t{y} * row_bytes;
    }
    if (!stage_rows(st, rows.data())) {
        return tl::unexpected(png_error_of(st));
    }
    if (!stage_end(st) && st.memory_limit) {
        return tl::unexpected(png_error_of(st));
    }
    return pixels;
}

/// EXIF and pHYs from the decoder, then the text chunks of the bytes it consumed.
CodecResult<ImageMetadata> png_metadata(PngRead& st, Data d, const DecodeLimits& limits) {
    ImageMetadata meta;
    png_bytep exif = nullptr;
    png_uint_32 exif_len = 0;
    if (png_get_eXIf_1(st.png, st.info, &exif_len, &exif) && exif) {
        meta.exif = std::vector<std::uint8_t>(exif, exif + exif_len);
    }
    meta.resolution = phys_resolution(st.png, st.info);
    if (st.pos > d.size()) {
        return tl::unexpected(
            CodecError::malformed(CodecFormat::Png, "invalid PNG reader position"));
    }
    if (auto ok = png::read_png_text_chunks(d.first(st.pos), limits.max_alloc, meta); !ok) {
        return tl::unexpected(ok.error());
    }
    return meta;
}

/// The pixels on the one-pass road when the image is plain (8 or 16 bits, no palette, no
/// transparency chunk, not interlaced) and its data reads cleanly; the reader then stands after
/// IEND as libpng would. Nothing otherwise, with the reader untouched.
std::optional<std::vector<std::uint8_t>> read_pixels_fast(PngRead& st, Data d) {
    const int ctype = png_get_color_type(st.png, st.info);
    if ((ctype & PNG_COLOR_MASK_PALETTE) != 0 ||
        png_get_interlace_type(st.png, st.info) != PNG_INTERLACE_NONE ||
        png_get_valid(st.png, st.info, PNG_INFO_tRNS) != 0 || st.pos < 8 || st.pos > d.size() ||
        std::memcmp(d.data() + st.pos - 4, "IDAT", 4) != 0) {
        return std::nullopt;
    }
    auto fast = png::decode_png_idat_fast(
        d, st.pos - 8, png_get_image_width(st.png, st.info), png_get_image_height(st.png, st.info),
        png_get_channels(st.png, st.info), png_get_bit_depth(st.png, st.info));
    if (!fast) {
        return std::nullopt;
    }
    st.pos = fast->end;
    return std::move(fast->pixels);
}

}  // namespace

CodecResult<CodecImage> decode_png(Data d, const DecodeLimits& limits) {
    return png::decode_png_with(d, limits, true);
}

}  // namespace velmora::codecs::detail

namespace velmora::codecs::png {

CodecResult<CodecImage> decode_png_with(std::span<const std::uint8_t> d, const DecodeLimits& limits,
                                        bool fast_road) {
    using namespace detail;
    if (auto ok = precheck(d, limits); !ok) {
        return tl::unexpected(ok.error());
    }
    PngRead st;
    st.data = d.data();
    st.size = d.size();
    PngGuard guard{st};
    if (auto ok = open_png(st, limits); !ok) {
        return tl::unexpected(ok.error());
    }
    auto layout = output_layout(st);
    if (!layout) {
        return tl::unexpected(layout.error());
    }
    const auto type =
        png_get_bit_depth(st.png, st.info) == 16 ? CodecSampleType::U16 : CodecSampleType::U8;
    const std::uint32_t w = png_get_image_width(st.png, st.info);
    const std::uint32_t h = png_get_image_height(st.png, st.info);
    std::optional<std::vector<std::uint8_t>> fast;
    if (fast_road) {
        fast = read_pixels_fast(st, d);
    }
    auto pixels = fast ? CodecResult<std::vector<std::uint8_t>>(std::move(*fast)) : read_pixels(st);
    if (!pixels) {
        return tl::unexpected(pixels.error());
    }
    auto image = CodecImage::make(w, h, *layout, type, std::move(*pixels));
    if (!image) {
        return image;
    }
    auto meta = png_metadata(st, d, limits);
    if (!meta) {
        return tl::unexpected(meta.error());
    }
    image->icc_profile = png::read_png_icc_profile(d, limits.max_alloc);
    image->metadata = std::move(*meta);
    if (const std::uint64_t frames = frame_count(d); frames >= 2) {
        image->notes.push_back(ImportNote::frames(
            frames < (1ull << 32) ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(frames))
                                  : std::nullopt));
    }
    return image;
}

}  // namespace velmora::codecs::png
