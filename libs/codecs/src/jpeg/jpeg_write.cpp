// The JPEG writer: gray, RGB and CMYK at 4:4:4, baseline, optimized or progressive, with the
// JFIF density, EXIF and XMP APP1 segments and the ICC profile. libjpeg reports errors by
// longjmp, so its calls sit in one stage function whose locals have trivial destructors.
// Large images with the standard Huffman tables are encoded in horizontal strips on the pool and
// joined with restart markers: the file is the one the encoder writes with that restart
// interval, and the strips depend only on the image size, never on the thread count.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include "codecs_internal.hpp"
#include "jpeg/jpeg_format.hpp"
#include "velmora/codecs/metadata.hpp"

namespace velmora::codecs {
namespace detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct JpegWrite {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
};

struct Settings {
    const std::uint8_t* pixels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int components = 3;
    J_COLOR_SPACE space = JCS_RGB;
    int quality = 90;
    bool subsample = false;
    bool progressive = false;
    bool optimize = false;
    bool density = false;
    std::uint16_t x_density = 0;
    std::uint16_t y_density = 0;
    const Bytes* exif = nullptr;
    const Bytes* xmp = nullptr;
    const Bytes* icc = nullptr;
    unsigned restart_interval = 0;
};

void on_error(j_common_ptr c) {
    auto* st = reinterpret_cast<JpegWrite*>(c->client_data);
    c->err->format_message(c, st->message);
    std::longjmp(st->jump, 1);
}

void on_message(j_common_ptr, int) {}

bool stage_encode(JpegWrite& st, const Settings& s) {
    if (setjmp(st.jump)) {
        return false;
    }
    auto& c = st.cinfo;
    jpeg_mem_dest(&c, &st.out, &st.out_size);
    c.image_width = s.width;
    c.image_height = s.height;
    c.input_components = s.components;
    c.in_color_space = s.space;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, s.quality, TRUE);
    for (int i = 0; i < c.num_components; ++i) {
        const int f = s.subsample && i == 0 ? 2 : 1;
        c.comp_info[i].h_samp_factor = f;
        c.comp_info[i].v_samp_factor = f;
    }
    c.optimize_coding = s.optimize || s.progressive ? TRUE : FALSE;
    c.restart_interval = s.restart_interval;
    if (s.progressive) {
        jpeg_simple_progression(&c);
    }
    if (s.density) {
        c.density_unit = 1;
        c.X_density = s.x_density;
        c.Y_density = s.y_density;
    }
    jpeg_start_compress(&c, TRUE);
    if (s.exif != nullptr) {
        jpeg_write_marker(&c, JPEG_APP0 + 1, s.exif->data(), static_cast<unsigned>(s.exif->size()));
    }
    if (s.xmp != nullptr) {
        jpeg_write_marker(&c, JPEG_APP0 + 1, s.xmp->data(), static_cast<unsigned>(s.xmp->size()));
    }
    if (s.icc != nullptr) {
        jpeg_write_icc_profile(&c, s.icc->data(), static_cast<unsigned>(s.icc->size()));
    }
    const std::size_t row_bytes = std::size_t{s.width} * s.components;
    while (c.next_scanline < c.image_height) {
        auto row = const_cast<JSAMPROW>(s.pixels + std::size_t{c.next_scanline} * row_bytes);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    return true;
}

struct JpegWriteGuard {
    JpegWrite& st;
    ~JpegWriteGuard() {
        jpeg_destroy_compress(&st.cinfo);
        std::free(st.out);
    }
};

std::optional<Bytes> exif_app1_payload(const Bytes& block, const std::optional<Resolution>& res,
                                       bool create) {
    auto prepared = prepare_export_exif(block, res, create);
    const ByteSpan tiff = exif_tiff_structure(prepared ? ByteSpan(*prepared) : ByteSpan(block));
    Bytes out = {'E', 'x', 'i', 'f', 0, 0};
    out.insert(out.end(), tiff.begin(), tiff.end());
    if (out.size() >= 65534) {
        return std::nullopt;
    }
    return out;
}

/// Removes every `<prefix:name ...>...</prefix:name>` (or self-closing) element.
std::string remove_elements(std::string s, std::string_view name) {
    std::size_t pos = 0;
    while ((pos = s.find('<', pos)) != std::string::npos) {
        std::size_t i = pos + 1;
        while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '-' ||
                                s[i] == '.' || s[i] == '_')) {
            ++i;
        }
        const std::string prefix = s.substr(pos + 1, i - pos - 1);
        const std::size_t after = i + 1 + name.size();
        if (prefix.empty() || i >= s.size() || s[i] != ':' ||
            s.compare(i + 1, name.size(), name) != 0 || after >= s.size() ||
            std::string_view("\t\n\r /> ").find(s[after]) == std::string_view::npos) {
            ++pos;
            continue;
        }
        const std::size_t gt = s.find('>', after);
        if (gt == std::string::npos) {
            ++pos;
            continue;
        }
        std::size_t end = gt + 1;
        if (s[gt - 1] != '/') {
            const std::string close = "</" + prefix + ":" + std::string(name) + ">";
            const std::size_t c = s.find(close, gt);
            if (c == std::string::npos) {
                pos = after;
                continue;
            }
            end = c + close.size();
        }
        s.erase(pos, end - pos);
    }
    return s;
}

std::optional<Bytes> xmp_app1_payload(const Bytes& packet, const std::optional<Resolution>& res) {
    auto reset = xmp_reset_orientation(packet);
    Bytes p = reset ? std::move(*reset) : packet;
    if (res) {
        if (auto with = xmp_with_resolution(p, res->x_dpi, res->y_dpi)) {
            p = std::move(*with);
        }
    }
    const std::size_t sig = jpeg::kXmpSignature.size();
    if (sig + p.size() > jpeg::kMaxSegmentPayload) {
        std::string text(p.begin(), p.end());
        text = remove_elements(std::move(text), "DocumentAncestors");
        text = remove_elements(std::move(text), "TextLayers");
        if (text.size() > jpeg::kMaxSegmentPayload - sig) {
            return std::nullopt;
        }
        p.assign(text.begin(), text.end());
    }
    Bytes out(jpeg::kXmpSignature.begin(), jpeg::kXmpSignature.end());
    out.insert(out.end(), p.begin(), p.end());
    return out;
}

CodecResult<Bytes> run_encoder(const Settings& s);
CodecResult<Bytes> run_single(const Settings& s);

std::uint16_t density_of(float dpi) {
    return static_cast<std::uint16_t>(std::clamp(std::round(double(dpi)), 0.0, 65535.0));
}

}  // namespace

CodecResult<Bytes> write_jpeg(const CodecImage& source, CodecSampleType type, CodecLayout layout,
                              const EncodeOptions& opt) {
    std::optional<CodecImage> converted;
    const CodecImage& img = detail::in_storage(source, layout, type, converted);
    if (img.width > 65535 || img.height > 65535) {
        return tl::unexpected(
            CodecError::encode_failed(CodecFormat::Jpeg, "JPEG dimensions are limited to 65535"));
    }
    Settings s;
    if (img.layout == CodecLayout::Gray) {
        s.components = 1, s.space = JCS_GRAYSCALE;
    } else if (img.layout == CodecLayout::Cmyk) {
        s.components = 4, s.space = JCS_CMYK;
    } else if (img.layout != CodecLayout::Rgb) {
        return tl::unexpected(CodecError::encode_failed(
            CodecFormat::Jpeg, fmt::format("unsupported layout {}", layout_name(img.layout))));
    }
    if (img.sample_type != CodecSampleType::U8) {
        return tl::unexpected(CodecError::encode_failed(
            CodecFormat::Jpeg,
            fmt::format("unsupported sample {}", sample_type_name(img.sample_type))));
    }
    s.pixels = img.data.data();
    s.width = img.width;
    s.height = img.height;
    s.quality = std::clamp<int>(opt.jpeg_quality, 1, 100);
    s.progressive = opt.jpeg_format == 2;
    s.optimize = opt.jpeg_format != 0;
    const auto& m = img.metadata;
    std::optional<Bytes> exif, xmp;
    Bytes inverted;
    if (opt.write_metadata) {
        const auto& r = m.resolution;
        if (img.layout == CodecLayout::Cmyk) {
            const bool usable = r && std::isfinite(r->x_dpi) && std::isfinite(r->y_dpi) &&
                                r->x_dpi >= 1 && r->y_dpi >= 1 && r->x_dpi <= 1e6f &&
                                r->y_dpi <= 1e6f;
            if (m.exif || usable) {
                exif = exif_app1_payload(m.exif ? *m.exif : Bytes{}, r, true);
            }
        } else {
            if (r && r->x_dpi >= 1 && r->y_dpi >= 1) {
                s.density = true;
                s.x_density = density_of(r->x_dpi);
                s.y_density = density_of(r->y_dpi);
            }
            if (m.exif) {
                exif = exif_app1_payload(*m.exif, r, false);
            }
        }
        if (m.xmp) {
            xmp = xmp_app1_payload(*m.xmp, r);
        }
    }
    if (img.layout == CodecLayout::Cmyk) {
        // Ink amounts are stored in the Adobe convention, where 0 is full ink.
        inverted.assign(img.data.begin(), img.data.end());
        jpeg::invert_cmyk(inverted);
        s.pixels = inverted.data();
    }
    s.exif = exif ? &*exif : nullptr;
    s.xmp = xmp ? &*xmp : nullptr;
    s.icc = opt.embed_icc && img.icc_profile ? &*img.icc_profile : nullptr;
    return run_encoder(s);
}

}  // namespace detail

CodecResult<std::vector<std::uint8_t>> write_web_jpeg(std::uint32_t width, std::uint32_t height,
                                                      std::span<const std::uint8_t> rgb,
                                                      const WebJpegOptions& o) {
    using detail::Bytes;
    if (width > 65535 || height > 65535) {
        return tl::unexpected(
            CodecError::encode_failed(CodecFormat::Jpeg, "JPEG dimensions are limited to 65535"));
    }
    if (rgb.size() != std::uint64_t{width} * height * 3) {
        return tl::unexpected(CodecError::invalid_image("RGB data does not match the size"));
    }
    detail::Settings s;
    s.pixels = rgb.data();
    s.width = width;
    s.height = height;
    s.quality = std::clamp(o.quality, 1, 100);
    s.subsample = s.quality <= 50;
    s.progressive = o.progressive;
    s.optimize = o.progressive || (o.optimize && !s.subsample);
    std::optional<Resolution> res;
    if (o.resolution_dpi && *o.resolution_dpi >= 1.0f) {
        res = Resolution{*o.resolution_dpi, *o.resolution_dpi};
        s.density = true;
        s.x_density = s.y_density = detail::density_of(*o.resolution_dpi);
    }
    std::optional<Bytes> exif, xmp;
    if (o.exif) {
        exif = detail::exif_app1_payload(*o.exif, res, false);
    }
    if (o.xmp) {
        auto reset = xmp_reset_orientation(*o.xmp);
        Bytes packet = reset ? std::move(*reset) : *o.xmp;
        if (res) {
            if (auto with = xmp_with_resolution(packet, res->x_dpi, res->y_dpi)) {
                packet = std::move(*with);
            }
        }
        xmp = Bytes(jpeg::kXmpSignature.begin(), jpeg::kXmpSignature.end());
        xmp->insert(xmp->end(), packet.begin(), packet.end());
        if (xmp->size() > jpeg::kMaxSegmentPayload) {
            return tl::unexpected(CodecError::encode_failed(
                CodecFormat::Jpeg,
                fmt::format("App segment exceeds maximum allowed data length of 65533: {}",
                            xmp->size())));
        }
    }
    s.exif = exif ? &*exif : nullptr;
    s.xmp = xmp ? &*xmp : nullptr;
    s.icc = o.icc_profile ? &*o.icc_profile : nullptr;
    return detail::run_encoder(s);
}

namespace detail {
namespace {

CodecResult<Bytes> run_single(const Settings& s) {
    JpegWrite st;
    st.cinfo.err = jpeg_std_error(&st.err);
    st.err.error_exit = on_error;
    st.err.emit_message = on_message;
    st.cinfo.client_data = &st;
    jpeg_create_compress(&st.cinfo);
    JpegWriteGuard guard{st};
    if (!stage_encode(st, s)) {
        return tl::unexpected(CodecError::encode_failed(CodecFormat::Jpeg, st.message));
    }
    return Bytes(st.out, st.out + st.out_size);
}

/// Where the frame header's height sits and where the entropy-coded data begins, in a stream
/// this writer produced; nothing when the markers are not as expected.
std::optional<std::pair<std::size_t, std::size_t>> frame_and_scan(const Bytes& b) {
    std::size_t pos = 2, sof = 0;
    while (pos + 4 <= b.size() && b[pos] == 0xFF) {
        const std::uint8_t m = b[pos + 1];
        const std::size_t len = (std::size_t{b[pos + 2]} << 8) | b[pos + 3];
        if (len < 2 || pos + 2 + len > b.size()) {
            return std::nullopt;
        }
        if (m == 0xC0 || m == 0xC1) {
            sof = pos;
        } else if (m == jpeg::kSos) {
            if (sof == 0 || b.size() < pos + 2 + len + 2 || b[b.size() - 2] != 0xFF ||
                b.back() != jpeg::kEoi) {
                return std::nullopt;
            }
            return std::pair{sof + 5, pos + 2 + len};
        }
        pos += 2 + len;
    }
    return std::nullopt;
}

}  // namespace

namespace {

/// Every strip encoded on its own with the restart interval of one strip (so none of them holds
/// a restart marker), the first with the file's segments; their entropy-coded data is joined
/// with RST0..RST7 in turn behind the first strip's header, whose height becomes the image's.
CodecResult<Bytes> encode_in_strips(const Settings& s, const jpeg::JpegStrips& plan) {
    const std::size_t row_bytes = std::size_t{s.width} * s.components;
    const std::size_t count = (s.height + plan.rows - 1) / plan.rows;
    std::vector<std::optional<CodecResult<Bytes>>> parts(count);
    tbb::parallel_for(std::size_t{0}, count, [&](std::size_t i) {
        Settings t = s;
        const std::uint32_t y0 = static_cast<std::uint32_t>(i) * plan.rows;
        t.pixels = s.pixels + std::size_t{y0} * row_bytes;
        t.height = std::min(plan.rows, s.height - y0);
        t.restart_interval = plan.restart_interval;
        if (i > 0) {
            t.exif = t.xmp = t.icc = nullptr;
        }
        parts[i] = run_single(t);
    });
    for (auto& p : parts) {
        if (!*p) {
            return tl::unexpected((*p).error());
        }
    }
    auto head = frame_and_scan(**parts[0]);
    if (!head) {
        return run_single(s);
    }
    Bytes out(parts[0]->value().begin(), parts[0]->value().end() - 2);
    out[head->first] = static_cast<std::uint8_t>(s.height >> 8);
    out[head->first + 1] = static_cast<std::uint8_t>(s.height & 0xFF);
    for (std::size_t i = 1; i < count; ++i) {
        const Bytes& b = **parts[i];
        auto at = frame_and_scan(b);
        if (!at) {
            return run_single(s);
        }
        out.push_back(0xFF);
        out.push_back(static_cast<std::uint8_t>(0xD0 + ((i - 1) & 7)));
        out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(at->second), b.end() - 2);
    }
    out.push_back(0xFF);
    out.push_back(jpeg::kEoi);
    return out;
}

CodecResult<Bytes> run_encoder(const Settings& s) {
    if (!s.optimize && !s.progressive && s.restart_interval == 0) {
        if (auto plan = jpeg::jpeg_strip_plan(s.width, s.height, s.subsample)) {
            return encode_in_strips(s, *plan);
        }
    }
    return run_single(s);
}

}  // namespace
}  // namespace detail
}  // namespace velmora::codecs

namespace velmora::codecs::jpeg {

std::optional<JpegStrips> jpeg_strip_plan(std::uint32_t width, std::uint32_t height,
                                          bool subsample) {
    const std::uint32_t mcu = subsample ? 16 : 8;
    if (std::uint64_t{width} * height < kJpegStripMinPixels || width == 0) {
        return std::nullopt;
    }
    const std::uint32_t mcus_per_row = (width + mcu - 1) / mcu;
    const std::uint32_t mcu_rows = (height + mcu - 1) / mcu;
    std::uint32_t per_strip = (mcu_rows + kJpegStrips - 1) / kJpegStrips;
    per_strip = std::min<std::uint32_t>(per_strip, 65535 / mcus_per_row);
    if (per_strip == 0 || (mcu_rows + per_strip - 1) / per_strip < 2) {
        return std::nullopt;
    }
    return JpegStrips{per_strip * mcu, per_strip * mcus_per_row};
}

}  // namespace velmora::codecs::jpeg
