// The engine session and its open documents. The session owns the documents in order, knows
// the active one, and carries what commands share: the per-command fields the executor sets,
// the background jobs, the command log, colours and the history options. A `Document` wraps one
// shared `Doc` with its undo history, path, layer selection, revisions and pending update.
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/engine/doc_path.hpp"
#include "velmora/engine/history_store.hpp"
#include "velmora/engine/jobs.hpp"
#include "velmora/engine/session_defaults.hpp"

namespace velmora::engine {

/// Six coefficients a, b, c, d, e, f mapping (x, y) to (a·x + c·y + e, b·x + d·y + f).
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
};

/// A document's painting symmetry: an axis, or a path of two-point segments.
struct PaintSymmetry {
    enum class Kind : std::uint8_t { Axis, Path };
    Kind kind = Kind::Axis;
    double center_x = 0, center_y = 0, angle = 0;
    std::string mode = "vertical";  ///< "vertical", "horizontal", "dual" or "diagonal"
    std::string name;               ///< Path
    std::vector<std::array<double, 4>> segments;  ///< Path: x0, y0, x1, y1
};

/// What pixel commands edit by default.
struct ChannelTargeting {
    enum class Kind : std::uint8_t { Composite, Channel, LayerMask, FilterMask };
    Kind kind = Kind::Composite;
    std::uint64_t channel = 0;
    friend bool operator==(const ChannelTargeting&, const ChannelTargeting&) = default;
};

/// The layer whose mask the layers panel links to the document (its layer mask, or its
/// smart-filter mask).
struct MaskedLayerLink {
    std::uint64_t layer = 0;
    bool filter_mask = false;
};

/// What Edit › Fade works on: the last fadeable step.
struct FadeState {
    enum class Kind : std::uint8_t { LayerPixels, LayerMask, Channel, QuickMask };
    Kind kind = Kind::LayerPixels;
    std::uint64_t target = 0;  ///< layer id, or channel index
    std::string title;
    std::uint64_t doc_id = 0;
    std::uint64_t revision = 0;
};

/// A named copy of a document's content.
struct HistorySnapshot {
    std::string name;
    LayerSelection selection;
    DocHandle content;
    std::uint64_t id = 0;  ///< its number within the document, never reused
};

/// What the History Brush paints from: a history state (by the history's pin, row 0 without
/// one) or a snapshot.
struct HistorySource {
    bool snapshot = false;
    std::uint64_t snapshot_id = 0;
};

/// One open document.
class Document {
public:
    /// Wraps `doc`: history "Open" (limit 50), the topmost root layer active, one snapshot of
    /// the opening content named after the document, revision and clean revision 1.
    Document(std::shared_ptr<doc::Doc> doc, std::optional<std::string> path);

    HistoryStore history;
    std::optional<std::uint64_t> active_layer;
    std::optional<std::uint64_t> anchor_layer;
    std::vector<std::uint64_t> selected;
    ChannelTargeting channel_targeting;
    std::vector<std::uint64_t> folded_effects;
    std::vector<HistorySnapshot> snapshots;
    std::uint64_t next_snapshot_id = 1;
    HistorySource history_source;
    std::optional<std::string> path;
    std::any floating;  ///< a floating selection not yet committed, when any
    DocHandle content;
    std::uint64_t revision = 1;
    std::uint64_t clean_revision = 1;
    std::optional<Rect> pending_update;  ///< none: the whole document
    std::optional<std::string> last_coalesce_key;
    std::vector<Point> samplers;
    std::optional<PaintSymmetry> symmetry;
    std::optional<MaskedLayerLink> masked_link;

    bool modified() const { return revision != clean_revision; }
    /// The `Doc` id of the content.
    std::uint64_t doc_id() const;
    /// Selected layers in tree order, or the active layer alone when it is not among them.
    std::vector<std::uint64_t> selected_layer_ids() const;
    /// Takes the file name as the document's name, replaces the path, marks the document clean.
    void mark_saved(std::string_view path);
    /// Keeps the selection consistent with the active and anchor layers.
    void normalize_layer_selection();
    /// Puts back a selection saved with a history state (the topmost layer when it is gone).
    void restore_layer_selection(LayerSelection saved);
    /// Clamps the channel targeting to what still exists.
    void validate_channel_target();
    /// Replaces the current state's selection record.
    void set_pending_state_data(LayerSelection s) { history.set_current_selection(std::move(s)); }
    /// Drops the oldest past states while the history is over its memory budget.
    void trim_history_memory();
};

/// The options a session keeps for its history and panels.
struct SessionOptions {
    std::uint64_t history_states = 50;
    std::uint64_t memory_usage_mb = 8192;
    bool allow_non_linear_history = false;
    bool make_layer_visibility_changes_undoable = true;
    bool expand_new_effects = false;
};

/// What the session last saw of a linked smart-object file of an open document.
struct LinkedFileObservation {
    std::uint64_t doc_id = 0;
    std::string path;  ///< the link path exactly as the layers store it
    std::uint64_t size = 0;
    /// Modification time in nanoseconds since 1970-01-01 UTC.
    __extension__ unsigned __int128 modified_ns = 0;
    friend bool operator==(const LinkedFileObservation&, const LinkedFileObservation&) = default;
};
/// Observations keyed by (document id, link path).
using LinkedFileObservations =
    std::map<std::pair<std::uint64_t, std::string>, LinkedFileObservation>;

/// A command-specific state handed to one command's handler.
struct PendingCommandState {
    std::string command;
    std::any state;
};

class Session {
public:
    Session();
    /// Cancels every job and joins every job thread.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // --- Documents ---------------------------------------------------------------------------
    std::vector<Document> documents;
    std::optional<std::size_t> active;
    std::optional<std::uint64_t> active_doc_id;
    std::uint64_t change_counter = 0;

    /// The active document, or null when none is open.
    Document* active_document();
    const Document* active_document() const;
    bool has_open_document() const { return active_document() != nullptr; }

    /// Appends `doc` (renumbered when its id is taken) and makes it active; returns its index.
    std::size_t add_document(std::shared_ptr<doc::Doc> doc, std::optional<std::string> path);
    bool activate_document(std::size_t index);
    /// Refreshes the active document id and the change counter.
    void note_active_change();
    /// Closes the document at `index`; none when out of range.
    std::optional<Document> close_document(std::size_t index);
    /// Makes `id` the active and only selected layer of the active document.
    tl::expected<void, CommandError> set_active_layer(std::uint64_t id);
    void narrow_update_rect(const Rect& r);
    /// Grows the pending update by what the layers paint differently since `before`.
    void extend_update_rect(const DocHandle& before);

    // --- History -----------------------------------------------------------------------------
    bool undo();
    bool redo();
    /// Returns the active document to the content before its latest step, for good.
    bool revert_last_step();

    // --- Jobs --------------------------------------------------------------------------------
    std::vector<Job> jobs;
    std::optional<Job> pending_job;
    std::uint64_t job_counter = 0;
    std::deque<JobInfo> finished_jobs;
    std::vector<JobEvent> job_events;
    std::vector<std::unique_ptr<detail::JobThread>> reap_list;
    std::shared_ptr<JobProgress> sync_progress;  ///< reported to by synchronous runs

    bool cancel_job(std::uint64_t id);
    void cancel_all_jobs();
    /// True when a job of the session works on the document with this `Doc` id.
    bool has_job_for(std::uint64_t doc_id) const;

    // --- Per-command fields (set by the executor for one handler) ----------------------------
    CommandHook command_hook;
    std::optional<PendingCommandState> pending_command_state;
    std::optional<std::string> coalesce_key;
    std::optional<std::uint64_t> channel_target;
    std::optional<std::uint64_t> filter_mask_layer;
    bool background = false;

    // --- Shared state -------------------------------------------------------------------------
    std::optional<std::any> recorder;  ///< the action being recorded, when any
    std::uint64_t recorder_serial = 0;
    std::vector<std::pair<std::string, std::shared_ptr<nlohmann::json>>> command_log;
    SessionOptions options;
    Color foreground{ColorMode::Rgb, {0, 0, 0, 0}, 1};
    Color background_color{ColorMode::Rgb, {1, 1, 1, 0}, 1};
    std::pair<Color, Color> stored_colors{Color{ColorMode::Rgb, {1, 1, 1, 0}, 1},
                                          Color{ColorMode::Rgb, {0, 0, 0, 0}, 1}};
    bool mask_colors = false;
    /// Colours picked as CMYK inks, oldest first, at most 8: red, green, blue, then c, m, y, k.
    std::vector<std::array<float, 7>> picked_cmyk;
    std::optional<Affine> pending_sampler_transform;
    std::optional<Affine> pending_symmetry_transform;
    std::uint64_t removed_samplers = 0;
    std::optional<FadeState> fade;
    CloneSourceState clone_sources = default_clone_source_state();
    ColorSettings color_settings = default_color_settings();
    MeasurementColumns measurement_columns = default_measurement_columns();
    std::optional<std::pair<std::uint64_t, std::any>> subject_cache;
    std::optional<std::pair<std::uint64_t, std::any>> analysis_cache;
    /// Linked smart-object files as last seen, for the open documents only.
    LinkedFileObservations linked_file_observations;

private:
    void set_active_id(std::optional<std::uint64_t> id);
};

/// Moves the document at `from` to min(`to`, count - 1), keeping the same document active;
/// returns the new position, or nothing when `from` is out of range.
std::optional<std::size_t> move_document(Session& s, std::size_t from, std::size_t to);

/// Turns `NoSuchLayer` into the variant that lists the active document's layers when the layer
/// is missing from it; every other error passes unchanged.
CommandError explain_missing_layer(const Session& s, CommandError e);

}  // namespace velmora::engine
