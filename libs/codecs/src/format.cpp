// The format table, recognition by content and recognition by file name.
#include "velmora/codecs/format.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace velmora::codecs {
namespace {

struct FormatRow {
    std::string_view variant;
    std::string_view display;
    std::array<std::string_view, 6> extensions;
};

constexpr std::array<FormatRow, kCodecFormatCount> kFormats = {{
    {"Png", "PNG", {"png", "apng"}},
    {"Jpeg", "JPEG", {"jpg", "jpeg", "jpe", "jfif"}},
    {"Tiff", "TIFF", {"tif", "tiff"}},
    {"WebP", "WebP", {"webp"}},
    {"Gif", "GIF", {"gif"}},
    {"Bmp", "BMP", {"bmp", "dib"}},
    {"Tga", "TGA", {"tga", "icb", "vda", "vst"}},
    {"Ico", "ICO", {"ico"}},
    {"Pnm", "Netpbm", {"pnm", "pbm", "pgm", "ppm", "pam", "pfm"}},
    {"Pcx", "PCX", {"pcx"}},
    {"Xpm", "XPM", {"xpm"}},
    {"Dds", "DDS", {"dds"}},
    {"Qoi", "QOI", {"qoi"}},
    {"OpenExr", "OpenEXR", {"exr"}},
    {"Hdr", "Radiance HDR", {"hdr"}},
    {"Avif", "AVIF", {"avif"}},
    {"Heif", "HEIF", {"heic", "heif", "hif"}},
    {"Fits", "FITS", {"fits", "fit", "fts"}},
    {"Dpx", "DPX", {"dpx"}},
    {"Cineon", "Cineon", {"cin"}},
    {"Dicom", "DICOM", {"dcm", "dicom", "dc3"}},
    {"Iff", "Amiga IFF", {"iff", "lbm", "ilbm"}},
}};

using Span = std::span<const std::uint8_t>;

bool starts(Span d, std::size_t at, std::string_view s) {
    return d.size() >= at + s.size() && std::memcmp(d.data() + at, s.data(), s.size()) == 0;
}
std::uint16_t le16(Span d, std::size_t at) {
    return std::uint16_t(d[at] | (d[at + 1] << 8));
}

bool has_brand(Span d, std::initializer_list<std::string_view> brands) {
    const std::uint32_t size = (std::uint32_t{d[0]} << 24) | (d[1] << 16) | (d[2] << 8) | d[3];
    std::size_t end = 12;
    if (size >= 12) {
        end = std::min<std::size_t>({std::size_t{size}, d.size(), std::size_t{64}});
    }
    end &= ~std::size_t{3};
    auto is_brand = [&](std::size_t at) {
        for (auto b : brands) {
            if (at + 4 <= end && starts(d, at, b)) {
                return true;
            }
        }
        return false;
    };
    if (is_brand(8)) {
        return true;
    }
    for (std::size_t at = 16; at + 4 <= end; at += 4) {
        if (is_brand(at)) {
            return true;
        }
    }
    return false;
}

bool is_pcx(Span d) {
    if (d.size() < 128 || d[0] != 0x0A || d[2] != 1) {
        return false;
    }
    const int version = d[1], bpp = d[3], planes = d[65];
    if (version != 0 && version != 2 && version != 3 && version != 5) {
        return false;
    }
    if (planes < 1 || planes > 4 || (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8)) {
        return false;
    }
    const std::uint16_t xmin = le16(d, 4), ymin = le16(d, 6), xmax = le16(d, 8), ymax = le16(d, 10);
    if (xmax < xmin || ymax < ymin) {
        return false;
    }
    const std::uint16_t bpl = le16(d, 66);
    const std::uint32_t span = std::uint16_t(xmax - xmin);
    if (bpl == 0 || bpl < ((span + 1) * bpp + 7) / 8) {
        return false;
    }
    return bpp == 8 ? (planes == 1 || planes == 3) : bpp * planes <= 4;
}

bool is_tga_header(Span d) {
    if (d.size() < 18) {
        return false;
    }
    const int type = d[2], cmap = d[1], depth = d[16];
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) {
        return false;
    }
    if (le16(d, 12) == 0 || le16(d, 14) == 0 || d[17] >= 64) {
        return false;
    }
    const std::uint16_t cmap_len = le16(d, 5);
    const int entry = d[7];
    if (cmap == 1) {
        if ((type != 1 && type != 9) || cmap_len == 0 ||
            (entry != 15 && entry != 16 && entry != 24 && entry != 32)) {
            return false;
        }
    } else if (cmap == 0) {
        if (cmap_len != 0 || entry != 0 || type == 1 || type == 9) {
            return false;
        }
    } else {
        return false;
    }
    switch (type) {
        case 1:
        case 9:
            return depth == 8;
        case 3:
        case 11:
            return depth == 8 || depth == 16;
        default:
            return depth == 15 || depth == 16 || depth == 24 || depth == 32;
    }
}

}  // namespace

std::string_view variant_name(CodecFormat f) {
    const auto i = static_cast<std::size_t>(f);
    return i < kCodecFormatCount ? kFormats[i].variant : std::string_view("None");
}

std::string_view display_name(CodecFormat f) {
    const auto i = static_cast<std::size_t>(f);
    return i < kCodecFormatCount ? kFormats[i].display : std::string_view("none");
}

namespace {

/// Signatures at the start of the file, up to the ISO media brands.
CodecFormat detect_by_magic(Span d) {
    const std::size_t n = d.size();
    static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (n >= 8 && std::memcmp(d.data(), kPng, 8) == 0) {
        return CodecFormat::Png;
    }
    if (d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) {
        return CodecFormat::Jpeg;
    }
    if (starts(d, 0, std::string_view("II*\0", 4)) || starts(d, 0, std::string_view("MM\0*", 4)) ||
        starts(d, 0, std::string_view("II+\0", 4)) || starts(d, 0, std::string_view("MM\0+", 4))) {
        return CodecFormat::Tiff;
    }
    if (n >= 12 && starts(d, 0, "RIFF") && starts(d, 8, "WEBP")) {
        return CodecFormat::WebP;
    }
    if (starts(d, 0, "GIF87a") || starts(d, 0, "GIF89a")) {
        return CodecFormat::Gif;
    }
    if (starts(d, 0, "qoif")) {
        return CodecFormat::Qoi;
    }
    if (starts(d, 0, "DDS ")) {
        return CodecFormat::Dds;
    }
    if (starts(d, 0, std::string_view("\x76\x2F\x31\x01", 4))) {
        return CodecFormat::OpenExr;
    }
    if (starts(d, 0, "#?RADIANCE") || starts(d, 0, "#?RGBE")) {
        return CodecFormat::Hdr;
    }
    if (n >= 12 && starts(d, 4, "ftyp")) {
        if (has_brand(d, {"avif", "avis"})) {
            return CodecFormat::Avif;
        }
        if (has_brand(d,
                      {"heic", "heim", "heis", "heix", "hevc", "hevx", "mif1", "miaf", "msf1"})) {
            return CodecFormat::Heif;
        }
    }
    return CodecFormat::None;
}

/// The later, weaker tests: short signatures, header plausibility and the Targa footer.
CodecFormat detect_by_structure(Span d) {
    const std::size_t n = d.size();
    if (n >= 14 && starts(d, 0, "BM")) {
        return CodecFormat::Bmp;
    }
    if (n >= 6 && starts(d, 0, std::string_view("\0\0\1\0", 4)) && le16(d, 4) != 0) {
        return CodecFormat::Ico;
    }
    if (d[0] == 'P' && ((d[1] >= '1' && d[1] <= '7') || d[1] == 'f' || d[1] == 'F')) {
        const std::uint8_t c = d[2];
        if (c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20) {
            return CodecFormat::Pnm;
        }
    }
    if (starts(d, 0, "SDPX") || starts(d, 0, "XPDS")) {
        return CodecFormat::Dpx;
    }
    if (starts(d, 0, std::string_view("\x80\x2A\x5F\xD7", 4))) {
        return CodecFormat::Cineon;
    }
    if (n >= 132 && starts(d, 128, "DICM")) {
        return CodecFormat::Dicom;
    }
    if (n >= 12 && starts(d, 0, "FORM") && (starts(d, 8, "ILBM") || starts(d, 8, "PBM "))) {
        return CodecFormat::Iff;
    }
    if (starts(d, 0, "SIMPLE  =")) {
        return CodecFormat::Fits;
    }
    if (starts(d, 0, "/* XPM */") || starts(d, 0, "! XPM2\n") || starts(d, 0, "! XPM2\r\n")) {
        return CodecFormat::Xpm;
    }
    if (is_pcx(d)) {
        return CodecFormat::Pcx;
    }
    if (n >= 26 && starts(d, n - 18, std::string_view("TRUEVISION-XFILE.\0", 18))) {
        return CodecFormat::Tga;
    }
    if (is_tga_header(d)) {
        return CodecFormat::Tga;
    }
    return CodecFormat::None;
}

}  // namespace

CodecFormat detect_image_format(Span d) {
    if (d.size() < 3) {
        return CodecFormat::None;
    }
    const CodecFormat f = detect_by_magic(d);
    return f != CodecFormat::None ? f : detect_by_structure(d);
}

CodecFormat image_format_from_path(std::string_view path) {
    const auto cut = path.find_last_of("./\\");
    std::string ext(cut == std::string_view::npos ? path : path.substr(cut + 1));
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    for (std::size_t i = 0; i < kCodecFormatCount; ++i) {
        for (auto e : kFormats[i].extensions) {
            if (!e.empty() && e == ext) {
                return static_cast<CodecFormat>(i);
            }
        }
    }
    return CodecFormat::None;
}

}  // namespace velmora::codecs
