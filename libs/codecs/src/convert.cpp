// Conversion of a codec image between any two layout and sample type pairs: exact integer
// routes where they apply, otherwise through f32 with the colour family changed via sRGB.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "velmora/codecs/image.hpp"

namespace velmora::codecs {
namespace {

bool is_int(CodecSampleType t) {
    return t == CodecSampleType::U8 || t == CodecSampleType::U16;
}

std::uint32_t read_int(const std::uint8_t* p, CodecSampleType t) {
    return t == CodecSampleType::U8 ? p[0] : std::uint32_t(p[0] | (p[1] << 8));
}

void write_int(std::uint8_t* p, CodecSampleType t, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    if (t == CodecSampleType::U16) {
        p[1] = static_cast<std::uint8_t>(v >> 8);
    }
}

std::uint32_t int_to_int(std::uint32_t v, CodecSampleType from, CodecSampleType to) {
    if (from == to) {
        return v;
    }
    if (from == CodecSampleType::U16) {
        return static_cast<std::uint32_t>(((std::uint64_t{v} + 128) * 0xFF0100ull) >> 32);
    }
    return v * 257;
}

std::vector<std::uint8_t> append_alpha(const CodecImage& s, CodecLayout target) {
    const std::size_t pixels = std::size_t{s.width} * s.height;
    const std::size_t sb = static_cast<std::size_t>(sample_bytes(s.sample_type));
    const std::size_t in_px = s.bytes_per_pixel();
    const std::size_t out_px = static_cast<std::size_t>(channels(target)) * sb;
    std::uint8_t opaque[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (s.sample_type == CodecSampleType::F16) {
        opaque[0] = 0x00;
        opaque[1] = 0x3C;
    } else if (s.sample_type == CodecSampleType::F32) {
        const float one = 1.0f;
        std::memcpy(opaque, &one, 4);
    }
    std::vector<std::uint8_t> out(pixels * out_px);
    for (std::size_t i = 0; i < pixels; ++i) {
        std::memcpy(&out[i * out_px], &s.data[i * in_px], in_px);
        std::memcpy(&out[i * out_px + in_px], opaque, sb);
    }
    return out;
}

std::vector<std::uint8_t> integer_route(const CodecImage& s, CodecLayout tl, CodecSampleType tt) {
    const std::size_t pixels = std::size_t{s.width} * s.height;
    const int sc = channels(s.layout), tc = channels(tl);
    const int scc = color_channels(s.layout), tcc = color_channels(tl);
    const std::size_t sb = static_cast<std::size_t>(sample_bytes(s.sample_type));
    const std::size_t tb = static_cast<std::size_t>(sample_bytes(tt));
    const std::uint32_t opaque = tt == CodecSampleType::U8 ? 255 : 65535;
    std::vector<std::uint8_t> out(pixels * tc * tb);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* in = &s.data[i * sc * sb];
        std::uint8_t* o = &out[i * tc * tb];
        for (int c = 0; c < tcc; ++c) {
            const int src = scc == 1 ? 0 : c;
            write_int(o + c * tb, tt,
                      int_to_int(read_int(in + src * sb, s.sample_type), s.sample_type, tt));
        }
        if (has_alpha(tl)) {
            const std::uint32_t a =
                has_alpha(s.layout)
                    ? int_to_int(read_int(in + scc * sb, s.sample_type), s.sample_type, tt)
                    : opaque;
            write_int(o + tcc * tb, tt, a);
        }
    }
    return out;
}

void lab_to_rgb(const float* lab, float* rgb) {
    const float l = 100.0f * lab[0], a = 255.0f * lab[1] - 128.0f, b = 255.0f * lab[2] - 128.0f;
    const float fy = (l + 16.0f) / 116.0f, fx = fy + a / 500.0f, fz = fy - b / 200.0f;
    auto finv = [](float t) {
        return t > 0.20689656f ? t * t * t : (t - 0.13793103f) * 0.12841856f;
    };
    const float x = finv(fx) * 0.96422f, y = finv(fy), z = finv(fz) * 0.82521f;
    const float lin[3] = {3.133856f * x - 1.616867f * y - 0.490615f * z,
                          -0.978768f * x + 1.916142f * y + 0.033454f * z,
                          0.071945f * x - 0.228991f * y + 1.405243f * z};
    for (int i = 0; i < 3; ++i) {
        const float v = std::clamp(lin[i], 0.0f, 1.0f);
        rgb[i] = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 0.41666666f) - 0.055f;
    }
}

void rgb_to_lab(const float* rgb, float* lab) {
    float lin[3];
    for (int i = 0; i < 3; ++i) {
        const float v = std::clamp(rgb[i], 0.0f, 1.0f);
        lin[i] = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    }
    const float x = (0.436074f * lin[0] + 0.385064f * lin[1] + 0.14308f * lin[2]) / 0.96422f;
    const float y = 0.222504f * lin[0] + 0.716878f * lin[1] + 0.060618f * lin[2];
    const float z = (0.013932f * lin[0] + 0.097104f * lin[1] + 0.714173f * lin[2]) / 0.82521f;
    auto f = [](float t) {
        return t > 0.008856453f ? std::cbrt(t) : t / 0.12841856f + 0.13793103f;
    };
    auto clamp01 = [](float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; };
    lab[0] = clamp01((116.0f * f(y) - 16.0f) / 100.0f);
    lab[1] = clamp01((500.0f * (f(x) - f(y)) + 128.0f) / 255.0f);
    lab[2] = clamp01((200.0f * (f(y) - f(z)) + 128.0f) / 255.0f);
}

void to_rgb(int fam, const float* c, float* rgb) {
    switch (fam) {
        case 0:
            rgb[0] = rgb[1] = rgb[2] = c[0];
            break;
        case 1:
            rgb[0] = c[0], rgb[1] = c[1], rgb[2] = c[2];
            break;
        case 2:
            for (int i = 0; i < 3; ++i) {
                rgb[i] = (1.0f - c[i]) * (1.0f - c[3]);
            }
            break;
        default:
            lab_to_rgb(c, rgb);
            break;
    }
}

void from_rgb(int fam, const float* rgb, float* c) {
    switch (fam) {
        case 0:
            c[0] = 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2];
            break;
        case 1:
            c[0] = rgb[0], c[1] = rgb[1], c[2] = rgb[2];
            break;
        case 2: {
            float m = rgb[0];
            if (std::isnan(m) || rgb[1] > m) {
                m = rgb[1];
            }
            if (std::isnan(m) || rgb[2] > m) {
                m = rgb[2];
            }
            const float k = 1.0f - m;
            if (k >= 1.0f) {
                c[0] = c[1] = c[2] = 0.0f;
                c[3] = 1.0f;
                break;
            }
            for (int i = 0; i < 3; ++i) {
                c[i] = (1.0f - rgb[i] - k) / (1.0f - k);
            }
            c[3] = k;
            break;
        }
        default:
            rgb_to_lab(rgb, c);
            break;
    }
}

std::vector<float> float_route(const CodecImage& s, CodecLayout tl) {
    const std::vector<float> src = s.to_f32_samples();
    const std::size_t pixels = std::size_t{s.width} * s.height;
    const int sc = channels(s.layout), tc = channels(tl);
    const int scc = color_channels(s.layout), tcc = color_channels(tl);
    const int sf = family(s.layout), tf = family(tl);
    std::vector<float> out(pixels * tc);
    for (std::size_t i = 0; i < pixels; ++i) {
        const float* in = &src[i * sc];
        float* o = &out[i * tc];
        if (sf == tf) {
            std::copy(in, in + tcc, o);
        } else {
            float rgb[3];
            to_rgb(sf, in, rgb);
            from_rgb(tf, rgb, o);
        }
        if (has_alpha(tl)) {
            o[tcc] = has_alpha(s.layout) ? in[scc] : 1.0f;
        }
    }
    return out;
}

}  // namespace

CodecImage CodecImage::convert(CodecLayout tl, CodecSampleType tt) const {
    if (tl == layout && tt == sample_type) {
        return *this;
    }
    CodecImage out;
    out.width = width;
    out.height = height;
    out.layout = tl;
    out.sample_type = tt;
    if (tt == sample_type && !has_alpha(layout) && tl == with_alpha(layout)) {
        out.data = append_alpha(*this, tl);
    } else if (is_int(sample_type) && is_int(tt) &&
               (family(layout) == family(tl) ||
                (family(layout) == 0 && (tl == CodecLayout::Rgb || tl == CodecLayout::Rgba)))) {
        out.data = integer_route(*this, tl, tt);
    } else if (tl == layout) {
        out.data = encode_f32_samples(to_f32_samples(), tt);
    } else {
        out.data = encode_f32_samples(float_route(*this, tl), tt);
    }
    out.metadata = metadata;
    if (tt != sample_type) {
        const std::size_t plane = std::size_t{width} * height * sample_bytes(sample_type);
        for (auto& extra : out.metadata.extra_samples) {
            if (extra.data.size() != plane) {
                continue;
            }
            auto one = CodecImage::make(width, height, CodecLayout::Gray, sample_type,
                                        std::move(extra.data));
            extra.data =
                one ? one->convert(CodecLayout::Gray, tt).data : std::vector<std::uint8_t>{};
        }
    }
    out.notes = notes;
    if (family(layout) == family(tl)) {
        out.icc_profile = icc_profile;
    }
    return out;
}

}  // namespace velmora::codecs
