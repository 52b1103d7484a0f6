// The sample codec and the colour-mode conversion of one pixel, meeting in straight RGBA floats.
#include "velmora/color/pixel.hpp"

#include <stdexcept>
#include <string>

#include "velmora/color/cmyk.hpp"
#include "velmora/color/color.hpp"

namespace velmora::color {
namespace {

// A buffer shorter than a pixel needs is a caller error: stop with the crash type instead of
// reading or writing outside it.
void require(std::size_t have, std::size_t need, const char* what) {
    if (have < need)
        throw std::out_of_range(std::string(what) + ": " + std::to_string(have) + " values, need " +
                                std::to_string(need));
}

}  // namespace

float sample_to_f32(std::span<const std::uint8_t> bytes, SampleFormat sample, std::size_t index) {
    const auto size = static_cast<std::size_t>(bytes_per_sample(sample));
    require(bytes.size() / size, index + 1, "sample index out of range");
    switch (sample) {
        case SampleFormat::U8:
            return decode_u8(bytes[index]);
        case SampleFormat::U16: {
            const std::uint8_t* p = bytes.data() + 2 * index;
            return decode_u16(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
        }
        case SampleFormat::F32: {
            float v;
            std::memcpy(&v, bytes.data() + 4 * index, sizeof v);
            return v;
        }
    }
    return 0.0f;
}

void encode_pixel(const PixelFormat& format, std::span<const float> samples,
                  std::span<std::uint8_t> out) {
    const std::size_t n =
        std::min(samples.size(), static_cast<std::size_t>(format.samples_per_pixel()));
    require(out.size(), n * static_cast<std::size_t>(bytes_per_sample(format.sample)),
            "pixel output too short");
    for (std::size_t i = 0; i < n; ++i) {
        switch (format.sample) {
            case SampleFormat::U8:
                out[i] = encode_u8(samples[i]);
                break;
            case SampleFormat::U16: {
                const std::uint16_t q = encode_u16(samples[i]);
                out[2 * i + 1] = static_cast<std::uint8_t>(q >> 8);
                out[2 * i] = static_cast<std::uint8_t>(q & 0xFF);
                break;
            }
            case SampleFormat::F32:
                std::memcpy(out.data() + 4 * i, &samples[i], sizeof(float));
                break;
        }
    }
}

std::array<float, 4> pixel_to_rgba(const PixelFormat& format, std::span<const float> samples) {
    const std::span<const float> s = samples;
    const int ch = color_channels(format.mode);
    require(samples.size(), static_cast<std::size_t>(format.samples_per_pixel()),
            "pixel samples too short");
    const float alpha = format.alpha ? s[static_cast<std::size_t>(ch)] : 1.0f;
    switch (format.mode) {
        case ColorMode::Bitmap:
        case ColorMode::Grayscale:
        case ColorMode::Duotone:
            return {s[0], s[0], s[0], alpha};
        case ColorMode::Indexed:
        case ColorMode::Rgb:
        case ColorMode::Multichannel:
            return {s[0], s[1], s[2], alpha};
        case ColorMode::Cmyk: {
            const auto rgb = cmyk_to_rgb({s[0], s[1], s[2], s[3]});
            return {rgb[0], rgb[1], rgb[2], alpha};
        }
        case ColorMode::Lab: {
            const auto rgb =
                lab_to_srgb({s[0] * 100.0f, s[1] * 255.0f - 128.0f, s[2] * 255.0f - 128.0f});
            return {rgb[0], rgb[1], rgb[2], alpha};
        }
    }
    return {0.0f, 0.0f, 0.0f, alpha};
}

std::vector<float> rgba_to_pixel(const PixelFormat& format, const std::array<float, 4>& rgba) {
    std::array<float, 5> buf{};
    const int n = rgb_to_mode_values(format.alpha, format.mode, rgba, buf);
    return std::vector<float>(buf.begin(), buf.begin() + n);
}

void convert_pixel_into(const PixelFormat& from, const PixelFormat& to,
                        std::span<const float> samples, std::span<float> out) {
    require(samples.size(), static_cast<std::size_t>(from.samples_per_pixel()),
            "pixel samples too short");
    require(out.size(), static_cast<std::size_t>(to.samples_per_pixel()), "pixel output too short");
    if (from.mode != to.mode) {
        std::array<float, 5> buf{};
        const int n = rgb_to_mode_values(to.alpha, to.mode, pixel_to_rgba(from, samples), buf);
        std::copy(buf.begin(), buf.begin() + n, out.begin());
        return;
    }
    const auto ch = static_cast<std::size_t>(color_channels(from.mode));
    std::copy(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(ch), out.begin());
    if (to.alpha)
        out[ch] = from.alpha ? samples[ch] : 1.0f;
}

std::vector<float> convert_pixel(const PixelFormat& from, const PixelFormat& to,
                                 std::span<const float> samples) {
    std::vector<float> out(static_cast<std::size_t>(to.samples_per_pixel()));
    convert_pixel_into(from, to, samples, out);
    return out;
}

}  // namespace velmora::color
