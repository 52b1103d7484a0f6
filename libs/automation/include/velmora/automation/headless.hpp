// The headless session: an engine session with its file access and the native-bundle save
// states of its documents, and the operations every headless front end uses on it: opening by
// content and extension, saving, write-back and export by extension, running engine commands
// to completion, inspection, previews, selection, closing and the command list. Beneath it,
// the path-level open and save routines that touch no session.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "velmora/automation/automation_error.hpp"
#include "velmora/automation/save_options.hpp"
#include "velmora/doc/doc.hpp"

namespace velmora::engine {
class Session;
}
namespace velmora::format {
class BundleSaveState;
}

namespace velmora::automation {

/// What a headless session may reach on disk.
struct AutomationAccess {
    enum class Kind : std::uint8_t { Denied, Unrestricted, Rooted };
    Kind kind = Kind::Denied;
    std::optional<std::filesystem::path> read_root;   ///< Rooted only
    std::optional<std::filesystem::path> write_root;  ///< Rooted only

    static AutomationAccess denied() { return {}; }
    static AutomationAccess unrestricted() { return {Kind::Unrestricted, {}, {}}; }
    static AutomationAccess rooted(std::optional<std::filesystem::path> read,
                                   std::optional<std::filesystem::path> write) {
        return {Kind::Rooted, std::move(read), std::move(write)};
    }
};

/// A document as a reader returns it.
struct OpenedDocument {
    doc::Doc doc;
    std::vector<std::string> notes;
    /// No path is recorded for the document (another editor's own format).
    bool detach_path = false;
};

/// Reads the file at `path`: a folder as a folder bundle, a `.velm` name as a bundle, anything
/// else by the document-open dispatcher.
AutomationResult<OpenedDocument> open_by_extension(const std::filesystem::path& path);
/// Reads a file held in memory; `name` only steers the choice of reader.
AutomationResult<OpenedDocument> open_bytes_by_name(std::string_view name,
                                                    std::span<const std::uint8_t> bytes);

/// The lower-case format key of a save: `format` without leading dots, else the extension of
/// the path's last component ("cannot tell the format of `{}`; pass a format").
AutomationResult<std::string> save_format_key(std::string_view path,
                                              const std::optional<std::string>& format);
/// Writes `doc` to `path` in the format that `format` or the extension names; returns the
/// writer's warnings. `state` serves repeated bundle saves of one document.
AutomationResult<std::vector<std::string>> save_by_extension(
    const doc::Doc& doc, const std::filesystem::path& path,
    const std::optional<std::string>& format, const SaveOptions& options,
    format::BundleSaveState* state);

struct EncodedDocument {
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> warnings;
};
/// The same encoding into memory; a bundle is always the archive form.
AutomationResult<EncodedDocument> encode_to_bytes_by_extension(
    const doc::Doc& doc, std::string_view path, const std::optional<std::string>& format,
    const SaveOptions& options);

class HeadlessSession {
public:
    explicit HeadlessSession(AutomationAccess access);
    ~HeadlessSession();
    HeadlessSession(const HeadlessSession&) = delete;
    HeadlessSession& operator=(const HeadlessSession&) = delete;

    engine::Session& session() { return *session_; }
    const engine::Session& session() const { return *session_; }
    const AutomationAccess& access() const { return access_; }

    /// Opens a file as a new active document: {index, layers, name, width, height, warnings}.
    AutomationResult<nlohmann::json> open(std::string_view path);
    /// Saves, writes back or exports a document: {path, warnings}.
    AutomationResult<nlohmann::json> save(std::optional<std::size_t> index,
                                          std::optional<std::string> path,
                                          std::optional<std::string> format,
                                          const SaveOptions& options);
    /// Writes a ready buffer to `path` under the session's access.
    AutomationResult<void> write_file(std::string_view path, std::span<const std::uint8_t> bytes);
    /// Runs one engine command: finished jobs are applied first; a started job is waited for
    /// when `wait`, else answered as {job, pending: true}.
    AutomationResult<nlohmann::json> run_command(std::string_view id, nlohmann::json params,
                                                 bool wait);
    /// The document inspection of the target document.
    AutomationResult<nlohmann::json> inspect(std::optional<std::size_t> index);
    /// PNG bytes of the composite with its longer side at most `max_side` (0: full size).
    AutomationResult<std::vector<std::uint8_t>> render_preview(std::optional<std::size_t> index,
                                                               std::uint32_t max_side);
    /// Makes the document active; returns the session listing.
    AutomationResult<nlohmann::json> select(std::size_t index);
    /// Closes the document; returns the session listing.
    AutomationResult<nlohmann::json> close(std::optional<std::size_t> index);

private:
    AutomationResult<std::size_t> resolve_target(std::optional<std::size_t> index) const;

    std::unique_ptr<engine::Session> session_;
    AutomationAccess access_;
    std::unordered_map<std::uint64_t, std::unique_ptr<format::BundleSaveState>> bundle_saves_;
};

/// Every catalogue command with its availability in `session`, in catalogue order.
nlohmann::json engine_commands_json(engine::Session& session);

/// Limits of previews rendered for a session whose access is not unrestricted.
inline constexpr std::uint64_t kMaxPreviewSourcePixels = 67108864;
inline constexpr std::uint32_t kMaxPreviewSide = 2048;
inline constexpr std::size_t kMaxPreviewPngBytes = 5242880;

/// Refuses an empty canvas, a canvas above the source limit, and a bound (for 0, the longer
/// canvas side) above the side limit.
AutomationResult<void> preview_bounds(std::uint32_t width, std::uint32_t height,
                                      std::uint32_t max_side);

/// PNG bytes of the document's composite, longer side at most `max_side` (0: full size).
AutomationResult<std::vector<std::uint8_t>> render_png(const doc::Doc& doc, std::uint32_t max_side);

}  // namespace velmora::automation
