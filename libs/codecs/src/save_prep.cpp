// What each format stores, the layout and sample type an image is stored in, and the warnings
// that name what a save drops or changes.
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "velmora/codecs/codec.hpp"
#include "velmora/codecs/metadata.hpp"

#include "codecs_internal.hpp"

namespace velmora::codecs {
namespace {

using L = CodecLayout;
using S = CodecSampleType;

FormatCapabilities caps(std::vector<S> s, std::vector<L> l, const char* flags) {
    FormatCapabilities c{std::move(s), std::move(l)};
    bool* f[10] = {&c.readable,    &c.writable,   &c.stores_alpha,      &c.stores_icc,
                   &c.stores_exif, &c.stores_xmp, &c.stores_resolution, &c.stores_text,
                   &c.animation,   &c.lossy};
    for (int i = 0; i < 10; ++i) {
        *f[i] = flags[i] == '1';
    }
    return c;
}

const std::array<FormatCapabilities, kCodecFormatCount>& table() {
    static const std::array<FormatCapabilities, kCodecFormatCount> kTable = {
        caps({S::U8, S::U16}, {L::Gray, L::GrayA, L::Rgb, L::Rgba}, "1111111110"),
        caps({S::U8}, {L::Gray, L::Rgb, L::Cmyk}, "1101111001"),
        caps({S::U8, S::U16, S::F32},
             {L::Gray, L::GrayA, L::Rgb, L::Rgba, L::Cmyk, L::CmykA, L::Lab, L::LabA},
             "1111111100"),
        caps({S::U8}, {L::Rgb, L::Rgba}, "1111111010"),
        caps({S::U8}, {L::Rgba}, "1110000011"),
        caps({S::U8}, {L::Rgb, L::Rgba}, "1110000000"),
        caps({S::U8}, {L::Gray, L::GrayA, L::Rgb, L::Rgba}, "1110000000"),
        caps({S::U8}, {L::Rgba}, "1110000000"),
        caps({S::U8, S::U16, S::F32}, {L::Gray, L::GrayA, L::Rgb, L::Rgba, L::Cmyk, L::CmykA},
             "1110000000"),
        caps({S::U8}, {L::Rgb}, "1000000000"),
        caps({S::U8}, {L::Rgba}, "1010000000"),
        caps({S::U8}, {L::Gray, L::GrayA, L::Rgb, L::Rgba}, "1110000000"),
        caps({S::U8}, {L::Rgb, L::Rgba}, "1110000000"),
        caps({S::F16, S::F32}, {L::Gray, L::GrayA, L::Rgb, L::Rgba}, "1110000000"),
        caps({S::F32}, {L::Rgb}, "1100000001"),
        caps({S::U8}, {L::Rgb, L::Rgba}, "0010000001"),
        caps({S::U8, S::U16}, {L::Rgb, L::Rgba}, "0011110001"),
        caps({S::U8, S::U16, S::F32}, {L::Gray, L::Rgb}, "1100000100"),
        caps({S::U8, S::U16}, {L::Gray, L::Rgb, L::Rgba}, "1110000100"),
        caps({S::U16}, {L::Gray, L::Rgb}, "1100000000"),
        caps({S::U8, S::U16}, {L::Gray, L::Rgb}, "1000000000"),
        caps({S::U8}, {L::Rgb, L::Rgba}, "1110000000"),
    };
    return kTable;
}

template <typename T>
bool holds(const std::vector<T>& v, T x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

L general_layout(L y, const std::vector<L>& lay) {
    if (holds(lay, y)) {
        return y;
    }
    const L eq = has_alpha(y) ? L::Rgba : L::Rgb;
    if (holds(lay, eq)) {
        return eq;
    }
    if (holds(lay, L::Rgba)) {
        return L::Rgba;
    }
    if (holds(lay, L::Rgb)) {
        return L::Rgb;
    }
    return lay.front();
}

S general_sample(S s, const std::vector<S>& t) {
    if (holds(t, s)) {
        return s;
    }
    static constexpr S kPref[4][3] = {{S::U16, S::F32, S::F16},
                                      {S::F32, S::U8, S::F16},
                                      {S::F32, S::U16, S::U8},
                                      {S::F16, S::U16, S::U8}};
    for (S c : kPref[static_cast<int>(s)]) {
        if (holds(t, c)) {
            return c;
        }
    }
    return t.front();
}

SaveWarning warn(SaveWarningKind k, CodecFormat f) {
    SaveWarning w;
    w.kind = k;
    w.format = f;
    return w;
}

SaveWarning warn_types(SaveWarningKind k, CodecFormat f, S from, S to, int bits) {
    SaveWarning w = warn(k, f);
    w.from = from;
    w.to = to;
    w.bits = static_cast<std::uint8_t>(bits);
    return w;
}

SaveWarning warn_layout(SaveWarningKind k, CodecFormat f, L l) {
    SaveWarning w = warn(k, f);
    w.layout = l;
    return w;
}

SaveWarning warn_block(CodecFormat f, std::string_view what, std::uint64_t bytes) {
    SaveWarning w = warn(SaveWarningKind::BlockTooLarge, f);
    w.what = what;
    w.bytes = bytes;
    return w;
}

bool is_float(S s) {
    return s == S::F16 || s == S::F32;
}

/// True when any sample of channel range [c0, c1) satisfies `pred` on its f32 value.
template <typename Pred>
bool any_sample(const CodecImage& img, int c0, int c1, Pred pred) {
    const std::size_t ch = static_cast<std::size_t>(channels(img.layout));
    const std::size_t pixels = std::size_t{img.width} * img.height;
    for (std::size_t p = 0; p < pixels; ++p) {
        for (int c = c0; c < c1; ++c) {
            if (pred(img.sample_f32(p * ch + static_cast<std::size_t>(c)))) {
                return true;
            }
        }
    }
    return false;
}

bool any_alpha_below_one(const CodecImage& img) {
    const int a = channels(img.layout) - 1;
    return any_sample(img, a, a + 1, [](float v) { return !(v >= 1.0f); });
}

void precision_warnings(const CodecImage& img, CodecFormat f, const EncodeOptions& o, S t, L l,
                        std::vector<SaveWarning>& out) {
    const S s = img.sample_type;
    int bits = 0;
    if (f == CodecFormat::Cineon) {
        bits = 10;
    } else if (f == CodecFormat::Dpx && (o.dpx_bits == 1 || o.dpx_bits == 2)) {
        bits = o.dpx_bits == 1 ? 10 : 12;
    }
    if (bits != 0) {
        if (s == S::U8) {
            return;
        }
        bool lossless = false;
        if (s == S::U16) {
            const CodecImage conv = l == img.layout ? img : img.convert(l, S::U16);
            const std::uint64_t m = (1u << bits) - 1;
            lossless = true;
            for (std::size_t i = 0; i + 1 < conv.data.size() && lossless; i += 2) {
                const std::uint64_t v = conv.data[i] | (conv.data[i + 1] << 8);
                const std::uint64_t q = (2 * m * v + 65534) / 131070;
                lossless = std::min<std::uint64_t>(65535, (q * 131070 + m) / (2 * m)) == v;
            }
        }
        if (!lossless) {
            out.push_back(warn_types(SaveWarningKind::BitDepthReduced, f, s, t, bits));
        }
        return;
    }
    const bool reduced = s != t && (s == S::F32 || ((s == S::U16 || s == S::F16) && t != S::F32));
    if (reduced) {
        out.push_back(warn_types(SaveWarningKind::SampleTypeReduced, f, s, t, 0));
    }
}

/// WebP carries resolution only inside its EXIF and XMP blocks.
bool webp_keeps_resolution(const CodecImage& img) {
    const auto& m = img.metadata;
    const Resolution r = *m.resolution;
    if (std::fabs(r.x_dpi - 72.0f) <= 0.01f && std::fabs(r.y_dpi - 72.0f) <= 0.01f &&
        (!m.exif || m.exif->empty())) {
        return true;
    }
    if (m.xmp) {
        auto prepared = prepare_export_xmp(*m.xmp, m.resolution);
        if (read_xmp_resolution(prepared ? ByteSpan(*prepared) : ByteSpan(*m.xmp))) {
            return true;
        }
    }
    const auto exif = image_export_exif(img);
    return exif && read_exif_resolution(*exif);
}

void metadata_warnings(const CodecImage& img, CodecFormat f, const FormatCapabilities& c,
                       std::vector<SaveWarning>& out) {
    const auto& m = img.metadata;
    auto push = [&](SaveWarningKind k) { out.push_back(warn(k, f)); };
    if (m.exif && !c.stores_exif) {
        push(SaveWarningKind::ExifDropped);
    }
    if (m.xmp && !c.stores_xmp) {
        push(SaveWarningKind::XmpDropped);
    }
    if (f == CodecFormat::Jpeg) {
        if (m.exif) {
            auto prepared = prepare_export_exif(*m.exif, m.resolution, false);
            const std::size_t len =
                6 + exif_tiff_structure(prepared ? ByteSpan(*prepared) : ByteSpan(*m.exif)).size();
            if (len > 65533) {
                out.push_back(warn_block(f, "EXIF", m.exif->size()));
            }
        }
        if (m.xmp) {
            auto reset = xmp_reset_orientation(*m.xmp);
            if (29 + (reset ? reset->size() : m.xmp->size()) > 65533) {
                out.push_back(warn_block(f, "XMP", m.xmp->size()));
            }
        }
    }
    if (m.resolution &&
        (!c.stores_resolution || (f == CodecFormat::WebP && !webp_keeps_resolution(img)))) {
        push(SaveWarningKind::ResolutionDropped);
    }
    if (!m.text.empty() && !c.stores_text) {
        push(SaveWarningKind::TextDropped);
    }
    if (!m.text.empty() && f == CodecFormat::Dpx) {
        static constexpr std::string_view kKeys[] = {
            "DPX:Creator",      "DPX:Project",      "DPX:Transfer",
            "DPX:TimeCode",     "DPX:Copyright",    "DPX:FrameRate",
            "DPX:CreationTime", "DPX:Colorimetric", "DPX:FramePosition"};
        for (const auto& [k, v] : m.text) {
            if (std::find(std::begin(kKeys), std::end(kKeys), k) == std::end(kKeys)) {
                push(SaveWarningKind::TextDropped);
                break;
            }
        }
    }
}

}  // namespace

const FormatCapabilities& format_capabilities(CodecFormat f) {
    static const FormatCapabilities kNone;
    const auto i = static_cast<std::size_t>(f);
    return i < kCodecFormatCount ? table()[i] : kNone;
}

std::pair<CodecSampleType, CodecLayout> choose_storage_layout(const CodecImage& img, CodecFormat f,
                                                              const EncodeOptions& o) {
    const S s = img.sample_type;
    L y = img.layout;
    if (f == CodecFormat::Tiff && family(y) == 3 && is_float(s)) {
        return {S::U16, y};
    }
    if (f == CodecFormat::Pnm && is_float(s)) {
        return {S::F32, family(y) == 0 ? L::Gray : L::Rgb};
    }
    if (f == CodecFormat::Dds && o.dds_compression != 0) {
        return {S::U8, L::Rgba};
    }
    const auto& c = format_capabilities(f);
    if (c.layouts.empty()) {
        return {s, y};
    }
    switch (f) {
        case CodecFormat::Jpeg:
        case CodecFormat::Pcx:
        case CodecFormat::Hdr:
        case CodecFormat::Fits:
        case CodecFormat::Cineon:
        case CodecFormat::Dicom:
            y = without_alpha(y);
            break;
        case CodecFormat::Dpx: {
            const L l = general_layout(y == L::GrayA ? L::Gray : y, c.layouts);
            const S t = o.dpx_bits == 0   ? S::U8
                        : o.dpx_bits <= 3 ? S::U16
                        : s == S::U8      ? S::U8
                                          : S::U16;
            return {t, l};
        }
        default:
            break;
    }
    return {general_sample(s, c.sample_types), general_layout(y, c.layouts)};
}

std::vector<SaveWarning> save_warnings_for_format(const CodecImage& img, CodecFormat f,
                                                  const EncodeOptions& o) {
    std::vector<SaveWarning> out;
    const auto& c = format_capabilities(f);
    if (!c.writable) {
        out.push_back(warn(SaveWarningKind::FormatNotWritable, f));
        return out;
    }
    if (const std::uint32_t m = detail::encode_max_side(f);
        m != 0 && (img.width > m || img.height > m)) {
        SaveWarning w = warn(SaveWarningKind::SizeExceeded, f);
        w.width = m;
        w.height = m;
        out.push_back(w);
    }
    const auto [t, l] = choose_storage_layout(img, f, o);
    precision_warnings(img, f, o, t, l, out);
    const S s = img.sample_type;
    if (is_float(s) && (t == S::U8 || t == S::U16 || f == CodecFormat::Fits) &&
        any_sample(img, 0, channels(img.layout),
                   [](float v) { return !(v >= 0.0f && v <= 1.0f); })) {
        out.push_back(warn(SaveWarningKind::HdrClipped, f));
    }
    if (has_alpha(img.layout) && !has_alpha(l) && any_alpha_below_one(img)) {
        out.push_back(warn(SaveWarningKind::AlphaDiscarded, f));
    }
    const bool on_off = f == CodecFormat::Gif || f == CodecFormat::Iff ||
                        (f == CodecFormat::Dds && o.dds_compression == 1);
    if (on_off && has_alpha(img.layout) && has_alpha(l) && any_alpha_below_one(img)) {
        out.push_back(warn(SaveWarningKind::AlphaOnOff, f));
    }
    if (family(img.layout) == 2 && family(l) != 2) {
        out.push_back(warn_layout(SaveWarningKind::CmykConverted, f, l));
    }
    if (family(img.layout) == 3 && family(l) != 3) {
        out.push_back(warn_layout(SaveWarningKind::LabConverted, f, l));
    }
    if (family(img.layout) != 0 && family(l) == 0) {
        out.push_back(warn(SaveWarningKind::ToGrayscale, f));
    }
    if (f == CodecFormat::Gif) {
        out.push_back(warn(SaveWarningKind::PaletteQuantized, f));
    } else if (c.lossy || (f == CodecFormat::WebP && !o.webp_lossless) ||
               (f == CodecFormat::Dds && o.dds_compression != 0)) {
        out.push_back(warn(SaveWarningKind::LossyCompression, f));
    }
    if (img.icc_profile && o.embed_icc && (!c.stores_icc || family(l) != family(img.layout))) {
        out.push_back(warn(SaveWarningKind::IccDropped, f));
    }
    if (o.write_metadata) {
        metadata_warnings(img, f, c, out);
    }
    return out;
}

std::string SaveWarning::to_string() const {
    switch (kind) {
        case SaveWarningKind::FormatNotWritable:
            return fmt::format("{} cannot be written in this build", display_name(format));
        case SaveWarningKind::SampleTypeReduced:
            return fmt::format("{} will be reduced to {}", sample_type_depth_name(from),
                               sample_type_depth_name(to));
        case SaveWarningKind::BitDepthReduced:
            return fmt::format("{} will be reduced to {}-bit", sample_type_depth_name(from), bits);
        case SaveWarningKind::HdrClipped:
            return "HDR values outside 0..1 will be clipped";
        case SaveWarningKind::AlphaDiscarded:
            return "alpha will be discarded";
        case SaveWarningKind::AlphaOnOff:
            return "alpha will be reduced to on/off transparency";
        case SaveWarningKind::CmykConverted:
            return fmt::format("CMYK will be converted to {} (not colour-managed)",
                               layout_name(layout));
        case SaveWarningKind::LabConverted:
            return fmt::format("Lab will be converted to {} (sRGB)", layout_name(layout));
        case SaveWarningKind::ToGrayscale:
            return "colour will be converted to grayscale";
        case SaveWarningKind::PaletteQuantized:
            return "colours will be quantized to a 256-colour palette";
        case SaveWarningKind::LossyCompression:
            return "lossy compression";
        case SaveWarningKind::IccDropped:
            return "ICC profile not supported; it will be dropped";
        case SaveWarningKind::ExifDropped:
            return "EXIF not supported; it will be dropped";
        case SaveWarningKind::XmpDropped:
            return "XMP not supported; it will be dropped";
        case SaveWarningKind::ResolutionDropped:
            return "resolution (DPI) not supported; it will be dropped";
        case SaveWarningKind::TextDropped:
            return "text metadata not supported; it will be dropped";
        case SaveWarningKind::BlockTooLarge:
            return fmt::format("{} ({} bytes) is too large for the format; it will be dropped",
                               what, bytes);
        case SaveWarningKind::SizeExceeded:
            return fmt::format("image exceeds the format maximum of {}x{}", width, height);
    }
    return {};
}

}  // namespace velmora::codecs
