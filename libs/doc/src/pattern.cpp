// Pattern size checks, display names and lookup by id and name.
#include "velmora/doc/pattern.hpp"

#include <fmt/format.h>

#include "debug_writer.hpp"

namespace velmora::doc {

namespace {

bool equal_ascii_fold(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

int bits_per_channel(SampleFormat s) {
    return bytes_per_sample(s) * 8;
}

}  // namespace

std::uint64_t pattern_pixel_cap(SampleFormat s) {
    switch (s) {
        case SampleFormat::U8:
            return 67108864;
        case SampleFormat::U16:
            return 33554432;
        case SampleFormat::F32:
            break;
    }
    return 16777216;
}

std::optional<std::string> Pattern::size_problem() const {
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
    const SampleFormat s = surface.format().sample;
    if (width != 0 && height != 0 && pixels <= pattern_pixel_cap(s))
        return std::nullopt;
    if (width == 0 || height == 0)
        return std::string("it is empty");
    return fmt::format(
        "it is {} \u00d7 {} px at {} bits per channel, and a pattern of that depth paints up to "
        "{} px in all",
        width, height, bits_per_channel(s), pattern_pixel_cap(s));
}

std::string_view Pattern::display_name() const {
    return unlocalize_ps_string(name);
}

std::string_view unlocalize_ps_string(std::string_view text) {
    while (!text.empty() && text.back() == '\0')
        text.remove_suffix(1);
    constexpr std::string_view kPrefix = "$$$/";
    if (text.size() >= kPrefix.size() && text.substr(0, kPrefix.size()) == kPrefix) {
        const auto eq = text.find('=', kPrefix.size());
        if (eq != std::string_view::npos)
            return text.substr(eq + 1);
    }
    return text;
}

const Pattern* find_pattern(std::span<const Pattern> patterns, std::string_view id,
                            std::string_view name) {
    if (!id.empty()) {
        for (const auto& p : patterns) {
            if (p.id == id)
                return &p;
        }
    }
    if (name.empty())
        return nullptr;
    for (const auto& p : patterns) {
        if (p.name == name)
            return &p;
    }
    const std::string_view wanted = unlocalize_ps_string(name);
    for (const auto& p : patterns) {
        if (equal_ascii_fold(unlocalize_ps_string(p.name), wanted))
            return &p;
    }
    return nullptr;
}

std::string to_debug_string(const Pattern& p) {
    return detail::DebugStruct("Pattern")
        .field("id", p.id)
        .field("name", p.name)
        .field("width", p.width)
        .field("height", p.height)
        .raw("surface", fmt::format("Surface {{ format: {}, tiles: {} }}",
                                    to_debug_string(p.surface.format()), p.surface.tile_count()))
        .finish();
}

}  // namespace velmora::doc
