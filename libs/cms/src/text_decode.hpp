// Decoding of the ICC text elements (textDescription, text, multiLocalizedUnicode) into UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace velmora::cms::detail {

/// The text of a desc, text or mluc element; empty for anything unreadable.
std::string decode_text_element(std::span<const std::uint8_t> tag);

}  // namespace velmora::cms::detail
