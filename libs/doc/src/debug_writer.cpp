#include "debug_writer.hpp"

#include <fmt/format.h>

namespace velmora::doc::detail {

std::string quote(std::string_view s) {
    std::string out = "\"";
    for (unsigned char ch : s) {
        switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (ch < 0x20 || ch == 0x7f) {
                    out += fmt::format("\\u{{{:x}}}", ch);
                } else {
                    out += static_cast<char>(ch);
                }
        }
    }
    out += "\"";
    return out;
}

}  // namespace velmora::doc::detail

namespace velmora::doc {

std::string debug_quote(std::string_view text) {
    return detail::quote(text);
}

}  // namespace velmora::doc
