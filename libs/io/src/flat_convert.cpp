// Pixel adaptations of the flat export: compositing over white, and profile conversions of a
// flat image done in bands of about 32 MiB of source bytes.
#include <fmt/format.h>

#include <new>

#include "flat_internal.hpp"
#include "velmora/cms/builtin.hpp"
#include "velmora/cms/transform.hpp"

namespace velmora::io {
namespace {

using codecs::CodecImage;
using codecs::CodecLayout;
using codecs::CodecSampleType;

constexpr std::size_t kBandBytes = 33554432;

std::size_t rows_per_band(const CodecImage& img) {
    const std::size_t row =
        std::max<std::size_t>(1, img.data.size() / std::max<std::uint32_t>(1, img.height));
    return std::max<std::size_t>(1, kBandBytes / row);
}

/// Reserves the output of width × height × channels × sample bytes.
IoResult<std::vector<std::uint8_t>> reserve_output(const CodecImage& img, CodecLayout layout,
                                                   CodecSampleType type) {
    std::uint64_t bytes = 0;
    const std::uint64_t px = std::uint64_t{img.width} * img.height;
    if (__builtin_mul_overflow(
            px, std::uint64_t(codecs::channels(layout)) * codecs::sample_bytes(type), &bytes)) {
        return tl::unexpected(IoError::image_too_large());
    }
    std::vector<std::uint8_t> out;
    try {
        out.reserve(bytes);
    } catch (const std::bad_alloc&) {
        return tl::unexpected(IoError::unsupported(
            fmt::format("not enough memory for a {} MB image", bytes / 1048576)));
    }
    return out;
}

/// Runs `fn(band image, first row)` over the image's rows in bands, in order.
template <typename Fn>
IoResult<void> for_each_band(const CodecImage& img, Fn&& fn) {
    const std::size_t rows = rows_per_band(img);
    const std::size_t row_bytes = std::size_t{img.width} * img.bytes_per_pixel();
    for (std::size_t y = 0; y < img.height; y += rows) {
        const std::size_t n = std::min<std::size_t>(rows, img.height - y);
        auto band = CodecImage::make(
            img.width, static_cast<std::uint32_t>(n), img.layout, img.sample_type,
            std::vector<std::uint8_t>(
                img.data.begin() + static_cast<std::ptrdiff_t>(y * row_bytes),
                img.data.begin() + static_cast<std::ptrdiff_t>((y + n) * row_bytes)));
        if (!band) {
            return tl::unexpected(IoError::from_codec(band.error()));
        }
        if (auto ok = fn(*band); !ok) {
            return ok;
        }
    }
    return {};
}

IoResult<CodecImage> finish(const CodecImage& src, CodecLayout layout, CodecSampleType type,
                            std::vector<std::uint8_t> data, bool keep_icc) {
    auto out = CodecImage::make(src.width, src.height, layout, type, std::move(data));
    if (!out) {
        return tl::unexpected(IoError::from_codec(out.error()));
    }
    out->metadata = src.metadata;
    if (keep_icc) {
        out->icc_profile = src.icc_profile;
    }
    return std::move(*out);
}

}  // namespace

IoResult<CodecImage> composite_over_white(const CodecImage& img) {
    const CodecLayout target = codecs::without_alpha(img.layout);
    auto out = reserve_output(img, target, img.sample_type);
    if (!out) {
        return tl::unexpected(out.error());
    }
    const int ch = codecs::channels(img.layout);
    const int colour = ch - 1;
    const float white = codecs::family(img.layout) == 2 ? 0.0f : 1.0f;
    auto ok = for_each_band(img, [&](const CodecImage& band) -> IoResult<void> {
        const std::vector<float> in = band.to_f32_samples();
        const std::size_t pixels = in.size() / static_cast<std::size_t>(ch);
        std::vector<float> flat(pixels * static_cast<std::size_t>(colour));
        for (std::size_t p = 0; p < pixels; ++p) {
            const float a = std::clamp(in[p * ch + colour], 0.0f, 1.0f);
            for (int c = 0; c < colour; ++c) {
                flat[p * colour + c] = in[p * ch + c] * a + (1.0f - a) * white;
            }
        }
        const auto bytes = codecs::encode_f32_samples(flat, img.sample_type);
        out->insert(out->end(), bytes.begin(), bytes.end());
        return {};
    });
    if (!ok) {
        return tl::unexpected(ok.error());
    }
    return finish(img, target, img.sample_type, std::move(*out), true);
}

IoResult<std::optional<CodecImage>> convert_image_profile(const CodecImage& img,
                                                          const cms::IccProfile& src,
                                                          const cms::IccProfile& dst,
                                                          cms::RenderingIntent intent, bool bpc,
                                                          CodecSampleType type) {
    if (src.same_colors_as(dst)) {
        return std::optional<CodecImage>{};
    }
    auto transform =
        cms::ColorTransform::create(src, dst, cms::TransformOptions{intent, bpc, true});
    if (!transform) {
        return tl::unexpected(IoError::unsupported(transform.error().message()));
    }
    // The conversion keeps the layout: both profiles must have the image's colour channels.
    const auto colour = static_cast<std::uint32_t>(codecs::color_channels(img.layout));
    if (transform->in_channels() != colour || transform->out_channels() != colour) {
        return tl::unexpected(
            IoError::unsupported("the colour profile does not match the image's colour channels"));
    }
    auto out = reserve_output(img, img.layout, type);
    if (!out) {
        return tl::unexpected(out.error());
    }
    const std::size_t stride = static_cast<std::size_t>(codecs::channels(img.layout));
    auto ok = for_each_band(img, [&](const CodecImage& band) -> IoResult<void> {
        std::vector<float> px = band.to_f32_samples();
        transform->apply_in_place(px, stride);
        const auto bytes = codecs::encode_f32_samples(px, type);
        out->insert(out->end(), bytes.begin(), bytes.end());
        return {};
    });
    if (!ok) {
        return tl::unexpected(ok.error());
    }
    auto made = finish(img, img.layout, type, std::move(*out), false);
    if (!made) {
        return tl::unexpected(made.error());
    }
    return std::optional<CodecImage>(std::move(*made));
}

IoResult<CodecImage> cmyk_to_srgb(const CodecImage& img) {
    std::shared_ptr<const cms::IccProfile> source =
        cms::builtin_profile(cms::BuiltinProfile::CoatedCmyk);
    std::optional<cms::IccProfile> embedded;
    if (img.icc_profile) {
        if (auto p = cms::parse_icc_profile(*img.icc_profile);
            p && p->color_space == cms::IccColorSpace::of(cms::ColorSpaceKind::Cmyk)) {
            embedded = std::move(*p);
        }
    }
    const auto& srgb = *cms::builtin_profile(cms::BuiltinProfile::Srgb);
    auto transform =
        cms::ColorTransform::create(embedded ? *embedded : *source, srgb, cms::TransformOptions{});
    if (!transform) {
        return tl::unexpected(IoError::unsupported(transform.error().message()));
    }
    const std::size_t c = static_cast<std::size_t>(codecs::channels(img.layout));
    const std::size_t o = c - 1;
    const CodecLayout target = codecs::has_alpha(img.layout) ? CodecLayout::Rgba : CodecLayout::Rgb;
    const CodecSampleType type =
        img.sample_type == CodecSampleType::F16 ? CodecSampleType::F32 : img.sample_type;
    auto out = reserve_output(img, target, type);
    if (!out) {
        return tl::unexpected(out.error());
    }
    auto ok = for_each_band(img, [&](const CodecImage& band) -> IoResult<void> {
        const std::vector<float> in = band.to_f32_samples();
        std::vector<float> rgb(in.size() / c * o);
        transform->apply_strided(in, c, rgb, o, true);
        const auto bytes = codecs::encode_f32_samples(rgb, type);
        out->insert(out->end(), bytes.begin(), bytes.end());
        return {};
    });
    if (!ok) {
        return tl::unexpected(ok.error());
    }
    auto made = finish(img, target, type, std::move(*out), false);
    if (made) {
        made->icc_profile = *srgb.icc_bytes();
    }
    return made;
}

namespace {

// An image of the given family (0 gray, 1 RGB) converted to `target` from its own profile of
// that family, or from sRGB / sGray without one; none for any other image or equal colours.
IoResult<std::optional<CodecImage>> convert_family_to_profile(const CodecImage& img, int fam,
                                                              const cms::IccProfile& target,
                                                              cms::RenderingIntent intent, bool bpc,
                                                              CodecSampleType type) {
    if (codecs::family(img.layout) != fam) {
        return std::optional<CodecImage>{};
    }
    const auto kind = fam == 0 ? cms::ColorSpaceKind::Gray : cms::ColorSpaceKind::Rgb;
    std::optional<cms::IccProfile> embedded;
    if (img.icc_profile) {
        if (auto p = cms::parse_icc_profile(*img.icc_profile);
            p && p->color_space == cms::IccColorSpace::of(kind)) {
            embedded = std::move(*p);
        }
    }
    const auto& fallback =
        *cms::builtin_profile(fam == 0 ? cms::BuiltinProfile::SGray : cms::BuiltinProfile::Srgb);
    return convert_image_profile(img, embedded ? *embedded : fallback, target, intent, bpc, type);
}

}  // namespace

IoResult<std::optional<CodecImage>> convert_rgb_image_to_profile(const CodecImage& img,
                                                                 const cms::IccProfile& target,
                                                                 cms::RenderingIntent intent,
                                                                 bool bpc, CodecSampleType type) {
    return convert_family_to_profile(img, 1, target, intent, bpc, type);
}

IoResult<std::optional<CodecImage>> convert_gray_image_to_profile(const CodecImage& img,
                                                                  const cms::IccProfile& target,
                                                                  CodecSampleType type) {
    return convert_family_to_profile(img, 0, target, cms::RenderingIntent::RelativeColorimetric,
                                     false, type);
}

}  // namespace velmora::io
