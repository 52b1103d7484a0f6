// Element-level ICC reading shared by the profile parser: big-endian numbers, the tag table
// lookup, curve elements with the per-thread sample budget, and look-up-table tags.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <tl/expected.hpp>

#include "velmora/cms/icc_error.hpp"
#include "velmora/cms/profile.hpp"

namespace velmora::cms::detail {

using Bytes = std::span<const std::uint8_t>;

inline constexpr std::uint32_t kMaxTags = 1024;
inline constexpr std::uint32_t kMaxCurveEntries = 1048576;
inline constexpr std::uint64_t kCurveSampleBudget = 16777216;
inline constexpr std::uint64_t kMaxClutValues = 16777216;
inline constexpr std::uint32_t kMaxLut16Entries = 4096;

constexpr std::uint32_t sig(const char (&s)[5]) {
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

inline std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}
inline std::uint16_t be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline double s15f16(const std::uint8_t* p) {
    return static_cast<double>(static_cast<std::int32_t>(be32(p))) / 65536.0;
}

/// The four bytes of a signature as text.
std::string sig_text(std::uint32_t s);

struct TagEntry {
    std::uint32_t signature = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

/// None when absent; the tag's bytes; Truncated when it lies beyond `length`.
tl::expected<std::optional<Bytes>, IccError> find_tag(const std::vector<TagEntry>& tags, Bytes data,
                                                      std::uint64_t length,
                                                      std::uint32_t signature);

/// Sets the calling thread's curve sample budget (each parse starts afresh).
void reset_curve_budget();

struct CurveElement {
    ToneCurve curve;
    std::size_t length = 0;
};
tl::expected<CurveElement, IccError> parse_curve_element(Bytes b);

tl::expected<std::optional<LutTag>, IccError> read_lut_tag(const std::vector<TagEntry>& tags,
                                                           Bytes data, std::uint64_t length,
                                                           std::uint32_t signature,
                                                           bool device_to_pcs);

}  // namespace velmora::cms::detail
