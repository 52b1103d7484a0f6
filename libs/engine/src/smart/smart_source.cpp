// Smart-object contents: resolution of the source, the linked-file read and the composite of the
// decoded contents in the host's pixel format.
#include "smart/smart_source.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "velmora/compose/compositor.hpp"
#include "velmora/engine/doc_path.hpp"
#include "velmora/format/bundle.hpp"
#include "velmora/io/composite.hpp"
#include "velmora/io/document_io.hpp"
#include "velmora/io/user_path.hpp"

namespace velmora::engine::smart {

ColorMode render_color_mode(ColorMode mode) {
    return io::storage_mode(mode);
}

PixelFormat host_pixel_format(const doc::Doc& host) {
    return PixelFormat{render_color_mode(host.mode), host.depth, true};
}

std::optional<SmartContents> stored_smart_object_contents(const doc::Doc&,
                                                          const doc::SmartSource& source) {
    // Linked-layer records kept from a PSD file are not searched: their reader belongs to the
    // PSD import, which does not keep them apart yet, so a linked source always reads its file.
    if (const auto* e = std::get_if<doc::SmartSource::Embedded>(&source.value)) {
        return SmartContents{e->file_name, e->blob};
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> read_linked_smart_object_file(std::string_view path) {
    if (path.empty()) {
        return std::nullopt;
    }
    if (const CommandHook& hook = current_command_hook()) {
        if (hook("layer.smartObjects.updateModifiedContent",
                 nlohmann::json{{"path", std::string(path)}})) {
            return std::nullopt;
        }
    }
    auto resolved = io::resolve_user_path(path, current_doc_path());
    if (!resolved) {
        return std::nullopt;
    }
    // Checked before opening: opening a FIFO or a device for reading could block or read forever.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*resolved, ec) || ec) {
        return std::nullopt;
    }
    auto bytes = format::read_regular_file(*resolved, kLinkedReadPiece);
    if (!bytes) {
        return std::nullopt;
    }
    return std::move(*bytes);
}

std::string linked_file_name(std::string_view path) {
    const auto cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::optional<SmartContents> resolve_smart_object_source(const doc::Doc& host,
                                                         const doc::SmartSource& source) {
    if (auto stored = stored_smart_object_contents(host, source)) {
        return stored;
    }
    const auto* linked = std::get_if<doc::SmartSource::Linked>(&source.value);
    if (linked == nullptr) {
        return std::nullopt;
    }
    auto bytes = read_linked_smart_object_file(linked->path);
    if (!bytes) {
        return std::nullopt;
    }
    return SmartContents{linked_file_name(linked->path), doc::SharedBytes(std::move(*bytes))};
}

tl::expected<doc::Doc, CommandError> decode_smart_object_contents(
    std::string_view file_name, std::span<const std::uint8_t> bytes) {
    auto fail = [&](std::string_view why) {
        return tl::unexpected(CommandError::message(fmt::format(
            "can't read smart object contents \"{}\": {}: {}", file_name, file_name, why)));
    };
    if (io::has_extension(file_name, "velm")) {
        auto d = format::load_bundle_from_bytes(bytes);
        if (!d) {
            return fail(d.error().message());
        }
        return std::move(*d);
    }
    auto opened = io::open_document_dispatch(file_name, bytes, {}, {});
    if (!opened) {
        return fail(opened.error().to_string());
    }
    return std::move(opened->doc);
}

raster::Surface render_composite_to_surface(const doc::Doc& contents, const PixelFormat& target) {
    const PixelFormat rgba{ColorMode::Rgb, SampleFormat::F32, true};
    const Rect canvas{
        0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(contents.size.width, INT32_MAX)),
        static_cast<std::int32_t>(std::min<std::uint32_t>(contents.size.height, INT32_MAX))};
    raster::Surface out = raster::Surface::new_transparent(target);
    // Bands of whole tile rows: each is rendered, converted and its tiles moved into the result,
    // so memory stays within one band whatever the canvas size.
    for (std::int64_t y = 0; !canvas.is_empty() && y < canvas.y1; y += compose::kBandRows) {
        const Rect band{
            0, static_cast<std::int32_t>(y), canvas.x1,
            static_cast<std::int32_t>(std::min<std::int64_t>(y + compose::kBandRows, canvas.y1))};
        auto img = compose::render_document_region(contents, band);
        if (img.pixels.empty()) {
            continue;
        }
        raster::Surface part = raster::Surface::new_transparent(rgba);
        part.write_region(band, std::span<const float>(img.data(), img.pixels.size() * 4));
        if (!(target == rgba)) {
            part = part.convert_format(target);
        }
        for (auto& [key, tile] : part.take_tiles_in(band)) {
            out.insert_tile(key, std::move(tile));
        }
    }
    out.prune_uniform_tiles();
    return out;
}

tl::expected<SourceRender, CommandError> render_smart_object_source(
    std::string_view file_name, std::span<const std::uint8_t> bytes, const PixelFormat& host) {
    auto contents = decode_smart_object_contents(file_name, bytes);
    if (!contents) {
        return tl::unexpected(contents.error());
    }
    const std::uint64_t w = std::min<std::uint32_t>(contents->size.width, INT32_MAX);
    const std::uint64_t h = std::min<std::uint32_t>(contents->size.height, INT32_MAX);
    if (w * h > kMaxContentsPixels) {
        return tl::unexpected(CommandError::message(
            fmt::format("the smart object's {}\u00d7{} contents are too large to render", w, h)));
    }
    return SourceRender{render_composite_to_surface(*contents, host),
                        Rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)}};
}

}  // namespace velmora::engine::smart
