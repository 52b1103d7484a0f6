// Serialisation of profiles to ICC version 4.3 bytes with a fixed date and a zero profile ID,
// so one profile always serialises to the same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "velmora/cms/profile.hpp"

namespace velmora::cms {

/// Never fails; look-up-table slots whose stages no element type can hold are left out.
std::vector<std::uint8_t> write_icc_profile(const IccProfile& p);

std::vector<std::uint8_t> encode_xyz_element(const Xyz& v);
std::vector<std::uint8_t> encode_curve_element(const ToneCurve& c);
/// mluc with one en-US record.
std::vector<std::uint8_t> encode_text_element(std::string_view utf8);
/// The element of a look-up-table slot in the type its encoding names (mft1, mft2, or mAB /mBA
/// by `a_to_b`); none when the stages have no shape that type can hold.
std::optional<std::vector<std::uint8_t>> encode_lut_element(const LutTag& tag, bool a_to_b);

/// Number conversions of the writer.
std::int32_t to_s15f16(double v);
std::uint16_t to_u16_sample(double v);
std::uint8_t to_u8_sample(double v);

}  // namespace velmora::cms
