// Updating linked smart objects whose files changed on disk: the session remembers each file's
// size and modification time per open document, and every file whose record moved gets one
// "Update Modified Content" step that renders its layers again.
#include "smart/linked_files.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "smart/smart_render.hpp"
#include "velmora/engine/edit_step.hpp"
#include "velmora/io/user_path.hpp"

namespace velmora::engine::smart {

std::vector<LinkedSmartObjectFile> linked_smart_object_files(const doc::Doc& d) {
    std::map<std::string, std::vector<doc::LayerId>> by_path;
    for (const auto& f : d.flat_layers()) {
        const doc::SmartObject* so = f.layer->content.smart();
        if (so == nullptr) {
            continue;
        }
        if (const auto* lk = std::get_if<doc::SmartSource::Linked>(&so->source.value)) {
            by_path[lk->path].push_back(f.layer->id);
        }
    }
    std::vector<LinkedSmartObjectFile> out;
    out.reserve(by_path.size());
    for (auto& [path, ids] : by_path) {
        out.push_back({path, std::move(ids)});
    }
    return out;
}

std::optional<LinkedFileObservation> observe_linked_file(
    std::uint64_t doc_id, std::string_view link_path,
    const std::optional<std::string>& document_path) {
    auto resolved = io::resolve_user_path(link_path, document_path);
    if (!resolved) {
        return std::nullopt;
    }
    struct stat st {};
    if (::stat(resolved->c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) {
        return std::nullopt;
    }
    LinkedFileObservation o;
    o.doc_id = doc_id;
    o.path = std::string(link_path);
    o.size = static_cast<std::uint64_t>(st.st_size);
    __extension__ using U128 = unsigned __int128;
    o.modified_ns = U128(static_cast<std::uint64_t>(st.st_mtim.tv_sec)) * 1000000000u +
                    static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
    return o;
}

namespace {

// Takes the active document's entries out of the table (keyed by link path) and drops those of
// documents that are no longer open.
std::map<std::string, LinkedFileObservation> prune_observations(Session& s, std::uint64_t doc_id) {
    std::set<std::uint64_t> open;
    for (const auto& d : s.documents) {
        open.insert(d.doc_id());
    }
    std::map<std::string, LinkedFileObservation> earlier;
    auto& table = s.linked_file_observations;
    for (auto it = table.begin(); it != table.end();) {
        if (it->first.first == doc_id) {
            earlier.emplace(it->first.second, std::move(it->second));
            it = table.erase(it);
        } else if (open.count(it->first.first) == 0) {
            it = table.erase(it);
        } else {
            ++it;
        }
    }
    return earlier;
}

bool run_file_update(Session& s, const LinkedSmartObjectFile& file) {
    auto step =
        run_edit_step(s, "Update Modified Content", [&](doc::Doc& working) -> CommandResult {
            for (doc::LayerId id : file.layers) {
                auto rendered = render_smart_object_fresh(working, id);
                if (!rendered) {
                    return tl::unexpected(rendered.error());
                }
                if (!*rendered) {
                    return tl::unexpected(
                        CommandError::message(fmt::format("{} can't be read", file.path)));
                }
            }
            return nullptr;
        });
    return step.has_value();
}

}  // namespace

CommandResult update_changed_handler(Session& s, const nlohmann::json&) {
    Document* d = s.active_document();
    if (d == nullptr) {
        return tl::unexpected(CommandError::no_document());
    }
    const std::uint64_t doc_id = d->doc_id();
    const auto files = linked_smart_object_files(*d->content);
    std::vector<std::optional<LinkedFileObservation>> now;
    now.reserve(files.size());
    for (const auto& f : files) {
        now.push_back(observe_linked_file(doc_id, f.path, d->path));
    }
    nlohmann::json updated = nlohmann::json::array();
    if (s.has_job_for(doc_id)) {
        return nlohmann::json{{"updated", updated}};
    }
    auto earlier = prune_observations(s, doc_id);
    std::vector<const LinkedSmartObjectFile*> changed;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto before = earlier.find(files[i].path);
        const LinkedFileObservation* was = before == earlier.end() ? nullptr : &before->second;
        const auto& cur = now[i];
        if (cur && was && (cur->size != was->size || cur->modified_ns != was->modified_ns)) {
            changed.push_back(&files[i]);
        }
        if (cur || was) {
            s.linked_file_observations[{doc_id, files[i].path}] = cur ? *cur : *was;
        }
    }
    // A failed step leaves the document as it was and is skipped: the other files still update.
    for (const LinkedSmartObjectFile* f : changed) {
        if (run_file_update(s, *f)) {
            for (doc::LayerId id : f->layers) {
                updated.push_back(id);
            }
        }
    }
    return nlohmann::json{{"updated", updated}};
}

}  // namespace velmora::engine::smart
