// The undoable edit step: every command that changes a document runs its body here, on a copy
// of the active document's content whose tiles stay shared. On success the copy is installed
// and exactly one history state is pushed (or merged into the current one by a coalesce key);
// on failure the document is left exactly as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "velmora/engine/command_spec.hpp"
#include "velmora/engine/session.hpp"

namespace velmora::engine {

/// The body: edits the working copy and answers the step's JSON value or an error.
using EditBody = std::function<CommandResult(doc::Doc& working)>;

struct EditStepOptions {
    /// The layer that becomes active after the step (bodies that create or replace layers).
    std::optional<std::uint64_t> active_after;
    /// False: record nothing (only the last coalesce key is cleared).
    bool record = true;
};

CommandResult run_edit_step(Session& s, std::string_view title, const EditBody& body,
                            EditStepOptions options = {});

/// Copies every channel but `channel` back from `before` into the layer's changed tiles in
/// `working`, so a pixel edit while one colour channel is targeted changes only that channel.
void keep_untargeted_channels(const doc::Doc& before, doc::Doc& working, std::uint64_t layer,
                              std::uint64_t channel);

/// The symmetry mapped through `t`; none when a coordinate leaves ±1e6 or is not finite.
std::optional<PaintSymmetry> transform_paint_symmetry(const PaintSymmetry& sym, const Affine& t);

}  // namespace velmora::engine
