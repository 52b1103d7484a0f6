// Opening documents: the reader choice by content and extension, and the session's open.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "velmora/automation/document_rules.hpp"
#include "velmora/automation/headless.hpp"
#include "velmora/engine/session.hpp"
#include "velmora/format/bundle.hpp"
#include "velmora/io/document_io.hpp"

namespace velmora::automation {
namespace {

constexpr std::uint64_t kReadChunk = 64ull << 20;

// Folder bundles and `.velm` bytes report the notes of their Color Lookup layers.
AutomationResult<OpenedDocument> from_bundle(tl::expected<doc::Doc, format::BundleError> loaded) {
    if (!loaded) {
        return tl::unexpected(AutomationError::bundle(std::move(loaded.error())));
    }
    OpenedDocument out{std::move(*loaded), {}, false};
    out.notes = io::color_lookup_notes(out.doc);
    return out;
}

AutomationResult<std::vector<std::uint8_t>> read_whole(const std::filesystem::path& path) {
    auto bytes = format::read_regular_file(path, kReadChunk);
    if (!bytes) {
        return tl::unexpected(AutomationError::io(bytes.error().message));
    }
    return std::move(*bytes);
}

}  // namespace

AutomationResult<OpenedDocument> open_bytes_by_name(std::string_view name,
                                                    std::span<const std::uint8_t> bytes) {
    const std::string_view last = last_component(name);
    if (!last.empty() && last != ".." && io::has_extension(last, "velm")) {
        return from_bundle(format::load_bundle_from_bytes(bytes));
    }
    auto opened = io::open_document_with_progress(name, bytes, io::OpenOptions{}, {});
    if (!opened) {
        return tl::unexpected(AutomationError::document_format(std::move(opened.error())));
    }
    return OpenedDocument{std::move(opened->doc), std::move(opened->notes), opened->foreign_source};
}

AutomationResult<OpenedDocument> open_by_extension(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        return from_bundle(format::load_bundle_from_path(path, format::LoadLimits{}));
    }
    const std::string name = path.filename().string();
    auto bytes = read_whole(path);
    if (!bytes) {
        return tl::unexpected(std::move(bytes.error()));
    }
    return open_bytes_by_name(name, *bytes);
}

AutomationResult<nlohmann::json> HeadlessSession::open(std::string_view path) {
    if (!is_valid_utf8(path)) {
        return tl::unexpected(AutomationError::message("automation paths must be valid UTF-8"));
    }
    if (access_.kind == AutomationAccess::Kind::Denied) {
        return tl::unexpected(AutomationError::message(
            "automation filesystem access is not granted: read authority is absent"));
    }
    if (access_.kind == AutomationAccess::Kind::Rooted) {
        return tl::unexpected(
            AutomationError::message("reading beneath a read root is not built yet"));
    }
    auto opened = open_by_extension(std::filesystem::path(std::string(path)));
    if (!opened) {
        return tl::unexpected(std::move(opened.error()));
    }
    apply_raw_default_resolution(opened->doc, opened->notes, kRawDefaultResolution);
    std::optional<std::string> record;
    if (auto name = template_document_name(*session_, path)) {
        opened->doc.name = std::move(*name);
    } else if (!opened->detach_path) {
        record = std::string(path);
    }
    const std::size_t index = session_->add_document(
        std::make_shared<doc::Doc>(std::move(opened->doc)), std::move(record));
    const doc::Doc& d = *session_->documents[index].content;

    nlohmann::json warnings = nlohmann::json::array();
    for (auto& note : opened->notes) {
        warnings.push_back(std::move(note));
    }
    for (auto& w : format_missing_font_warnings(collect_missing_fonts(d))) {
        warnings.push_back(std::move(w));
    }
    return nlohmann::json{{"index", index},
                          {"name", d.name},
                          {"width", d.size.width},
                          {"height", d.size.height},
                          {"layers", d.flat_layers().size()},
                          {"warnings", std::move(warnings)}};
}

}  // namespace velmora::automation
