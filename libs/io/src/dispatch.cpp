// The open and save dispatchers: recognition of an opened file by content first and name
// second, and the choice of writer by the output extension. Readers and writers that are not
// part of this build answer that they are not built yet.
#include <fmt/format.h>

#include <cstring>
#include <fstream>
#include <string>

#include "velmora/io/document_io.hpp"
#include "velmora/io/flat.hpp"

namespace velmora::io {
namespace {

using Bytes = std::span<const std::uint8_t>;

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string_view last_component(std::string_view name) {
    const auto cut = name.find_last_of("/\\");
    return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

/// The extension of the last component; none when its only dot comes first.
std::string extension_of(std::string_view name) {
    const std::string_view comp = last_component(name);
    const auto dot = comp.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return lower(comp.substr(dot + 1));
}

bool starts(Bytes b, std::string_view s) {
    return b.size() >= s.size() && std::memcmp(b.data(), s.data(), s.size()) == 0;
}

bool has_affinity_extension(std::string_view name) {
    const std::string_view comp = last_component(name);
    const auto dot = comp.rfind('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    const std::string e = lower(comp.substr(dot + 1));
    return e == "af" || e == "afpub" || e == "afphoto" || e == "afdesign";
}

/// The data of a stored first ZIP entry named "mimetype" of 1 to `max_size` bytes.
std::optional<std::string_view> zip_mimetype(Bytes b, std::size_t max_size) {
    if (b.size() < 30 || !starts(b, std::string_view("PK\3\4", 4))) {
        return std::nullopt;
    }
    auto le16 = [&](std::size_t at) { return std::size_t{b[at]} | (std::size_t{b[at + 1]} << 8); };
    auto le32 = [&](std::size_t at) { return le16(at) | (le16(at + 2) << 16); };
    const std::size_t method = le16(8), size = le32(18), name_len = le16(26), extra = le16(28);
    if (method != 0 || name_len != 8 || size == 0 || size > max_size ||
        30 + name_len + extra + size > b.size() || std::memcmp(b.data() + 30, "mimetype", 8) != 0) {
        return std::nullopt;
    }
    return std::string_view(reinterpret_cast<const char*>(b.data()) + 30 + name_len + extra, size);
}

std::string_view trim_ascii(std::string_view s) {
    constexpr std::string_view kSpace = " \t\n\f\r";
    const auto a = s.find_first_not_of(kSpace);
    if (a == std::string_view::npos) {
        return {};
    }
    return s.substr(a, s.find_last_not_of(kSpace) - a + 1);
}

bool unknown_to_codecs(Bytes b) {
    return codecs::detect_image_format(b) == codecs::CodecFormat::None;
}

IoResult<OpenedDocument> not_built(std::string_view what) {
    return tl::unexpected(IoError::not_built_yet(what));
}

}  // namespace

bool has_extension(std::string_view name, std::string_view ext) {
    return extension_of(name) == lower(ext);
}

IoResult<OpenedDocument> open_document_dispatch(std::string_view name, Bytes bytes,
                                                const OpenProgress& progress,
                                                const OpenOptions& options) {
    (void)progress;
    (void)options;
    const std::string ext = extension_of(name);
    if (ext == "velm") {
        return not_built("opening native bundles");
    }
    if (bytes.size() >= 4) {
        if (starts(bytes, "8BPS")) {
            return not_built("opening PSD and PSB files");
        }
        if (starts(bytes, std::string_view("\x00\xFF\x4B\x41", 4)) ||
            has_affinity_extension(name)) {
            return not_built("opening Affinity documents");
        }
        if (zip_mimetype(bytes, 256) == std::optional<std::string_view>("image/openraster")) {
            return not_built("opening OpenRaster files");
        }
    } else if (has_affinity_extension(name)) {
        return not_built("opening Affinity documents");
    }
    if (ext == "ora") {
        return not_built("opening OpenRaster files");
    }
    if (auto mt = zip_mimetype(bytes, 256); mt && trim_ascii(*mt) == "application/x-krita") {
        return not_built("opening Krita documents");
    }
    if ((ext == "kra" || ext == "krz") && unknown_to_codecs(bytes)) {
        return not_built("opening Krita documents");
    }
    if (starts(bytes, "gimp xcf ") || (ext == "xcf" && unknown_to_codecs(bytes))) {
        return not_built("opening GIMP documents");
    }
    if (ext == "pdn" || starts(bytes, "PDN3")) {
        return not_built("opening Paint.NET documents");
    }
    if ((ext == "svg" && unknown_to_codecs(bytes)) ||
        (ext == "svgz" && starts(bytes, std::string_view("\x1F\x8B", 2)))) {
        return not_built("opening SVG files");
    }
    if ((ext == "psd" || ext == "psb" || ext == "psdt") && unknown_to_codecs(bytes)) {
        return not_built("opening PSD and PSB files");
    }
    auto flat = import_flat_image(name, bytes);
    if (!flat) {
        return tl::unexpected(flat.error());
    }
    return OpenedDocument{std::move(flat->first), std::move(flat->second), false, false};
}

IoResult<OpenedDocument> open_document_with_progress(std::string_view name, Bytes bytes,
                                                     const OpenOptions& options,
                                                     const OpenProgress& progress) {
    if (progress.should_stop()) {
        return tl::unexpected(IoError::cancelled());
    }
    auto opened = open_document_dispatch(name, bytes, progress, options);
    if (!opened) {
        return opened;
    }
    if (progress.should_stop()) {
        return tl::unexpected(IoError::cancelled());
    }
    progress.progress(1.0);
    return opened;
}

IoResult<OpenedDocument> open_document_file(std::string_view name, const std::string& path,
                                            const OpenOptions& options,
                                            const OpenProgress& progress) {
    if (progress.should_stop()) {
        return tl::unexpected(IoError::cancelled());
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return tl::unexpected(
            IoError::of(IoErrorKind::Other, fmt::format("{}: {}", path, std::strerror(errno))));
    }
    std::vector<std::uint8_t> bytes;
    constexpr std::size_t kChunk = 67108864;
    while (in) {
        const std::size_t at = bytes.size();
        bytes.resize(at + kChunk);
        in.read(reinterpret_cast<char*>(bytes.data() + at), static_cast<std::streamsize>(kChunk));
        bytes.resize(at + static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) {
        return tl::unexpected(
            IoError::of(IoErrorKind::Other, fmt::format("{}: {}", path, std::strerror(errno))));
    }
    return open_document_with_progress(name, bytes, options, progress);
}

doc::Doc document_named_for_path(const doc::Doc& d, std::string_view path) {
    if (path.find_first_of("\\./") == std::string_view::npos) {
        return d;
    }
    const std::string_view comp = last_component(path);
    doc::Doc copy = d;
    if (!comp.empty() && comp != d.name) {
        copy.name = std::string(comp);
    }
    return copy;
}

IoResult<SaveOutcome> save_document_dispatch(const doc::Doc& d, std::string_view path,
                                             const DocumentSaveOptions& options,
                                             const OpenProgress& progress) {
    if (progress.should_stop()) {
        return tl::unexpected(IoError::cancelled());
    }
    const auto cut = path.find_last_of("./\\");
    const std::string ext = lower(cut == std::string_view::npos ? path : path.substr(cut + 1));
    auto refuse = [](const char* text) -> IoResult<SaveOutcome> {
        return tl::unexpected(IoError::unsupported(text));
    };
    IoResult<SaveOutcome> out;
    if (ext == "af" || ext == "afpub" || ext == "afphoto" || ext == "afdesign") {
        return refuse("Affinity export is not implemented; save a new PSD, PNG or .velm copy");
    } else if (ext == "pdn") {
        return refuse("PDN is import-only; save as .velm to preserve all layers and blend modes");
    } else if (ext == "kra" || ext == "krz") {
        return refuse(
            "Krita files are import-only; save as .ora to open the layers in Krita, or .velm to "
            "keep everything");
    } else if (ext == "xcf") {
        return refuse(
            "XCF is GIMP's own format and Kestrin only opens it; save as .velm to keep the "
            "layers, or export a flat image");
    } else if (ext == "ora") {
        out = tl::unexpected(IoError::not_built_yet("the OpenRaster writer"));
    } else if (ext == "pdf") {
        out = tl::unexpected(IoError::not_built_yet("the PDF writer"));
    } else if (ext == "psd" || ext == "psb") {
        out = tl::unexpected(IoError::not_built_yet("the PSD writer"));
    } else if (ext == "velm") {
        out = tl::unexpected(IoError::not_built_yet("the native bundle writer"));
    } else {
        const auto format = codecs::image_format_from_path(ext);
        if (format == codecs::CodecFormat::None) {
            return tl::unexpected(IoError::of(IoErrorKind::UnknownFormat, std::string(path)));
        }
        if (format == codecs::CodecFormat::Tiff && options.tiff_layers) {
            out = tl::unexpected(IoError::not_built_yet("the layered TIFF writer"));
        } else {
            out = export_flat_document(d, format, options, progress);
        }
    }
    if (!out) {
        return out;
    }
    if (progress.should_stop()) {
        return tl::unexpected(IoError::cancelled());
    }
    progress.progress(1.0);
    return out;
}

}  // namespace velmora::io
