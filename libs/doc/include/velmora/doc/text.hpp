// What a text layer holds: its string, character and paragraph runs, frame, orientation,
// anti-aliasing and warp, and the normalisation of stored runs so that they cover the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmora/doc/affine.hpp"
#include "velmora/doc/path.hpp"
#include "velmora/doc/shared.hpp"
#include "velmora/doc/text_style.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::doc {

/// Character formatting of `len` bytes of UTF-8 text.
struct TextRun {
    CharStyle style;
    std::size_t len = 0;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

struct ParagraphRun {
    ParagraphStyle style;
    std::size_t len = 0;
    friend bool operator==(const ParagraphRun&, const ParagraphRun&) = default;
};

/// The text frame: point text, a box, a path to run along, or a closed path to fill.
struct TextShape {
    struct Point {
        friend bool operator==(const Point&, const Point&) = default;
    };
    struct Box {
        float x = 0.0f;
        float y = 0.0f;
        float width = 0.0f;
        float height = 0.0f;
        friend bool operator==(const Box&, const Box&) = default;
    };
    struct OnPath {
        doc::Path path;
        float start = 0.0f;
        bool flip = false;
        friend bool operator==(const OnPath&, const OnPath&) = default;
    };
    struct Area {
        doc::Path path;
        friend bool operator==(const Area&, const Area&) = default;
    };
    /// Variants in stored order: Point, Box, Path, Area.
    std::variant<Point, Box, OnPath, Area> value;
    friend bool operator==(const TextShape&, const TextShape&) = default;
};

enum class TextOrientation : std::uint8_t { Horizontal, Vertical };
enum class TextAntialias : std::uint8_t { None, Sharp, Crisp, Strong, Smooth, Windows, WindowsLcd };

std::string_view name(TextOrientation o);
std::string_view name(TextAntialias a);

/// Warp of a text layer; `style` is a PSD warp key such as "warpArc". Amounts in percent.
struct TextWarp {
    std::string style;
    float bend = 0.0f;
    float horizontal_distortion = 0.0f;
    float vertical_distortion = 0.0f;
    bool horizontal = true;
    friend bool operator==(const TextWarp&, const TextWarp&) = default;
};

/// The content of a text layer. `font_family`, `size_pt` and `color` format text that no stored
/// run covers. Stored runs may not match the text; use the resolved lists.
struct TextData {
    std::string text;
    std::string font_family;
    float size_pt = 12.0f;
    Color color{ColorMode::Rgb, {0.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
    Affine transform;
    std::optional<raster::Surface> cache;
    std::optional<SharedBytes> psd_raw;
    std::vector<TextRun> runs;
    std::vector<ParagraphRun> paragraphs;
    TextShape shape;
    TextOrientation orientation = TextOrientation::Horizontal;
    TextAntialias antialias = TextAntialias::Smooth;
    std::optional<TextWarp> warp;

    /// Runs that cover the text exactly: no zero-length run (but one for empty text), every
    /// boundary on a character boundary.
    std::vector<TextRun> resolve_runs() const;
    /// The same for paragraphs, plus a zero-length run for the empty paragraph after a final
    /// line break when the stored runs describe one.
    std::vector<ParagraphRun> resolve_paragraphs() const;
    /// Copies the first run's family, size and colour to the layer-level fields.
    void sync_from_first_run();

    friend bool operator==(const TextData&, const TextData&) = default;
};

std::string to_debug_string(const TextRun& r);
std::string to_debug_string(const ParagraphRun& r);
std::string to_debug_string(const TextShape& s);
std::string to_debug_string(const TextWarp& w);
std::string to_debug_string(const TextData& t);

}  // namespace velmora::doc
