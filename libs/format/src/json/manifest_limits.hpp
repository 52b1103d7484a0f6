// The fixed limits of manifest text that opening applies before parsing and saving applies to
// the text it is about to write.
#pragma once

#include "velmora/format/bundle_error.hpp"

#include <tl/expected.hpp>

#include <cstdint>
#include <span>

namespace velmora::format {

inline constexpr int kMaxManifestDepth = 367;
inline constexpr std::uint64_t kMaxManifestValues = 4194304;

/// Scans the text once without parsing: brackets and braces outside strings nest at most
/// 367 deep, and opening brackets, braces and commas outside strings number at most 4194304.
/// Empty input passes.
tl::expected<void, BundleError> check_manifest_json_limits(std::span<const std::uint8_t> bytes);

}  // namespace velmora::format
