// Opening and saving documents: the open dispatcher chooses the reader by content first and
// name second; the save dispatcher chooses the writer by the output extension. Neither touches
// the file system, except the open by path, which reads the file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/codecs/codec.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/doc/fill.hpp"
#include "velmora/io/io_error.hpp"

namespace velmora::io {

/// An opened document with its import notes.
struct OpenedDocument {
    doc::Doc doc;
    std::vector<std::string> notes;
    /// Another editor's own document (Affinity, Krita, GIMP, Paint.NET).
    bool foreign_source = false;
    /// Only an embedded preview could be read.
    bool preview_only = false;
};

struct OpenOptions {
    std::uint64_t svg_group_depth = 100;
    std::uint8_t raw_option = 2;
};

/// The cancellation poll and the progress report of an open or a save; both may be empty.
struct OpenProgress {
    std::function<bool()> cancelled;
    std::function<void(double)> report;

    bool should_stop() const { return cancelled && cancelled(); }
    void progress(double f) const {
        if (report) {
            report(f);
        }
    }
};

/// True when the name's extension equals `ext` (ASCII case-insensitive). A last component
/// that starts with its only dot has no extension.
bool has_extension(std::string_view name, std::string_view ext);

/// Opens a file held in memory, recognised by content first and name second.
IoResult<OpenedDocument> open_document_dispatch(std::string_view name,
                                                std::span<const std::uint8_t> bytes,
                                                const OpenProgress& progress,
                                                const OpenOptions& options);
/// The dispatcher with cancellation polled before and after, and progress 1.0 at the end.
IoResult<OpenedDocument> open_document_with_progress(std::string_view name,
                                                     std::span<const std::uint8_t> bytes,
                                                     const OpenOptions& options,
                                                     const OpenProgress& progress);
/// Reads the file at `path` and opens it (failures read "{path}: {system error}").
IoResult<OpenedDocument> open_document_file(std::string_view name, const std::string& path,
                                            const OpenOptions& options,
                                            const OpenProgress& progress);

/// The caller's save options.
struct DocumentSaveOptions {
    std::optional<std::string> source_path;
    std::uint8_t source_path_flag = 0;
    codecs::EncodeOptions encode;
    bool force_psb = false;
    bool tiff_layers = false;
    /// XMP and free-form text are left out of TIFF and flat outputs.
    bool strip_metadata = false;
    bool psd_preview = false;
    bool psd_max_compatibility = false;
    bool psd_encoder_flag = false;
    /// Targa: 0 writes 24 bits without alpha, anything else 32 bits.
    std::uint8_t tga_bits = 1;
};

/// The encoded file and the warnings naming what the format could not hold.
struct SaveOutcome {
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> warnings;
};

/// Encodes the document in the format that the extension of `path` names.
IoResult<SaveOutcome> save_document_dispatch(const doc::Doc& doc, std::string_view path,
                                             const DocumentSaveOptions& options,
                                             const OpenProgress& progress);

/// Writes the document flat in `format` (its single plain layer; compositing several layers is
/// not built yet).
IoResult<SaveOutcome> export_flat_document(const doc::Doc& doc, codecs::CodecFormat format,
                                           const DocumentSaveOptions& options,
                                           const OpenProgress& progress);

/// One note per Color Lookup adjustment layer whose table cannot serve its grid size, in
/// depth-first order.
std::vector<std::string> color_lookup_notes(const doc::Doc& doc);

/// The colour's components in `mode` (gray by 0.299/0.587/0.114 luma; CMYK through the thread's
/// conversion, the default transform or the plain split; Lab scaled to 0..1), then alpha when
/// `with_alpha`. `out` holds at least 5 values; returns how many were written.
std::size_t rgb_to_mode_components(bool with_alpha, ColorMode mode,
                                   const std::array<float, 4>& rgba, std::span<float> out);

/// Writes a PNG a band of rows at a time (for images too large to hold whole). With `alpha` off,
/// gives none when the image turns out to hold transparency, so the caller retries with alpha.
IoResult<std::optional<SaveOutcome>> write_png_export(const doc::Doc& doc,
                                                      const DocumentSaveOptions& options,
                                                      const OpenProgress& progress, bool alpha);

/// One stop of an SVG gradient.
struct SvgStop {
    float offset = 0.0f;
    std::uint8_t r = 0, g = 0, b = 0;
    float opacity = 1.0f;
};
/// Document colour stops: RGB components /255, alpha = stop × paint opacity clamped to 0..1.
std::vector<doc::ColorStop> svg_gradient_stops(std::span<const SvgStop> stops, float paint_opacity);
/// The image resources a save carries over: all but the ICC profile (1039) and XMP (1060).
std::vector<doc::PsdResource> carry_over_image_resources(
    const std::vector<doc::PsdResource>& resources);
/// Big-endian 32-bit values of a byte run (a trailing partial value is ignored).
std::vector<std::uint32_t> read_be32_array(std::span<const std::uint8_t> bytes);
/// The table's values at `indices` after the first `skip` of them; indices outside the table
/// are passed over.
std::vector<float> gather_by_index(std::span<const float> table,
                                   std::span<const std::size_t> indices, std::size_t skip);
/// 0, 1, ..., n - 1.
std::vector<std::size_t> identity_indices(std::size_t n);
/// Each record's value with its colour's RGB components.
std::vector<std::pair<std::uint32_t, std::array<float, 3>>> colours_to_rgb(
    std::span<const std::pair<std::uint32_t, Color>> records);

/// The document, or a copy named after the last component of `path` when that differs.
doc::Doc document_named_for_path(const doc::Doc& doc, std::string_view path);

}  // namespace velmora::io
