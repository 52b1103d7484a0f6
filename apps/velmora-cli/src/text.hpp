// Small text helpers of the command line: UTF-8 checks, Unicode white space and lossy display.
#pragma once

#include <string>
#include <string_view>

namespace velmora::cli {

/// True when `s` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view s);

/// `s` without the Unicode white space at both ends. Invalid UTF-8 is left untouched.
std::string_view trim_unicode_space(std::string_view s);

/// True when `s` is valid UTF-8 and holds only Unicode white space (the empty text included).
bool is_blank(std::string_view s);

/// `s` with every ill-formed UTF-8 sequence replaced by U+FFFD; nothing is dropped.
std::string to_display(std::string_view s);

}  // namespace velmora::cli
