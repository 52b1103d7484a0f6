// Flat pictures opened as one-layer documents: the decoded image's pixels become the layer, and
// what the document model can hold of its metadata is carried over.
#include <fmt/format.h>

#include <cmath>
#include <cstring>

#include "image_resources.hpp"
#include "tile_pixels.hpp"
#include "velmora/codecs/metadata.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/doc/layer.hpp"
#include "velmora/io/flat.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::io {
namespace {

using codecs::CodecImage;
using codecs::CodecLayout;
using codecs::CodecSampleType;

constexpr std::size_t kBandBytes = 33554432;
constexpr std::size_t kMaxExtraChannels = 16;

ColorMode mode_of(CodecLayout l) {
    static constexpr ColorMode kModes[4] = {ColorMode::Grayscale, ColorMode::Rgb, ColorMode::Cmyk,
                                            ColorMode::Lab};
    return kModes[codecs::family(l)];
}

SampleFormat depth_of(CodecSampleType t) {
    switch (t) {
        case CodecSampleType::U8:
            return SampleFormat::U8;
        case CodecSampleType::U16:
            return SampleFormat::U16;
        case CodecSampleType::F16:
        case CodecSampleType::F32:
            return SampleFormat::F32;
    }
    return SampleFormat::U8;
}

std::size_t band_rows(const CodecImage& img) {
    const std::size_t row =
        std::max<std::size_t>(1, img.data.size() / std::max<std::uint32_t>(1, img.height));
    return std::max<std::size_t>(1, kBandBytes / row);
}

/// The image's pixels in a new surface of the target layout (alpha on) and sample type,
/// converted band by band so no second full-size copy is held.
IoResult<raster::Surface> image_to_layer_surface(const CodecImage& img, CodecLayout target,
                                                 CodecSampleType type) {
    const PixelFormat format{mode_of(target), depth_of(type), true};
    raster::Surface surface = raster::Surface::new_transparent(format);
    const auto stored = type == CodecSampleType::F16 ? CodecSampleType::F32 : type;
    if (detail::tiles_fill_applies(img, target, stored)) {
        // Straight into the tiles: the same bytes a band-by-band conversion would write,
        // without the bands.
        if (auto filled = detail::fill_tiles_from_image(surface, img); !filled) {
            return tl::unexpected(filled.error());
        }
        return surface;
    }
    if (img.layout == target && img.sample_type == stored) {
        surface.write_interleaved(Rect{0, 0, std::int32_t(img.width), std::int32_t(img.height)},
                                  img.data);
        return surface;
    }
    const std::size_t rows = band_rows(img);
    const std::size_t row_bytes = std::size_t{img.width} * img.bytes_per_pixel();
    for (std::size_t y = 0; y < img.height; y += rows) {
        const std::size_t n = std::min<std::size_t>(rows, img.height - y);
        std::vector<std::uint8_t> band(
            img.data.begin() + static_cast<std::ptrdiff_t>(y * row_bytes),
            img.data.begin() + static_cast<std::ptrdiff_t>((y + n) * row_bytes));
        auto part = CodecImage::make(img.width, static_cast<std::uint32_t>(n), img.layout,
                                     img.sample_type, std::move(band));
        if (!part) {
            return tl::unexpected(IoError::from_codec(part.error()));
        }
        const CodecImage converted = part->convert(target, stored);
        surface.write_interleaved(
            Rect{0, std::int32_t(y), std::int32_t(img.width), std::int32_t(y + n)}, converted.data);
    }
    return surface;
}

void invert_plane(CodecImage& plane) {
    if (plane.sample_type == CodecSampleType::F32) {
        auto v = *plane.take_f32_samples();
        for (float& x : v) {
            x = 1.0f - x;
        }
        plane.data = codecs::encode_f32_samples(v, CodecSampleType::F32);
        return;
    }
    for (auto& b : plane.data) {
        b = static_cast<std::uint8_t>(~b);
    }
}

struct PlaneInfo {
    std::vector<std::string> names;
    std::vector<std::uint8_t> kinds;
    std::optional<std::uint16_t> quick_mask;
};

PlaneInfo plane_info(const std::optional<std::vector<ImageResource>>& res, bool image_alpha,
                     std::size_t planes) {
    PlaneInfo info;
    if (!res) {
        return info;
    }
    if (const auto* names = find_resource(*res, 1045)) {
        info.names = read_alpha_unicode_names(names->data);
    }
    info.kinds = channel_kinds(*res);
    if (image_alpha && info.names.size() == planes + 1) {
        info.names.erase(info.names.begin());
        if (!info.kinds.empty()) {
            info.kinds.erase(info.kinds.begin());
        }
    }
    if (const auto* qm = find_resource(*res, 1022); qm && qm->data.size() >= 2) {
        info.quick_mask = static_cast<std::uint16_t>((qm->data[0] << 8) | qm->data[1]);
    }
    return info;
}

void add_extra_channels(doc::Doc& d, const CodecImage& img,
                        const std::optional<std::vector<ImageResource>>& res,
                        std::vector<std::string>& notes) {
    const auto& planes = img.metadata.extra_samples;
    if (planes.empty()) {
        return;
    }
    if (d.size.width != img.width || d.size.height != img.height) {
        notes.emplace_back("extra TIFF samples were dropped: their size differs from the image");
        return;
    }
    const PlaneInfo info = plane_info(res, codecs::has_alpha(img.layout), planes.size());
    const std::size_t sb = static_cast<std::size_t>(codecs::sample_bytes(img.sample_type));
    const std::size_t plane_bytes = std::size_t{img.width} * img.height * sb;
    const Rect rect{0, 0, std::int32_t(img.width), std::int32_t(img.height)};
    std::vector<std::size_t> plane_of_channel;
    for (std::size_t i = 0; i < planes.size() && i < kMaxExtraChannels; ++i) {
        if (planes[i].data.size() != plane_bytes) {
            notes.emplace_back("an extra TIFF sample did not match the image and was dropped");
            continue;
        }
        auto one = *CodecImage::make(img.width, img.height, CodecLayout::Gray, img.sample_type,
                                     planes[i].data);
        const auto stored =
            img.sample_type == CodecSampleType::F16 ? CodecSampleType::F32 : img.sample_type;
        CodecImage plane = one.convert(CodecLayout::Gray, stored);
        if (i < info.kinds.size() && info.kinds[i] == 2) {
            invert_plane(plane);
        }
        doc::Channel ch;
        ch.name = i < info.names.size() && !info.names[i].empty() ? info.names[i]
                                                                  : fmt::format("Alpha {}", i + 1);
        ch.surface =
            raster::Surface::new_transparent(PixelFormat{ColorMode::Grayscale, d.depth, false});
        ch.surface.write_interleaved(rect, plane.data);
        ch.surface.prune_uniform_tiles();
        ch.color = Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
        d.channels.push_back(std::move(ch));
        plane_of_channel.push_back(i);
    }
    const std::size_t own = static_cast<std::size_t>(codecs::channels(img.layout));
    if (info.quick_mask && *info.quick_mask >= own) {
        const std::size_t plane = *info.quick_mask - own;
        const std::size_t first = d.channels.size() - plane_of_channel.size();
        for (std::size_t k = 0; k < plane_of_channel.size(); ++k) {
            if (plane_of_channel[k] == plane) {
                d.quick_mask = std::move(d.channels[first + k]);
                d.channels.erase(d.channels.begin() + static_cast<std::ptrdiff_t>(first + k));
                break;
            }
        }
    }
}

}  // namespace

codecs::DecodeLimits flat_import_limits() {
    return codecs::DecodeLimits::standard();
}

std::optional<std::string> note_unequal_resolution(double h, double v) {
    if (!(std::fabs(h - v) >= 0.01)) {
        return std::nullopt;
    }
    return fmt::format(
        "the vertical resolution ({:.2f} ppi) differs from the horizontal ({:.2f} ppi); the "
        "document keeps {:.2f} ppi for both",
        v, h, h);
}

IoResult<std::pair<doc::Doc, std::vector<std::string>>> document_from_decoded_image(
    std::string_view name, CodecImage image) {
    std::vector<std::string> notes;
    for (const auto& n : image.notes) {
        notes.push_back(n.to_string());
    }
    if (image.sample_type == CodecSampleType::F16) {
        notes.emplace_back("16-bit float samples are stored as 32-bit float");
    }
    const ColorMode mode = mode_of(image.layout);
    doc::Doc d = doc::Doc::make(std::string(name), doc::Size{image.width, image.height}, mode,
                                depth_of(image.sample_type));
    const bool alpha = codecs::has_alpha(image.layout);
    auto surface =
        image_to_layer_surface(image, codecs::with_alpha(image.layout), image.sample_type);
    if (!surface) {
        return tl::unexpected(surface.error());
    }
    surface->prune_uniform_tiles();
    doc::Layer layer =
        doc::Layer::make(alpha ? "Layer 0" : "Background", doc::Content{std::move(*surface)});
    if (!alpha) {
        layer.locks.transparency = true;
        layer.locks.position = true;
    }
    d.layers.push_back(std::move(layer));
    auto& m = image.metadata;
    std::optional<std::vector<ImageResource>> resources;
    if (m.photoshop_resources) {
        resources = parse_image_resources(*m.photoshop_resources);
    }
    add_extra_channels(d, image, resources, notes);
    if (resources) {
        read_guides(*resources, d.guides.horizontal, d.guides.vertical);
    }
    if (image.icc_profile) {
        d.icc_profile = doc::SharedBytes(std::move(*image.icc_profile));
    }
    if (m.exif) {
        d.metadata.exif = doc::SharedBytes(std::move(*m.exif));
    }
    if (m.xmp) {
        d.metadata.xmp = doc::SharedBytes(std::move(*m.xmp));
    }
    d.metadata.text = std::move(m.text);
    if (m.resolution) {
        d.resolution_dpi = m.resolution->x_dpi;
        if (auto note = note_unequal_resolution(m.resolution->x_dpi, m.resolution->y_dpi)) {
            notes.push_back(std::move(*note));
        }
    }
    return std::pair{std::move(d), std::move(notes)};
}

namespace {

std::optional<std::uint8_t> png_stereo_mode(std::span<const std::uint8_t> f) {
    std::size_t pos = 8;
    while (f.size() >= pos + 12) {
        const std::uint32_t len =
            (std::uint32_t{f[pos]} << 24) | (f[pos + 1] << 16) | (f[pos + 2] << 8) | f[pos + 3];
        const std::string_view type(reinterpret_cast<const char*>(&f[pos + 4]), 4);
        if (type == "IEND" || (len & 0x80000000u) || len > f.size() - pos - 12) {
            return std::nullopt;
        }
        if (type == "sTER" && len == 1) {
            std::uint32_t crc = 0xFFFFFFFFu;
            for (std::size_t i = pos + 4; i < pos + 9; ++i) {
                crc ^= f[i];
                for (int k = 0; k < 8; ++k) {
                    crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
                }
            }
            const std::uint32_t stored = (std::uint32_t{f[pos + 9]} << 24) | (f[pos + 10] << 16) |
                                         (f[pos + 11] << 8) | f[pos + 12];
            if ((crc ^ 0xFFFFFFFFu) == stored) {
                const std::uint8_t mode = f[pos + 8];
                return mode <= 1 ? std::optional<std::uint8_t>(mode) : std::nullopt;
            }
        }
        pos += 12 + len;
    }
    return std::nullopt;
}

}  // namespace

IoResult<std::pair<doc::Doc, std::vector<std::string>>> import_flat_image(
    std::string_view name, std::span<const std::uint8_t> bytes) {
    const auto format = codecs::detect_image_format(bytes);
    if (format == codecs::CodecFormat::Tiff) {
        return tl::unexpected(IoError::not_built_yet("the layered TIFF import"));
    }
    if (format == codecs::CodecFormat::None) {
        return tl::unexpected(IoError::from_codec(codecs::CodecError::unrecognized()));
    }
    auto image = codecs::decode_image(format, bytes, flat_import_limits());
    if (!image) {
        return tl::unexpected(IoError::from_codec(image.error()));
    }
    std::optional<codecs::Palette> palette;
    if (format == codecs::CodecFormat::Png) {
        palette = codecs::read_png_palette(bytes);
    }
    auto built = document_from_decoded_image(name, std::move(*image));
    if (!built) {
        return built;
    }
    doc::Doc& d = built->first;
    if (palette && d.mode == ColorMode::Rgb) {
        d.mode = ColorMode::Indexed;
        d.color_table = doc::ColorTable{palette->colors, palette->transparent};
    }
    if (format == codecs::CodecFormat::Jpeg) {
        if (auto q = codecs::estimate_jpeg_quality(bytes)) {
            d.file_encoding.jpeg_quality = static_cast<std::uint8_t>(*q);
        }
    } else if (format == codecs::CodecFormat::Png) {
        d.file_encoding.png_stereo = png_stereo_mode(bytes);
    }
    return built;
}

}  // namespace velmora::io
