// Decoding of the ICC text elements (textDescription, text, multiLocalizedUnicode) into UTF-8,
// and the compact form in which typed names are compared.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmora::cms::detail {

/// The text of a desc, text or mluc element; empty for anything unreadable.
std::string decode_text_element(std::span<const std::uint8_t> tag);

/// The ASCII letters (lower-cased) and digits of `text`, everything else dropped.
std::string compact_name(std::string_view text);

}  // namespace velmora::cms::detail
