// The headless session's own operations: saving by document, the command runner, inspection,
// previews, selection, closing and the command list.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "thumbnail.hpp"
#include "velmora/automation/document_rules.hpp"
#include "velmora/automation/headless.hpp"
#include "velmora/engine/executor.hpp"
#include "velmora/engine/inspect.hpp"
#include "velmora/engine/jobs.hpp"
#include "velmora/engine/registry.hpp"
#include "velmora/engine/session.hpp"
#include "velmora/format/bundle.hpp"

namespace velmora::automation {
namespace {

AutomationError plain(std::string text) {
    return AutomationError::message(std::move(text));
}

// The target of a save without a path: the document's own file, when its format holds the
// whole document and no other format was asked for.
AutomationResult<std::string> write_back_target(const engine::Document& d,
                                                const std::optional<std::string>& format) {
    if (!d.path) {
        return tl::unexpected(plain("document has no path; pass `path`"));
    }
    const std::optional<std::string> ext = lower_extension(*d.path);
    std::optional<std::string> wanted = ext;
    if (format) {
        auto key = save_format_key(*d.path, format);
        wanted = key ? std::optional<std::string>(*key) : std::nullopt;
    }
    if (ext && holds_whole_document(*d.content, *ext) && wanted == ext) {
        return *d.path;
    }
    return tl::unexpected(plain(fmt::format(
        "pass `path`: without one, only a PSD, PSB, .velm or OpenRaster file that holds the "
        "whole document is written back, in its own format, so `{}` was left unchanged",
        *d.path)));
}

}  // namespace

AutomationResult<void> preview_bounds(std::uint32_t width, std::uint32_t height,
                                      std::uint32_t max_side) {
    if (width == 0 || height == 0) {
        return tl::unexpected(plain("automation preview requires nonzero document dimensions"));
    }
    if (std::uint64_t(width) * height > kMaxPreviewSourcePixels) {
        return tl::unexpected(plain(
            fmt::format("automation preview source exceeds {} pixels", kMaxPreviewSourcePixels)));
    }
    const std::uint32_t side = max_side == 0 ? std::max(width, height) : max_side;
    if (side > kMaxPreviewSide) {
        return tl::unexpected(
            plain(fmt::format("automation preview side exceeds {} pixels", kMaxPreviewSide)));
    }
    return {};
}

HeadlessSession::HeadlessSession(AutomationAccess access)
    : session_(std::make_unique<engine::Session>()), access_(std::move(access)) {}

HeadlessSession::~HeadlessSession() = default;

AutomationResult<std::size_t> HeadlessSession::resolve_target(
    std::optional<std::size_t> index) const {
    if (index) {
        if (*index >= session_->documents.size()) {
            return tl::unexpected(plain(fmt::format("no document at index {}", *index)));
        }
        return *index;
    }
    if (!session_->active || *session_->active >= session_->documents.size()) {
        return tl::unexpected(plain("no document open"));
    }
    return *session_->active;
}

AutomationResult<nlohmann::json> HeadlessSession::save(std::optional<std::size_t> index,
                                                       std::optional<std::string> path,
                                                       std::optional<std::string> format,
                                                       const SaveOptions& options) {
    auto target_index = resolve_target(index);
    if (!target_index) {
        return tl::unexpected(std::move(target_index.error()));
    }
    engine::Document& d = session_->documents[*target_index];
    std::string target;
    if (path) {
        target = std::move(*path);
    } else {
        auto back = write_back_target(d, format);
        if (!back) {
            return tl::unexpected(std::move(back.error()));
        }
        target = std::move(*back);
    }
    if (!is_valid_utf8(target)) {
        return tl::unexpected(plain("automation paths must be valid UTF-8"));
    }
    if (access_.kind == AutomationAccess::Kind::Denied) {
        return tl::unexpected(
            plain("automation filesystem access is not granted: write authority is absent"));
    }
    if (access_.kind == AutomationAccess::Kind::Rooted) {
        return tl::unexpected(plain("writing beneath a write root is not built yet"));
    }
    const engine::DocHandle content = d.content;
    auto& state = bundle_saves_[d.doc_id()];
    if (!state) {
        state = std::make_unique<format::BundleSaveState>();
    }
    auto warnings = save_by_extension(*content, target, format, options, state.get());
    if (!warnings) {
        return tl::unexpected(std::move(warnings.error()));
    }
    for (auto& w : format_missing_font_warnings(collect_missing_fonts(*content))) {
        warnings->push_back(std::move(w));
    }
    std::optional<std::string> key = lower_extension(target);
    if (format) {
        auto k = save_format_key(target, format);
        key = k ? std::optional<std::string>(*k) : std::nullopt;
    }
    if (key && holds_whole_document(*content, *key)) {
        d.mark_saved(target);
    }
    return nlohmann::json{{"path", target}, {"warnings", std::move(*warnings)}};
}

AutomationResult<nlohmann::json> HeadlessSession::run_command(std::string_view id,
                                                              nlohmann::json params, bool wait) {
    if (params.is_null()) {
        params = nlohmann::json::object();
    }
    if (access_.kind != AutomationAccess::Kind::Unrestricted) {
        return tl::unexpected(plain("the automation command policy is not built yet"));
    }
    engine::poll_jobs_for_automation(*session_);
    auto outcome = engine::execute_command(*session_, id, std::move(params), !wait);
    if (!outcome) {
        return tl::unexpected(AutomationError::engine(std::move(outcome.error())));
    }
    if (!outcome->is_job()) {
        return outcome->result();
    }
    if (!wait) {
        return nlohmann::json{{"job", outcome->job_id()}, {"pending", true}};
    }
    auto finished = engine::wait_job(*session_, outcome->job_id());
    if (!finished) {
        return tl::unexpected(AutomationError::engine(std::move(finished.error())));
    }
    return std::move(*finished);
}

AutomationResult<nlohmann::json> HeadlessSession::inspect(std::optional<std::size_t> index) {
    auto target = resolve_target(index);
    if (!target) {
        return tl::unexpected(std::move(target.error()));
    }
    return engine::inspect_layers(*session_, session_->documents[*target]);
}

AutomationResult<std::vector<std::uint8_t>> HeadlessSession::render_preview(
    std::optional<std::size_t> index, std::uint32_t max_side) {
    auto target = resolve_target(index);
    if (!target) {
        return tl::unexpected(std::move(target.error()));
    }
    const doc::Doc& d = *session_->documents[*target].content;
    const bool limited = access_.kind != AutomationAccess::Kind::Unrestricted;
    if (limited) {
        if (auto refused = preview_bounds(d.size.width, d.size.height, max_side); !refused) {
            return tl::unexpected(std::move(refused.error()));
        }
    }
    auto png = render_png(d, max_side);
    if (png && limited && png->size() > kMaxPreviewPngBytes) {
        return tl::unexpected(
            plain(fmt::format("automation PNG exceeds {} bytes", kMaxPreviewPngBytes)));
    }
    return png;
}

AutomationResult<nlohmann::json> HeadlessSession::select(std::size_t index) {
    if (index >= session_->documents.size()) {
        return tl::unexpected(plain(fmt::format("no document at index {}", index)));
    }
    session_->activate_document(index);
    return engine::inspect_session(*session_);
}

AutomationResult<nlohmann::json> HeadlessSession::close(std::optional<std::size_t> index) {
    auto target = resolve_target(index);
    if (!target) {
        return tl::unexpected(std::move(target.error()));
    }
    if (auto closed = session_->close_document(*target)) {
        bundle_saves_.erase(closed->doc_id());
    }
    return engine::inspect_session(*session_);
}

nlohmann::json engine_commands_json(engine::Session& session) {
    nlohmann::json list = nlohmann::json::array();
    for (const engine::CommandSpec& spec : engine::command_catalogue()) {
        const auto reason = engine::check_command_ready(session, spec.id, nlohmann::json());
        list.push_back(engine::command_availability(session, spec, reason));
    }
    return list;
}

AutomationResult<std::vector<std::uint8_t>> render_png(const doc::Doc& doc,
                                                       std::uint32_t max_side) {
    std::uint32_t bound = max_side == 0 ? std::max(doc.size.width, doc.size.height) : max_side;
    bound = std::max<std::uint32_t>(bound, 1);
    auto exact = format::render_preview(doc, bound);
    auto image = exact ? AutomationResult<format::PreviewImage>(std::move(*exact))
                       : detail::render_thumbnail(doc, bound);
    if (!image) {
        return tl::unexpected(std::move(image.error()));
    }
    auto png = format::encode_preview_png(*image);
    if (!png) {
        return tl::unexpected(plain(png.error().message()));
    }
    return std::move(*png);
}

}  // namespace velmora::automation
