// Small document rules the headless session and the command-line program share: template
// names, which formats hold a whole document, missing fonts, the camera raw resolution, the
// no-op arrange check and failed action steps.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "velmora/doc/doc.hpp"

namespace velmora::engine {
class Session;
class Document;
}  // namespace velmora::engine

namespace velmora::automation {

/// The camera raw resolution preference of a new session (pixels per inch).
inline constexpr double kRawDefaultResolution = 300.0;
/// The note text that marks a camera raw file developed with the default settings.
inline constexpr std::string_view kDevelopedWithDefaults = "developed with default settings";

/// Sets the document's resolution to `resolution` limited to 1..=10000 when it is finite and a
/// note marks a camera raw file developed with the default settings.
void apply_raw_default_resolution(doc::Doc& doc, const std::vector<std::string>& notes,
                                  double resolution);

/// For a `.psdt` path, "Untitled-N" with the smallest N that no open document bears.
std::optional<std::string> template_document_name(const engine::Session& s, std::string_view path);
/// True when the format key keeps every part of the document (`velm`, `psd`, `psb`).
bool holds_whole_document(const doc::Doc& doc, std::string_view key);
/// The lower-case extension of the last component (split at `/` and `\`), when its dot is
/// neither its first nor its last character.
std::optional<std::string> lower_extension(std::string_view path);
/// The last component of a path split at `/` and `\`.
std::string_view last_component(std::string_view path);

/// Distinct font names the document's type layers use that the system cannot supply.
std::vector<std::string> collect_missing_fonts(const doc::Doc& doc);
/// "font '{}' is not installed; text may render using a fallback face", one per font.
std::vector<std::string> format_missing_font_warnings(const std::vector<std::string>& fonts);

/// True for a layer arrange command that would leave its layer where it is.
bool arrange_is_noop(const engine::Session& s, std::string_view id, const nlohmann::json& params);
/// "action `{}` step {} failed: {}" for an action command whose result names a failed step.
std::optional<std::string> describe_failed_action_step(std::string_view id,
                                                       const nlohmann::json& result);

/// True when `text` is valid UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace velmora::automation
