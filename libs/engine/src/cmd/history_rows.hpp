// The history as rows: past states oldest first, then the current state, then the later states
// nearest first. Row 0 is the oldest past state; the current row is the number of past states.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "velmora/engine/command_spec.hpp"
#include "velmora/engine/session.hpp"

namespace velmora::engine::detail {

inline std::uint64_t current_row(const Document& d) {
    return d.history.kept.size();
}
inline std::uint64_t row_count(const Document& d) {
    return d.history.kept.size() + 1 + d.history.redo_stack.size();
}
/// The title of a row; none past the last row.
std::optional<std::string> row_title(const Document& d, std::uint64_t row);
/// Every row's title.
std::vector<std::string> row_titles(const Document& d);
/// The state number of a row.
std::optional<std::uint64_t> row_number(const Document& d, std::uint64_t row);
/// The row holding the state numbered `number`.
std::optional<std::uint64_t> row_of_number(const Document& d, std::uint64_t number);
/// The content of a row (the live content for the current row).
DocHandle row_content(const Document& d, std::uint64_t row);

/// {"allowNonLinearHistory","makeLayerVisibilityChangesUndoable"}.
nlohmann::json history_options_json(const Session& s);
/// {state,label} or {snapshot,name}; null when the source is gone.
nlohmann::json history_source_json(const Document& d);

/// A state row, a snapshot id, or neither, read from `state` / `snapshot`.
struct SourceParam {
    std::optional<std::uint64_t> row;
    std::optional<std::uint64_t> snapshot;
};
tl::expected<SourceParam, CommandError> parse_history_source_param(const Document& d,
                                                                   const nlohmann::json& p,
                                                                   std::string_view id);
/// The content the History Brush paints from, by the parameters or the document's source.
tl::expected<DocHandle, CommandError> resolve_history_source(const Document& d,
                                                             const nlohmann::json& p,
                                                             std::string_view id);

}  // namespace velmora::engine::detail
