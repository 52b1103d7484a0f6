// What a flat export's image is made of: the single plain layer when it can be written as it is,
// otherwise the composite of the layer tree in Grayscale, RGB or (kept on the inks or converted
// back) CMYK, with the profile that describes it.
#include <fmt/format.h>

#include "velmora/cms/builtin.hpp"
#include "velmora/cms/profile.hpp"
#include "velmora/cms/transform.hpp"
#include "velmora/color/cmyk.hpp"
#include "velmora/compose/adjust_chains.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/io/composite.hpp"
#include "velmora/io/flat.hpp"

namespace velmora::io {
namespace {

using codecs::CodecLayout;
using codecs::CodecSampleType;

std::vector<std::uint8_t> builtin_bytes(cms::BuiltinProfile id) {
    return *cms::builtin_profile(id)->icc_bytes();
}

/// Proves the document's CMYK profile usable for a composite kept in CMYK: it parses, it is a
/// CMYK profile and both transforms to and from sRGB can be built.
IoResult<void> check_cmyk_profile(const doc::Doc& d) {
    if (!d.icc_profile) {
        return {};
    }
    auto profile = cms::parse_icc_profile(d.icc_profile->bytes());
    if (!profile) {
        return tl::unexpected(IoError::unsupported(
            fmt::format("invalid CMYK composite profile: {}", profile.error().message())));
    }
    if (profile->color_space.kind != cms::ColorSpaceKind::Cmyk) {
        return tl::unexpected(IoError::unsupported("CMYK composite requires a CMYK ICC profile"));
    }
    const auto& srgb = *cms::builtin_profile(cms::BuiltinProfile::Srgb);
    for (bool to_srgb : {true, false}) {
        auto stages = to_srgb
                          ? cms::build_transform_stages(
                                *profile, srgb, cms::RenderingIntent::RelativeColorimetric, true)
                          : cms::build_transform_stages(
                                srgb, *profile, cms::RenderingIntent::RelativeColorimetric, true);
        if (!stages) {
            return tl::unexpected(IoError::unsupported(stages.error().message()));
        }
    }
    return {};
}

}  // namespace

ColorMode storage_mode(ColorMode m) {
    switch (m) {
        case ColorMode::Bitmap:
        case ColorMode::Duotone:
            return ColorMode::Grayscale;
        case ColorMode::Indexed:
        case ColorMode::Multichannel:
            return ColorMode::Rgb;
        default:
            return m;
    }
}

CodecSampleType sample_type_of(SampleFormat f) {
    switch (f) {
        case SampleFormat::U8:
            return CodecSampleType::U8;
        case SampleFormat::U16:
            return CodecSampleType::U16;
        case SampleFormat::F32:
            return CodecSampleType::F32;
    }
    return CodecSampleType::U8;
}

CodecLayout flat_layout(ColorMode m, bool alpha) {
    CodecLayout l = CodecLayout::Rgb;
    switch (m) {
        case ColorMode::Grayscale:
            l = CodecLayout::Gray;
            break;
        case ColorMode::Cmyk:
            l = CodecLayout::Cmyk;
            break;
        case ColorMode::Lab:
            l = CodecLayout::Lab;
            break;
        default:
            break;
    }
    return alpha ? codecs::with_alpha(l) : l;
}

IoResult<CompositeSource> plan_flat_composite(const doc::Doc& d, std::vector<std::string>& notes,
                                              bool keep_cmyk, bool keep_lab) {
    CompositeSource plan;
    plan.doc = &d;
    plan.sample = sample_type_of(d.depth);
    const ColorMode s = storage_mode(d.mode);
    if (d.icc_profile) {
        plan.icc =
            std::vector<std::uint8_t>(d.icc_profile->bytes().begin(), d.icc_profile->bytes().end());
    }
    const raster::Surface* surface = single_plain_pixel_layer(d);
    if ((keep_lab || s != ColorMode::Lab) && surface != nullptr) {
        plan.surface = surface;
        plan.mode = s;
        return plan;
    }
    if (surface == nullptr) {
        notes.push_back(
            fmt::format("{} layer(s) flattened; layers, masks and blend modes are not kept",
                        d.flat_layers().size()));
    }
    if (keep_cmyk && s == ColorMode::Cmyk) {
        if (auto ok = check_cmyk_profile(d); !ok) {
            return tl::unexpected(ok.error());
        }
        if (!d.icc_profile) {
            plan.icc = builtin_bytes(cms::BuiltinProfile::CoatedCmyk);
        }
        // Mixed on the inks when the ink compositor takes every visible layer of the tree;
        // otherwise the display composite goes back through the document's CMYK profile.
        plan.on_inks = compose::cmyk_simple_chain(d).has_value();
        if (!plan.on_inks) {
            notes.push_back(
                "CMYK composite converted back through the document's CMYK profile; ink values "
                "can differ from the layers'");
            plan.cmyk = compose::cmyk_conversion_for_document(d);
        }
        plan.mode = ColorMode::Cmyk;
        return plan;
    }
    if (s == ColorMode::Cmyk || s == ColorMode::Lab) {
        notes.push_back(
            fmt::format("{}: composite written as sRGB RGB (colour-managed conversion)", name(s)));
        plan.icc = builtin_bytes(cms::BuiltinProfile::Srgb);
    }
    plan.mode = s == ColorMode::Grayscale ? ColorMode::Grayscale : ColorMode::Rgb;
    return plan;
}

}  // namespace velmora::io
