// The open road: reading the file, the manifest's pre-checks, parsing, the format version,
// reading the records with the layer tree read apart, the non-finite rule, the canvas limits,
// stored ids, and the conversion into the document.
#include "velmora/format/bundle.hpp"

#include "bundle/manifest_to_doc.hpp"
#include "json/manifest_limits.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>

namespace velmora::format {

namespace {

constexpr std::uint64_t kReadChunk = 67108864;
constexpr std::uint64_t kMaxIdJump = 10000000;

// A DOM builder that keeps the parser's message instead of throwing it.
class DomBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    explicit DomBuilder(Json& root) : json_sax_dom_parser(root, false) {}
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        message = ex.what();
        return false;
    }
    std::string message;
};

tl::expected<Json, BundleError> parse_manifest(std::span<const std::uint8_t> bytes) {
    Json root;
    DomBuilder builder(root);
    const bool ok = Json::sax_parse(bytes.begin(), bytes.end(), &builder,
                                    nlohmann::detail::input_format_t::json, true);
    if (!ok || !builder.message.empty()) {
        std::string msg = builder.message;
        // Keep the parser's own sentence, without its exception-id prefix.
        if (auto p = msg.find("] "); msg.starts_with("[json.exception") && p != std::string::npos) {
            msg = msg.substr(p + 2);
        }
        return tl::unexpected(BundleError::json(msg.empty() ? "invalid JSON" : msg));
    }
    return root;
}

BundleError record_error(const std::string& text) {
    if (text.starts_with(kNotBuiltMarker)) {
        return BundleError::unsupported(text.substr(kNotBuiltMarker.size()));
    }
    return BundleError::json(text);
}

tl::expected<void, BundleError> check_format_version(const Json& root) {
    const Json* v = nullptr;
    if (root.is_object()) {
        auto it = root.find("format_version");
        if (it != root.end())
            v = &*it;
    }
    if (!v ||
        !(v->is_number_unsigned() || (v->is_number_integer() && v->get<std::int64_t>() >= 0))) {
        return tl::unexpected(BundleError::corrupt("manifest has no format_version"));
    }
    const auto version = v->get<std::uint64_t>();
    if (version >= 4294967296ull) {
        return tl::unexpected(BundleError::corrupt("format_version out of range"));
    }
    if (version == 0)
        return tl::unexpected(BundleError::corrupt("format_version 0 is invalid"));
    if (version > kFormatVersion) {
        return tl::unexpected(
            BundleError::newer_version(static_cast<std::uint32_t>(version), kFormatVersion));
    }
    return {};
}

// Reads a detached layer array, each group's children first (taken out of the value).
tl::expected<std::vector<LayerM>, BundleError> read_layer_tree(Json& values) {
    std::vector<LayerM> out;
    out.reserve(values.size());
    for (Json& element : values) {
        Json children = Json::array();
        if (element.is_object()) {
            auto c = element.find("content");
            if (c != element.end() && c->is_object()) {
                auto ch = c->find("children");
                if (ch != c->end() && ch->is_array())
                    std::swap(children, *ch);
            }
        }
        auto kids = read_layer_tree(children);
        if (!kids)
            return tl::unexpected(kids.error());
        auto layer = read_layer(element);
        if (!layer)
            return tl::unexpected(record_error(layer.error()));
        if (layer->content.kind == ContentKind::Group)
            layer->content.children = std::move(*kids);
        out.push_back(std::move(*layer));
    }
    return out;
}

tl::expected<void, BundleError> scan_layer_tree(const std::vector<LayerM>& layers,
                                                std::size_t depth, std::uint64_t& largest) {
    if (!layers.empty() && depth > 100) {
        return tl::unexpected(BundleError::limit("layer groups nested deeper than 100"));
    }
    for (const auto& l : layers) {
        largest = std::max(largest, l.id);
        if (l.content.kind == ContentKind::Group) {
            if (auto r = scan_layer_tree(l.content.children, depth + 1, largest); !r)
                return r;
        }
    }
    return {};
}

tl::expected<void, BundleError> check_canvas(const DocM& d, const LoadLimits& limits) {
    if (d.width == 0 || d.height == 0) {
        return tl::unexpected(
            BundleError::corrupt(fmt::format("canvas size {}x{} is empty", d.width, d.height)));
    }
    if (d.width > limits.max_canvas_side || d.height > limits.max_canvas_side) {
        return tl::unexpected(BundleError::limit(fmt::format(
            "canvas {}x{} exceeds {} pixels per side", d.width, d.height, limits.max_canvas_side)));
    }
    if (std::uint64_t{d.width} * d.height > limits.max_canvas_pixels) {
        return tl::unexpected(BundleError::limit(fmt::format(
            "canvas {}x{} exceeds {} pixels", d.width, d.height, limits.max_canvas_pixels)));
    }
    return {};
}

tl::expected<bool, BundleError> decide_ids_kept(const DocM& d, const LoadLimits& limits) {
    if (!limits.keep_layer_ids)
        return false;
    std::uint64_t largest = d.id;
    if (auto r = scan_layer_tree(d.layers, 0, largest); !r)
        return tl::unexpected(r.error());
    const std::uint64_t old = doc::next_layer_id();
    if (largest < old)
        return true;
    if (largest - old > kMaxIdJump)
        return false;
    doc::raise_layer_id_counter_above(largest);
    return true;
}

tl::expected<doc::Doc, BundleError> load_bundle(BundleSource& source, const LoadLimits& limits) {
    auto text = source.read_entry("manifest.json", limits.max_manifest_bytes);
    if (!text)
        return tl::unexpected(text.error());
    if (auto r = check_manifest_json_limits(*text); !r)
        return tl::unexpected(r.error());
    auto root = parse_manifest(*text);
    if (!root)
        return tl::unexpected(root.error());
    text->clear();
    text->shrink_to_fit();
    if (auto r = check_format_version(*root); !r)
        return tl::unexpected(r.error());
    Json layers = Json::array();
    if (auto* doc = root->contains("document") ? &(*root)["document"] : nullptr;
        doc && doc->is_object() && doc->contains("layers") && (*doc)["layers"].is_array()) {
        std::swap(layers, (*doc)["layers"]);
    }
    auto manifest = read_manifest(*root);
    if (!manifest)
        return tl::unexpected(record_error(manifest.error()));
    auto tree = read_layer_tree(layers);
    if (!tree)
        return tl::unexpected(tree.error());
    manifest->document.layers = std::move(*tree);
    if (auto path = manifest_non_finite(*manifest)) {
        return tl::unexpected(BundleError::corrupt(fmt::format("`{}` is out of range", *path)));
    }
    if (auto r = check_canvas(manifest->document, limits); !r)
        return tl::unexpected(r.error());
    ContentStore store(source, limits);
    ConvertContext ctx(store);
    auto kept = decide_ids_kept(manifest->document, limits);
    if (!kept)
        return tl::unexpected(kept.error());
    ctx.ids_kept = *kept;
    return manifest_to_doc(ctx, manifest->document);
}

std::string size_text(std::uint64_t n) {
    if (n < 1000)
        return fmt::format("{} bytes", n);
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
    double v = static_cast<double>(n) / 1000.0;
    int unit = 0;
    while (v >= 1000.0 && unit < 3) {
        v /= 1000.0;
        ++unit;
    }
    return fmt::format("{:.2f} {}", v, kUnits[unit]);
}

}  // namespace

tl::expected<std::vector<std::uint8_t>, IoError> read_regular_file(
    const std::filesystem::path& path, std::uint64_t chunk) {
    // Non-blocking so that opening a FIFO or a device never waits for a writer; the check
    // below refuses everything but a regular file, where the flag changes nothing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return tl::unexpected(IoError::from_errno(errno));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return tl::unexpected(IoError::from_errno(errno));
    if (!S_ISREG(st.st_mode)) {
        return tl::unexpected(IoError::make(IoKind::InvalidInput, "path is not a regular file"));
    }
    std::vector<std::uint8_t> out;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    try {
        out.reserve(static_cast<std::size_t>(size));
    } catch (const std::exception&) {
        return tl::unexpected(IoError::make(
            IoKind::OutOfMemory,
            fmt::format("not enough memory to read the whole file ({})", size_text(size))));
    }
    const std::size_t step = static_cast<std::size_t>(std::max<std::uint64_t>(chunk, 1));
    for (;;) {
        const std::size_t have = out.size();
        if (out.capacity() == have) {
            // The reserved size is read: probe for more without growing the buffer, so that
            // a file of the size it reported is never copied.
            std::uint8_t probe[4096];
            const ssize_t n = ::read(fd, probe, sizeof probe);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return tl::unexpected(IoError::from_errno(errno));
            if (n == 0)
                break;
            out.insert(out.end(), probe, probe + n);
            continue;
        }
        const std::size_t room = std::min(step, out.capacity() - have);
        out.resize(have + room);
        const ssize_t n = ::read(fd, out.data() + have, room);
        if (n < 0) {
            out.resize(have);
            if (errno == EINTR)
                continue;
            return tl::unexpected(IoError::from_errno(errno));
        }
        out.resize(have + static_cast<std::size_t>(n));
        if (n == 0)
            break;
    }
    return out;
}

tl::expected<doc::Doc, BundleError> load_bundle_from_path(const std::filesystem::path& path,
                                                          const LoadLimits& limits) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return tl::unexpected(BundleError::unsupported("opening folder bundles is not built yet"));
    }
    auto bytes = read_regular_file(path, kReadChunk);
    if (!bytes)
        return tl::unexpected(BundleError::io(bytes.error()));
    auto archive = zip_read_directory(*bytes);
    if (!archive)
        return tl::unexpected(archive.error());
    ZipSource source(*archive);
    return load_bundle(source, limits);
}

tl::expected<doc::Doc, BundleError> load_bundle_from_bytes(std::span<const std::uint8_t> bytes) {
    auto archive = zip_read_directory(bytes);
    if (!archive)
        return tl::unexpected(archive.error());
    ZipSource source(*archive);
    return load_bundle(source, LoadLimits{});
}

}  // namespace velmora::format
