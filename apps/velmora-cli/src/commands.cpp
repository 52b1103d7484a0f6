// The commands subcommand: the engine command catalogue as aligned text or JSON, optionally
// narrowed by a case-insensitive search in ids, labels and keywords.
#include <clocale>
#include <cwctype>
#include <ostream>

#include <locale.h>

#include <nlohmann/json.hpp>

#include "print_json.hpp"
#include "subcommands.hpp"
#include "velmora/automation/headless.hpp"

namespace velmora::cli {
namespace {

constexpr std::size_t kIdWidth = 44;
constexpr std::size_t kLabelWidth = 32;

// Decodes one UTF-8 sequence at `i` (a stray byte counts as itself) and advances `i`.
char32_t next_char(std::string_view s, std::size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t len = c < 0x80           ? 1
                            : (c >> 5) == 0x6  ? 2
                            : (c >> 4) == 0xE  ? 3
                            : (c >> 3) == 0x1E ? 4
                                               : 1;
    if (len == 1 || i + len > s.size()) {
        ++i;
        return c;
    }
    char32_t cp = c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    i += len;
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Unicode lower case, by the C library's UTF-8 character tables.
std::string unicode_lower(std::string_view s) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = next_char(s, i);
        if (utf8 != nullptr) {
            cp = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8));
        } else if (cp >= 'A' && cp <= 'Z') {
            cp += 'a' - 'A';
        }
        append_utf8(out, cp);
    }
    return out;
}

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) {
        next_char(s, i);
    }
    return n;
}

std::string text_member(const nlohmann::json& entry, const char* key) {
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool matches(const nlohmann::json& entry, const std::string& lowered_filter) {
    if (!entry.is_object()) {
        return false;
    }
    for (const char* key : {"id", "label", "keywords"}) {
        const auto it = entry.find(key);
        if (it != entry.end() && it->is_string() &&
            unicode_lower(it->get<std::string>()).find(lowered_filter) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string padded(std::string text, std::size_t width) {
    const std::size_t n = char_count(text);
    if (n < width) {
        text.append(width - n, ' ');
    }
    return text;
}

std::string line_of(const nlohmann::json& entry) {
    std::string menu;
    if (const auto it = entry.find("menu"); it != entry.end() && it->is_array()) {
        for (const auto& part : *it) {
            if (part.is_string()) {
                menu += (menu.empty() ? "" : " > ") + part.get<std::string>();
            }
        }
    }
    return padded(text_member(entry, "id"), kIdWidth) + ' ' +
           padded(text_member(entry, "label"), kLabelWidth) + ' ' + menu + '\n';
}

}  // namespace

CliResult run_commands(const CommandsArgs& args, std::ostream& out) {
    automation::HeadlessSession session(automation::AutomationAccess::unrestricted());
    const nlohmann::json list = automation::engine_commands_json(session.session());
    nlohmann::json kept = nlohmann::json::array();
    if (list.is_array()) {
        const std::optional<std::string> filter =
            args.filter ? std::optional(unicode_lower(*args.filter)) : std::nullopt;
        for (const auto& entry : list) {
            if (!filter || matches(entry, *filter)) {
                kept.push_back(entry);
            }
        }
    }
    if (args.json) {
        return print_json(out, kept, false);
    }
    std::string text;
    for (const auto& entry : kept) {
        text += line_of(entry);
    }
    out << text;
    out.flush();
    if (!out) {
        return tl::unexpected(CliError::io(std::make_error_code(std::errc::io_error)));
    }
    return {};
}

}  // namespace velmora::cli
