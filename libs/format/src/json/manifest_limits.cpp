// Pre-scan of manifest text for nesting depth and value count.
#include "json/manifest_limits.hpp"

#include <fmt/format.h>

namespace velmora::format {

tl::expected<void, BundleError> check_manifest_json_limits(std::span<const std::uint8_t> bytes) {
    int depth = 0;
    std::uint64_t values = 0;
    bool in_string = false;
    bool escaped = false;
    for (const std::uint8_t c : bytes) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                break;
            case '[':
            case '{':
                if (++depth > kMaxManifestDepth) {
                    return tl::unexpected(BundleError::limit(fmt::format(
                        "manifest JSON nested deeper than {} levels", kMaxManifestDepth)));
                }
                [[fallthrough]];
            case ',':
                if (++values > kMaxManifestValues) {
                    return tl::unexpected(BundleError::limit(fmt::format(
                        "manifest JSON holds more than {} values", kMaxManifestValues)));
                }
                break;
            case ']':
            case '}':
                if (depth > 0)
                    --depth;
                break;
            default:
                break;
        }
    }
    return {};
}

}  // namespace velmora::format
