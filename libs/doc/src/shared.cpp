// The layer id counter, label colour names and derived formatting of the small shared values.
#include "velmora/doc/shared.hpp"

#include <atomic>
#include <cctype>

#include <fmt/format.h>

#include "debug_writer.hpp"

namespace velmora::doc {

namespace {

std::atomic<LayerId> g_next_id{1};

constexpr std::string_view kLabelNames[kLabelColorCount] = {
    "None",   "Red",  "Orange",  "Yellow", "Green",   "Blue",
    "Violet", "Gray", "Seafoam", "Indigo", "Magenta", "Fuchsia"};
constexpr std::string_view kLabelParams[kLabelColorCount] = {
    "none",   "red",  "orange",  "yellow", "green",   "blue",
    "violet", "gray", "seafoam", "indigo", "magenta", "fuchsia"};

}  // namespace

LayerId next_layer_id() {
    return g_next_id.fetch_add(1, std::memory_order_relaxed);
}

void raise_layer_id_counter_above(LayerId largest) {
    if (largest == UINT64_MAX)
        return;  // nothing above it; the counter cannot move there
    LayerId want = largest + 1;
    LayerId cur = g_next_id.load(std::memory_order_relaxed);
    while (cur < want && !g_next_id.compare_exchange_weak(cur, want, std::memory_order_relaxed)) {
    }
}

std::string_view name(LabelColor c) {
    return kLabelNames[static_cast<std::size_t>(c)];
}

std::optional<LabelColor> parse_label_color(std::string_view s) {
    for (std::size_t i = 0; i < kLabelColorCount; ++i) {
        if (kLabelParams[i] == s)
            return static_cast<LabelColor>(i);
    }
    return std::nullopt;
}

std::optional<LabelColor> parse_label_color_name(std::string_view s) {
    for (std::size_t i = 0; i < kLabelColorCount; ++i) {
        if (kLabelNames[i] == s)
            return static_cast<LabelColor>(i);
    }
    return std::nullopt;
}

std::string to_debug_string(LabelColor c) {
    return std::string(name(c));
}

std::string to_debug_string(const ArtboardBackground& b) {
    switch (b.kind) {
        case ArtboardBackground::Kind::White:
            return "White";
        case ArtboardBackground::Kind::Black:
            return "Black";
        case ArtboardBackground::Kind::Transparent:
            return "Transparent";
        case ArtboardBackground::Kind::Custom:
            break;
    }
    return detail::dbg_tuple("Custom", to_debug_string(b.custom));
}

std::string to_debug_string(const Artboard& a) {
    return detail::DebugStruct("Artboard")
        .field("rect", a.rect)
        .field("background", a.background)
        .field("preset", a.preset)
        .finish();
}

std::string to_debug_string(const CurvePoint& p) {
    return detail::DebugStruct("CurvePoint")
        .field("input", p.input)
        .field("output", p.output)
        .finish();
}

std::string to_debug_string(const SharedBytes& b) {
    return fmt::format("<{} bytes>", b.size());
}

}  // namespace velmora::doc
