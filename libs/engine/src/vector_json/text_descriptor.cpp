// The text descriptor refresh: glyph box arithmetic and the exchange of the stored descriptor,
// serialised with the other users of the text engine's shared state.
#include "vector_json/text_descriptor.hpp"

#include <cmath>
#include <mutex>

namespace velmora::engine {

namespace {

std::mutex& text_engine_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

std::optional<TextBox> text_glyph_box(std::span<const PositionedGlyph> glyphs, bool vertical) {
    if (glyphs.empty()) {
        return std::nullopt;
    }
    const PositionedGlyph& g0 = glyphs.front();
    double left = g0.pen_x - g0.left, right = g0.pen_x + g0.right;
    double top = g0.top, bottom = g0.bottom;
    for (const auto& g : glyphs.subspan(1)) {
        // fmin and fmax pass over a NaN operand.
        left = std::fmin(left, g.pen_x - g.left);
        right = std::fmax(right, g.pen_x + g.right);
        top = std::fmin(top, g.top);
        bottom = std::fmax(bottom, g.bottom);
    }
    if (vertical) {
        return TextBox{float(-right), float(top), float(-left), float(bottom)};
    }
    return TextBox{float(top), float(left), float(bottom), float(right)};
}

const TextRefreshServices* text_refresh_services() {
    return nullptr;
}

void refresh_text_descriptor(float resolution, doc::TextData& text,
                             const TextRefreshServices* services) {
    if (!text.psd_raw) {
        return;
    }
    if (services == nullptr || !services->layout || !services->build_descriptor) {
        text.psd_raw.reset();
        return;
    }
    std::lock_guard<std::mutex> hold(text_engine_lock());
    const auto glyphs = services->layout(text, resolution);
    const bool vertical = text.orientation == doc::TextOrientation::Vertical;
    text.psd_raw = services->build_descriptor(text, resolution, text_glyph_box(glyphs, vertical));
}

}  // namespace velmora::engine
