// PNG encoding of bundle previews with libpng.
#include "velmora/format/preview.hpp"

#include <fmt/format.h>
#include <png.h>

#include <csetjmp>
#include <thread>

namespace velmora::format {

namespace {

void png_append(png_structp png, png_bytep data, png_size_t len) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + len);
}

void png_flush_nothing(png_structp) {}

BundleError preview_error(std::string text) {
    return BundleError::unsupported(fmt::format("preview: {}", text));
}

// Runs libpng's writer; its errors come back through longjmp, so nothing with a destructor
// lives in this frame.
bool write_png(const PreviewImage& image, std::vector<std::uint8_t>& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, png_append, png_flush_nothing);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::size_t stride = std::size_t{image.width} * 4;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        png_write_row(png, const_cast<png_bytep>(image.pixels.data() + y * stride));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

tl::expected<std::vector<std::uint8_t>, BundleError> encode_preview_png(const PreviewImage& image) {
    const unsigned __int128 expect = static_cast<unsigned __int128>(image.width) * image.height * 4;
    if (image.width == 0 || image.height == 0 || image.width > 0x7FFFFFFF ||
        image.height > 0x7FFFFFFF) {
        return tl::unexpected(
            preview_error(fmt::format("image size {}x{} is invalid", image.width, image.height)));
    }
    if (expect != image.pixels.size()) {
        return tl::unexpected(preview_error(
            fmt::format("buffer has {} bytes, expected {} for {}x{} RGBA U8", image.pixels.size(),
                        static_cast<std::uint64_t>(expect), image.width, image.height)));
    }
    std::vector<std::uint8_t> out;
    if (!write_png(image, out))
        return tl::unexpected(preview_error("PNG encoder failed"));
    return out;
}

tl::expected<std::vector<PreviewFile>, BundleError> encode_bundle_previews(
    const PreviewOptions& options) {
    using Result = tl::expected<std::vector<std::uint8_t>, BundleError>;
    std::optional<Result> thumb;
    std::optional<Result> composite;
    if (options.thumbnail && options.composite) {
        std::thread worker([&] { composite = encode_preview_png(*options.composite); });
        thumb = encode_preview_png(*options.thumbnail);
        worker.join();
    } else if (options.thumbnail) {
        thumb = encode_preview_png(*options.thumbnail);
    } else if (options.composite) {
        composite = encode_preview_png(*options.composite);
    }
    std::vector<PreviewFile> files;
    if (thumb) {
        if (!*thumb)
            return tl::unexpected(thumb->error());
        files.push_back({kThumbnailEntry, std::move(**thumb)});
    }
    if (composite) {
        if (!*composite)
            return tl::unexpected(composite->error());
        files.push_back({kCompositeEntry, std::move(**composite)});
    }
    return files;
}

}  // namespace velmora::format
