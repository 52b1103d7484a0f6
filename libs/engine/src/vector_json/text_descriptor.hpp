// Refreshing the PSD text descriptor a type layer keeps from its file, after its geometry
// changed: the text is laid out again, the box its glyphs cover is measured and a new descriptor
// is built with it. Layout and the descriptor builder are services of the text engine.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "velmora/doc/text.hpp"

namespace velmora::engine {

/// One positioned glyph of a text layout: pen position, extents left and right of the pen, and
/// the glyph's top and bottom.
struct PositionedGlyph {
    double pen_x = 0, left = 0, right = 0, top = 0, bottom = 0;
};

/// The box a descriptor records: top, left, bottom, right.
struct TextBox {
    float top = 0, left = 0, bottom = 0, right = 0;
    friend bool operator==(const TextBox&, const TextBox&) = default;
};

/// Union of the glyph boxes (NaN values ignored), turned a quarter for vertical text as
/// (−right, top, −left, bottom); none without glyphs.
std::optional<TextBox> text_glyph_box(std::span<const PositionedGlyph> glyphs, bool vertical);

/// What the refresh needs of the text engine.
struct TextRefreshServices {
    std::function<std::vector<PositionedGlyph>(const doc::TextData&, float resolution)> layout;
    std::function<doc::SharedBytes(const doc::TextData&, float resolution, std::optional<TextBox>)>
        build_descriptor;
};

/// The services this build has: none, because text layout and the PSD text descriptor writer
/// are not built yet.
const TextRefreshServices* text_refresh_services();

/// Replaces the stored descriptor with one built from the current text; nothing happens without
/// a stored descriptor. Without the services the stale descriptor is dropped, so a stale one is
/// never written back.
void refresh_text_descriptor(float resolution, doc::TextData& text,
                             const TextRefreshServices* services = text_refresh_services());

}  // namespace velmora::engine
