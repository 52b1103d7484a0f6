// Preview images handed to a bundle save, and their PNG form.
#pragma once

#include "velmora/format/bundle_error.hpp"

#include <tl/expected.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::format {

/// Interleaved 8-bit RGBA, rows without gaps; `pixels` holds width × height × 4 bytes.
struct PreviewImage {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

/// The previews of one save, both rendered by the caller.
struct PreviewOptions {
    std::optional<PreviewImage> thumbnail;
    std::optional<PreviewImage> composite;
};

/// One encoded preview: "thumb.png" or "composite/preview.png", and its PNG bytes.
struct PreviewFile {
    std::string name;
    std::vector<std::uint8_t> png;
};

inline constexpr const char* kThumbnailEntry = "thumb.png";
inline constexpr const char* kCompositeEntry = "composite/preview.png";

/// PNG bytes of one preview; a buffer of the wrong size fails with Unsupported "preview: {}".
tl::expected<std::vector<std::uint8_t>, BundleError> encode_preview_png(const PreviewImage& image);
/// The thumbnail first, then the composite; both given, the composite encodes on a second
/// thread. A failing thumbnail's error wins over the composite's.
tl::expected<std::vector<PreviewFile>, BundleError> encode_bundle_previews(
    const PreviewOptions& options);

}  // namespace velmora::format
