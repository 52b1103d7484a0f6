// Saving, write-back and export by extension.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "thumbnail.hpp"
#include "velmora/automation/document_rules.hpp"
#include "velmora/automation/headless.hpp"
#include "velmora/engine/session.hpp"
#include "velmora/format/atomic_write.hpp"
#include "velmora/format/bundle.hpp"
#include "velmora/io/document_io.hpp"

namespace velmora::automation {
namespace {

constexpr std::uint64_t kRetryDelayMs = 10;
constexpr std::uint32_t kRetries = 7;

// The document writers pick the format by the name's extension: give them a name that ends in
// the key.
std::string name_for_key(std::string_view path, const std::string& key) {
    if (lower_extension(path) == key) {
        return std::string(path);
    }
    return std::string(path) + "." + key;
}

AutomationResult<io::SaveOutcome> encode_other(const doc::Doc& doc, std::string_view path,
                                               const std::string& key, const SaveOptions& options) {
    auto outcome = io::save_document_dispatch(doc, name_for_key(path, key),
                                              to_document_save_options(options), {});
    if (!outcome) {
        return tl::unexpected(AutomationError::document_format(std::move(outcome.error())));
    }
    return std::move(*outcome);
}

}  // namespace

AutomationResult<std::string> save_format_key(std::string_view path,
                                              const std::optional<std::string>& format) {
    std::string key;
    if (format) {
        std::string_view f = *format;
        while (!f.empty() && f.front() == '.') {
            f.remove_prefix(1);
        }
        key = f;
    } else {
        const std::string_view last = last_component(path);
        const std::size_t dot = last.rfind('.');
        if (last.empty() || last == ".." || dot == std::string_view::npos || dot == 0) {
            return tl::unexpected(AutomationError::message(
                fmt::format("cannot tell the format of `{}`; pass a format", path)));
        }
        key = last.substr(dot + 1);
    }
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

AutomationResult<std::vector<std::string>> save_by_extension(
    const doc::Doc& doc, const std::filesystem::path& path,
    const std::optional<std::string>& format, const SaveOptions& options,
    format::BundleSaveState* state) {
    const std::string text = path.string();
    auto key = save_format_key(text, format);
    if (!key) {
        return tl::unexpected(std::move(key.error()));
    }
    if (*key == "velm") {
        const doc::Doc clone = io::document_named_for_path(doc, text);
        format::BundleSaveState fresh;
        auto saved = format::save_bundle(state != nullptr ? *state : fresh, clone, path,
                                         detail::bundle_previews(clone));
        if (!saved) {
            return tl::unexpected(AutomationError::bundle(std::move(saved.error())));
        }
        return std::vector<std::string>{};
    }
    auto outcome = encode_other(doc, text, *key, options);
    if (!outcome) {
        return tl::unexpected(std::move(outcome.error()));
    }
    format::DiskSaveFs disk;
    auto written =
        format::write_file_atomic(disk, kRetryDelayMs, kRetries, path, outcome->bytes, {});
    if (!written) {
        return tl::unexpected(AutomationError::io(written.error().message));
    }
    return std::move(outcome->warnings);
}

AutomationResult<EncodedDocument> encode_to_bytes_by_extension(
    const doc::Doc& doc, std::string_view path, const std::optional<std::string>& format,
    const SaveOptions& options) {
    auto key = save_format_key(path, format);
    if (!key) {
        return tl::unexpected(std::move(key.error()));
    }
    if (*key == "velm") {
        const doc::Doc clone = io::document_named_for_path(doc, path);
        auto bytes = format::encode_bundle_zip(clone, detail::bundle_previews(clone));
        if (!bytes) {
            return tl::unexpected(AutomationError::bundle(std::move(bytes.error())));
        }
        return EncodedDocument{std::move(*bytes), {}};
    }
    auto outcome = encode_other(doc, path, *key, options);
    if (!outcome) {
        return tl::unexpected(std::move(outcome.error()));
    }
    return EncodedDocument{std::move(outcome->bytes), std::move(outcome->warnings)};
}

AutomationResult<void> HeadlessSession::write_file(std::string_view path,
                                                   std::span<const std::uint8_t> bytes) {
    if (!is_valid_utf8(path)) {
        return tl::unexpected(AutomationError::message("automation paths must be valid UTF-8"));
    }
    if (access_.kind == AutomationAccess::Kind::Denied) {
        return tl::unexpected(AutomationError::message(
            "automation filesystem access is not granted: write authority is absent"));
    }
    if (access_.kind == AutomationAccess::Kind::Rooted) {
        return tl::unexpected(
            AutomationError::message("writing beneath a write root is not built yet"));
    }
    format::DiskSaveFs disk;
    auto written = format::write_file_atomic(disk, kRetryDelayMs, kRetries,
                                             std::filesystem::path(std::string(path)), bytes, {});
    if (!written) {
        return tl::unexpected(AutomationError::io(written.error().message));
    }
    return {};
}

}  // namespace velmora::automation
