// The JPEG decode path: a scan survey and a metadata walk, the frame checked against the limits,
// then 8-bit Huffman streams decoded by libjpeg. Arithmetic-coded, lossless and high-precision
// streams need the maker's own decoder. libjpeg reports errors by longjmp, so its calls sit in
// stage functions whose locals have trivial destructors.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <new>

#include <fmt/format.h>

#include "codecs_internal.hpp"
#include "jpeg/jpeg_format.hpp"
#include "velmora/codecs/metadata.hpp"

namespace velmora::codecs::detail {
namespace {

struct JpegRead {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

void on_error(j_common_ptr c) {
    auto* st = reinterpret_cast<JpegRead*>(c->client_data);
    c->err->format_message(c, st->message);
    std::longjmp(st->jump, 1);
}

void on_message(j_common_ptr, int) {}

bool stage_header(JpegRead& st, const std::uint8_t* data, std::size_t size, std::uint64_t budget) {
    if (setjmp(st.jump)) {
        return false;
    }
    jpeg_mem_src(&st.cinfo, data, static_cast<unsigned long>(size));
    st.cinfo.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(budget, LONG_MAX));
    jpeg_read_header(&st.cinfo, TRUE);
    return true;
}

bool stage_decode(JpegRead& st, std::uint8_t* out, std::size_t row_bytes, std::uint32_t height) {
    if (setjmp(st.jump)) {
        return false;
    }
    jpeg_start_decompress(&st.cinfo);
    while (st.cinfo.output_scanline < st.cinfo.output_height && st.cinfo.output_scanline < height) {
        JSAMPROW row = out + std::size_t{st.cinfo.output_scanline} * row_bytes;
        jpeg_read_scanlines(&st.cinfo, &row, 1);
    }
    jpeg_finish_decompress(&st.cinfo);
    return true;
}

struct JpegGuard {
    JpegRead& st;
    ~JpegGuard() { jpeg_destroy_decompress(&st.cinfo); }
};

CodecError lib_error(const JpegRead& st) {
    return CodecError::malformed(CodecFormat::Jpeg, st.message);
}

CodecResult<CodecImage> decode_with_library(Data d, const DecodeLimits& limits,
                                            const jpeg::ScanSurvey& survey) {
    JpegRead st;
    st.cinfo.err = jpeg_std_error(&st.err);
    st.err.error_exit = on_error;
    st.err.emit_message = on_message;
    st.cinfo.client_data = &st;
    jpeg_create_decompress(&st.cinfo);
    JpegGuard guard{st};
    if (!stage_header(st, d.data(), d.size(), limits.max_alloc)) {
        return tl::unexpected(lib_error(st));
    }
    const std::uint32_t w = st.cinfo.image_width, h = st.cinfo.image_height;
    if (w == 0 || h == 0) {
        return tl::unexpected(CodecError::malformed(CodecFormat::Jpeg, "no dimensions"));
    }
    CodecLayout layout = CodecLayout::Rgb;
    switch (st.cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE:
            st.cinfo.out_color_space = JCS_GRAYSCALE;
            layout = CodecLayout::Gray;
            break;
        case JCS_YCCK:
            st.cinfo.out_color_space = JCS_YCCK;
            layout = CodecLayout::Cmyk;
            break;
        case JCS_CMYK:
            st.cinfo.out_color_space = JCS_CMYK;
            layout = CodecLayout::Cmyk;
            break;
        default:
            st.cinfo.out_color_space = JCS_RGB;
            break;
    }
    if (auto ok = limits.check(w, h, channels(layout)); !ok) {
        return tl::unexpected(ok.error());
    }
    if (std::uint64_t{w} * h / jpeg::kPixelsPerScanByte > survey.entropy_bytes) {
        return tl::unexpected(CodecError::malformed(
            CodecFormat::Jpeg,
            fmt::format("{} is too short for the frame it declares",
                        survey.truncated ? "the truncated scan" : "the scan data")));
    }
    const std::size_t row_bytes = std::size_t{w} * channels(layout);
    std::vector<std::uint8_t> pixels;
    try {
        pixels.assign(row_bytes * h, 0);
    } catch (const std::bad_alloc&) {
        return tl::unexpected(CodecError::limit(
            fmt::format("cannot allocate {} elements for the image", row_bytes * h)));
    }
    if (!stage_decode(st, pixels.data(), row_bytes, h)) {
        return tl::unexpected(lib_error(st));
    }
    if (st.cinfo.output_components != channels(layout)) {
        return tl::unexpected(CodecError::malformed(CodecFormat::Jpeg, "short pixel buffer"));
    }
    if (st.cinfo.out_color_space == JCS_YCCK) {
        jpeg::convert_ycck_to_cmyk(pixels);
    } else if (st.cinfo.out_color_space == JCS_CMYK) {
        jpeg::invert_cmyk(pixels);
    }
    return CodecImage::make(w, h, layout, CodecSampleType::U8, std::move(pixels));
}

bool needs_own_decoder(Data d) {
    const auto ft = jpeg::jpeg_frame_type(d);
    if (!ft) {
        return false;
    }
    const auto [marker, precision] = *ft;
    if (marker <= 0xC2) {
        return precision != 8;
    }
    return marker == 0xC3 || (marker >= 0xC9 && marker <= 0xCB);
}

std::optional<Resolution> jpeg_resolution(const jpeg::JpegMarkers& m,
                                          const std::vector<std::uint8_t>& resources) {
    if (!resources.empty()) {
        if (auto r = read_photoshop_resolution(resources)) {
            return r;
        }
    }
    if (m.xmp) {
        if (auto r = read_xmp_resolution(*m.xmp)) {
            return r;
        }
    }
    if (m.exif) {
        if (auto r = read_exif_resolution(*m.exif)) {
            return r;
        }
    }
    return m.jfif_resolution;
}

}  // namespace

CodecResult<CodecImage> decode_jpeg(Data d, const DecodeLimits& limits) {
    auto survey = jpeg::survey_jpeg_scans(d);
    if (!survey) {
        return tl::unexpected(survey.error());
    }
    jpeg::JpegMarkers markers = jpeg::read_jpeg_markers(d);
    auto icc = jpeg::assemble_icc_profile(markers.icc_chunks);
    std::vector<std::uint8_t> resources = std::move(markers.image_resources);
    const auto resolution = jpeg_resolution(markers, resources);
    if (markers.frame) {
        const auto& f = *markers.frame;
        if (auto ok = limits.check(f.width, f.height, std::max<int>(1, f.components)); !ok) {
            return tl::unexpected(ok.error());
        }
    }
    if (needs_own_decoder(d)) {
        return tl::unexpected(CodecError::unsupported(
            CodecFormat::Jpeg,
            "decoding arithmetic-coded, lossless and high-precision JPEG streams is not built "
            "yet"));
    }
    auto image = decode_with_library(d, limits, *survey);
    if (!image) {
        return image;
    }
    image->icc_profile = std::move(icc);
    ImageMetadata meta;
    meta.exif = std::move(markers.exif);
    meta.xmp = std::move(markers.xmp);
    if (!resources.empty()) {
        meta.photoshop_resources = std::move(resources);
    }
    meta.resolution = resolution;
    image->metadata = std::move(meta);
    if (survey->truncated) {
        image->notes.push_back(ImportNote::truncated(CodecFormat::Jpeg));
    }
    return image;
}

}  // namespace velmora::codecs::detail
