// Small records held by the document record: the export settings remembered with the document
// (`FileEncoding`), the palette of an indexed document (`ColorTable`) and the inks of a duotone
// document (`Duotone`, `DuotoneInk`) with their transfer curves (`CurvePoint` lists).
// Each writer writes the value of its member; the caller writes the key.
#pragma once

#include "records/surface_record.hpp"

#include "velmora/doc/doc.hpp"
#include "velmora/doc/side_data.hpp"

#include <utility>

namespace velmora::format {

using CurvePoints = std::vector<std::pair<float, float>>;  // (input, output)

/// The settings that are set, in the order `jpegQuality`, `webpLossless`, `webpQuality`,
/// `pngStereo`; the document writes the member only when one is set.
void write_file_encoding(ManifestWriter& w, const doc::FileEncoding& e);
/// Object or array form; absent, missing or null settings are unset.
ReadResult<doc::FileEncoding> read_file_encoding(const Json& v);

/// The palette entries as arrays of three bytes and the transparent index, or null.
void write_color_table(ManifestWriter& w, const std::optional<doc::ColorTable>& t);
/// Null gives none.
ReadResult<std::optional<doc::ColorTable>> read_color_table(const Json& v);

/// The inks (name, colour, curve) and the raw PSD block as decimal bytes, or null.
void write_duotone(ManifestWriter& w, const std::optional<doc::Duotone>& d);
/// Null gives none.
ReadResult<std::optional<doc::Duotone>> read_duotone(const Json& v);
/// First non-finite ink colour or curve value below `path`, or none.
std::optional<std::string> duotone_non_finite(const std::string& path, const doc::Duotone& d);

/// A curve as a list of objects with `input` and `output`.
void write_curve_points(ManifestWriter& w, const CurvePoints& points);
/// A curve list; each point in the object or the array form, kept in the order given.
ReadResult<CurvePoints> read_curve_points(const Json& v);
std::optional<std::string> curve_points_non_finite(const std::string& path,
                                                   const CurvePoints& points);

}  // namespace velmora::format
