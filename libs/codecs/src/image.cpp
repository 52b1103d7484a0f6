// Construction of codec images, float sample conversion and the names of layouts, sample types
// and import notes.
#include "velmora/codecs/image.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmora::codecs {

std::string_view layout_name(CodecLayout l) {
    constexpr std::string_view kNames[8] = {"Gray", "GrayA", "Rgb", "Rgba",
                                            "Cmyk", "CmykA", "Lab", "LabA"};
    return kNames[static_cast<int>(l) & 7];
}

std::string_view sample_type_name(CodecSampleType t) {
    constexpr std::string_view kNames[4] = {"U8", "U16", "F16", "F32"};
    return kNames[static_cast<int>(t) & 3];
}

std::string_view sample_type_depth_name(CodecSampleType t) {
    constexpr std::string_view kNames[4] = {"8-bit", "16-bit", "16-bit float", "32-bit float"};
    return kNames[static_cast<int>(t) & 3];
}

// ---------------------------------------------------------------------------------------------
// Half floats
// ---------------------------------------------------------------------------------------------

std::uint16_t f32_to_f16(float v) {
    std::uint32_t b = 0;
    std::memcpy(&b, &v, 4);
    const std::uint16_t sign = static_cast<std::uint16_t>((b >> 16) & 0x8000);
    const std::uint32_t e = (b >> 23) & 0xFF;
    const std::uint32_t f = b & 0x7FFFFF;
    if (e == 0xFF) {
        std::uint16_t h = static_cast<std::uint16_t>(sign | 0x7C00 | (f >> 13));
        return f != 0 ? static_cast<std::uint16_t>(h | 0x200) : h;
    }
    if (e >= 143) {
        return static_cast<std::uint16_t>(sign | 0x7C00);
    }
    if (e >= 113) {
        std::uint32_t h = ((e - 112) << 10) | (f >> 13);
        if ((b & 0x1000) && (b & 0x2FFF)) {
            ++h;
        }
        return static_cast<std::uint16_t>(sign | h);
    }
    if (e >= 102) {
        const std::uint32_t m = f | 0x800000;
        const std::uint32_t shift = 126 - e;  // 14..24
        std::uint32_t h = m >> shift;
        const std::uint32_t rest = m & ((1u << shift) - 1);
        const std::uint32_t half = 1u << (shift - 1);
        if (rest > half || (rest == half && (h & 1))) {
            ++h;
        }
        return static_cast<std::uint16_t>(sign | h);
    }
    return sign;
}

float f16_to_f32(std::uint16_t h) {
    const std::uint32_t sign = std::uint32_t(h & 0x8000) << 16;
    const std::uint32_t e = (h >> 10) & 0x1F;
    std::uint32_t f = h & 0x3FF;
    std::uint32_t bits = 0;
    if (e == 0x1F) {
        bits = sign | 0x7F800000 | (f << 13);
    } else if (e != 0) {
        bits = sign | ((e + 112) << 23) | (f << 13);
    } else if (f == 0) {
        bits = sign;
    } else {
        int exp = 113;
        while ((f & 0x400) == 0) {
            f <<= 1;
            --exp;
        }
        bits = sign | (std::uint32_t(exp) << 23) | ((f & 0x3FF) << 13);
    }
    float out = 0;
    std::memcpy(&out, &bits, 4);
    return out;
}

std::vector<std::uint8_t> encode_f32_samples(std::span<const float> s, CodecSampleType t) {
    std::vector<std::uint8_t> out(s.size() * static_cast<std::size_t>(sample_bytes(t)));
    std::uint8_t* __restrict__ o = out.data();
    const std::size_t n = s.size();
    switch (t) {
        case CodecSampleType::U8:
            for (std::size_t i = 0; i < n; ++i) {
                const float v = std::isnan(s[i]) ? 0.0f : std::clamp(s[i], 0.0f, 1.0f);
                o[i] = static_cast<std::uint8_t>(v * 255.0f + 0.5f);
            }
            break;
        case CodecSampleType::U16:
            for (std::size_t i = 0; i < n; ++i) {
                const float v = std::isnan(s[i]) ? 0.0f : std::clamp(s[i], 0.0f, 1.0f);
                const auto q = static_cast<std::uint16_t>(v * 65535.0f + 0.5f);
                o[2 * i] = static_cast<std::uint8_t>(q);
                o[2 * i + 1] = static_cast<std::uint8_t>(q >> 8);
            }
            break;
        case CodecSampleType::F16:
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint16_t h = f32_to_f16(s[i]);
                o[2 * i] = static_cast<std::uint8_t>(h);
                o[2 * i + 1] = static_cast<std::uint8_t>(h >> 8);
            }
            break;
        case CodecSampleType::F32:
            if (n != 0) {
                std::memcpy(o, s.data(), n * 4);
            }
            break;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// CodecImage
// ---------------------------------------------------------------------------------------------

CodecResult<CodecImage> CodecImage::make(std::uint32_t width, std::uint32_t height,
                                         CodecLayout layout, CodecSampleType type,
                                         std::vector<std::uint8_t> data) {
    std::uint64_t bytes = 0;
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (__builtin_mul_overflow(pixels, std::uint64_t(channels(layout)) * sample_bytes(type),
                               &bytes)) {
        return tl::unexpected(CodecError::invalid_image("image size overflows usize"));
    }
    if (data.size() != bytes) {
        return tl::unexpected(CodecError::invalid_image(
            fmt::format("buffer has {} bytes, expected {} for {}x{} {} {}", data.size(), bytes,
                        width, height, layout_name(layout), sample_type_name(type))));
    }
    CodecImage img;
    img.data = std::move(data);
    img.width = width;
    img.height = height;
    img.layout = layout;
    img.sample_type = type;
    return img;
}

CodecResult<CodecImage> CodecImage::make_u16(std::uint32_t w, std::uint32_t h, CodecLayout l,
                                             std::span<const std::uint16_t> s) {
    std::vector<std::uint8_t> d(s.size() * 2);
    for (std::size_t i = 0; i < s.size(); ++i) {
        d[2 * i] = static_cast<std::uint8_t>(s[i]);
        d[2 * i + 1] = static_cast<std::uint8_t>(s[i] >> 8);
    }
    return make(w, h, l, CodecSampleType::U16, std::move(d));
}

CodecResult<CodecImage> CodecImage::make_f16(std::uint32_t w, std::uint32_t h, CodecLayout l,
                                             std::span<const std::uint16_t> s) {
    auto img = make_u16(w, h, l, s);
    if (img) {
        img->sample_type = CodecSampleType::F16;
    }
    return img;
}

CodecResult<CodecImage> CodecImage::make_f32(std::uint32_t w, std::uint32_t h, CodecLayout l,
                                             std::span<const float> s) {
    return make(w, h, l, CodecSampleType::F32, encode_f32_samples(s, CodecSampleType::F32));
}

CodecResult<CodecImage> CodecImage::from_f32_samples(std::uint32_t w, std::uint32_t h,
                                                     CodecLayout l, CodecSampleType t,
                                                     std::span<const float> s) {
    return make(w, h, l, t, encode_f32_samples(s, t));
}

CodecImage CodecImage::with_icc_profile(std::optional<std::vector<std::uint8_t>> icc) && {
    icc_profile = std::move(icc);
    return std::move(*this);
}

float CodecImage::sample_f32(std::size_t i) const {
    const std::uint8_t* p = data.data();
    switch (sample_type) {
        case CodecSampleType::U8:
            return p[i] / 255.0f;
        case CodecSampleType::U16:
            return std::uint16_t(p[2 * i] | (p[2 * i + 1] << 8)) / 65535.0f;
        case CodecSampleType::F16:
            return f16_to_f32(std::uint16_t(p[2 * i] | (p[2 * i + 1] << 8)));
        case CodecSampleType::F32: {
            float v = 0;
            std::memcpy(&v, p + 4 * i, 4);
            return v;
        }
    }
    return 0.0f;
}

std::vector<float> CodecImage::to_f32_samples() const {
    const std::size_t n = data.size() / static_cast<std::size_t>(sample_bytes(sample_type));
    std::vector<float> out(n);
    float* __restrict__ o = out.data();
    const std::uint8_t* __restrict__ p = data.data();
    switch (sample_type) {
        case CodecSampleType::U8:
            for (std::size_t i = 0; i < n; ++i) {
                o[i] = p[i] / 255.0f;
            }
            break;
        case CodecSampleType::U16:
            for (std::size_t i = 0; i < n; ++i) {
                o[i] = std::uint16_t(p[2 * i] | (p[2 * i + 1] << 8)) / 65535.0f;
            }
            break;
        case CodecSampleType::F16:
            for (std::size_t i = 0; i < n; ++i) {
                o[i] = f16_to_f32(std::uint16_t(p[2 * i] | (p[2 * i + 1] << 8)));
            }
            break;
        case CodecSampleType::F32:
            if (n != 0) {
                std::memcpy(o, p, n * 4);
            }
            break;
    }
    return out;
}

std::optional<std::vector<float>> CodecImage::take_f32_samples() const {
    if (sample_type != CodecSampleType::F32) {
        return std::nullopt;
    }
    return to_f32_samples();
}

CodecResult<SampleSink> alloc_image_samples(std::uint32_t maxval, std::uint64_t count) {
    if (maxval == 0 || maxval > 65535) {
        return tl::unexpected(
            CodecError::malformed(CodecFormat::Pnm, fmt::format("invalid maxval {}", maxval)));
    }
    SampleSink sink;
    sink.maxval = maxval;
    sink.type = maxval < 256 ? CodecSampleType::U8 : CodecSampleType::U16;
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(count, std::uint64_t(sample_bytes(sink.type)), &bytes)) {
        return tl::unexpected(
            CodecError::limit(fmt::format("{} samples do not fit in memory", count)));
    }
    try {
        sink.bytes.reserve(bytes);
    } catch (const std::exception&) {
        return tl::unexpected(
            CodecError::limit(fmt::format("cannot allocate {} bytes for the image", bytes)));
    }
    return sink;
}

std::vector<std::pair<std::uint16_t, std::string_view>> tiff_text_tags_from_metadata(
    const ImageMetadata& metadata) {
    static constexpr std::pair<std::string_view, std::uint16_t> kTags[] = {
        {"Description", 270}, {"Make", 271},   {"Model", 272},      {"Software", 305},
        {"DateTime", 306},    {"Artist", 315}, {"Copyright", 33432}};
    auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
            if (fold(a[i]) != fold(b[i])) {
                return false;
            }
        }
        return true;
    };
    std::vector<std::pair<std::uint16_t, std::string_view>> out;
    for (const auto& [key, value] : metadata.text) {
        for (const auto& [name, tag] : kTags) {
            if (!same(key, name)) {
                continue;
            }
            const bool ascii = std::all_of(value.begin(), value.end(), [](char c) {
                const auto u = static_cast<unsigned char>(c);
                return u != 0 && u < 128;
            });
            if (ascii) {
                out.emplace_back(tag, value);
            }
            break;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Import notes
// ---------------------------------------------------------------------------------------------

namespace {

std::string_view dpx_code_name(std::uint8_t code) {
    constexpr std::string_view kNames[13] = {
        "user-defined",         "printing density",      "linear",
        "logarithmic",          "unspecified video",     "SMPTE 274M",
        "ITU-R BT.709",         "ITU-R BT.601 625-line", "ITU-R BT.601 525-line",
        "NTSC composite video", "PAL composite video",   "Z linear",
        "Z homogeneous"};
    if (code == 255) {
        return "undefined";
    }
    return code < 13 ? kNames[code] : std::string_view("unknown");
}

}  // namespace

std::string ImportNote::to_string() const {
    const std::uint32_t n = count.value_or(0);
    const char* s = n == 1 ? "" : "s";
    const char* was = n == 1 ? "was" : "were";
    switch (kind) {
        case ImportNoteKind::Frames:
            return count ? fmt::format("only the first of {} frames was imported", n)
                         : std::string("only the first frame of the animation was imported");
        case ImportNoteKind::Pages:
            return count ? fmt::format("only the first of {} pages was imported", n)
                         : std::string("only the first page of the file was imported");
        case ImportNoteKind::ExrParts:
            return count ? fmt::format("only one of {} EXR parts was imported", n)
                         : std::string("only one EXR part of the file was imported");
        case ImportNoteKind::DisplayWindow:
            return fmt::format(
                "opened on the full display window stage ({}x{}); the data sits at ({}, {})", width,
                height, x, y);
        case ImportNoteKind::Truncated:
            return fmt::format(
                "{} data ends early (the file is truncated or damaged); part of the image is "
                "missing",
                display_name(format));
        case ImportNoteKind::DeepComposited:
            return fmt::format(
                "{} deep data was composited into a flat image (up to {} samples per pixel); "
                "per-pixel depth is not kept",
                display_name(format), n);
        case ImportNoteKind::ImageElements:
            return fmt::format("only the first of {} image elements was imported", n);
        case ImportNoteKind::DpxTransfer:
            return fmt::format(
                "DPX transfer characteristic: {} ({}), colorimetric: {} ({}); the code values "
                "were imported as stored, without a colour transform",
                transfer, dpx_code_name(transfer), colorimetric, dpx_code_name(colorimetric));
        case ImportNoteKind::ExtraChannelsNoMemory:
            return fmt::format(
                "{} extra {} file channel{} (spot or alpha) did not fit in memory and {} not "
                "imported",
                n, display_name(format), s, was);
        case ImportNoteKind::ExtraChannelsPastLimit:
            return fmt::format(
                "{} extra {} file channel{} (spot or alpha) past the first 16 {} not imported", n,
                display_name(format), s, was);
    }
    return {};
}

}  // namespace velmora::codecs
