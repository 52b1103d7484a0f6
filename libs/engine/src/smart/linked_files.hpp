// Linked smart-object files of a document and what the session last saw of them on disk, so that
// the layers of files changed since can be rendered again.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/doc/doc.hpp"
#include "velmora/engine/command_spec.hpp"
#include "velmora/engine/session.hpp"

namespace velmora::engine::smart {

/// One distinct link path and the smart-object layers that link to it.
struct LinkedSmartObjectFile {
    std::string path;
    std::vector<doc::LayerId> layers;  ///< in the document's depth-first order
};

/// Every distinct link path of the document's linked smart objects, in ascending byte order.
std::vector<LinkedSmartObjectFile> linked_smart_object_files(const doc::Doc& d);

/// The size and modification time of the file the link path names, resolved against
/// `document_path`; none when it does not resolve, its metadata cannot be read, or it was
/// modified before 1970.
std::optional<LinkedFileObservation> observe_linked_file(
    std::uint64_t doc_id, std::string_view link_path,
    const std::optional<std::string>& document_path);

/// Re-renders the layers of every linked file of the active document that changed on disk since
/// it was last seen, one undoable step per file; answers {"updated": [layer ids]}.
CommandResult update_changed_handler(Session& s, const nlohmann::json& params);

}  // namespace velmora::engine::smart
