// Small shared values of the document model: layer ids and their process-wide counter, shared
// immutable byte buffers, curve points, label colours and the artboard record of a group.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmora/base/types.hpp"

namespace velmora::doc {

/// Id of a layer or document, unique within one document.
using LayerId = std::uint64_t;

/// The next id of the process-wide counter (starts at 1; one atomic fetch-and-add).
LayerId next_layer_id();
/// Raises the counter so that every later id is above `largest` (documents read with stored
/// ids call it). Never lowers the counter.
void raise_layer_id_counter_above(LayerId largest);

/// An immutable byte buffer shared between copies of a record. Equal when both refer to the
/// same buffer or hold the same bytes.
class SharedBytes {
public:
    SharedBytes() : bytes_(std::make_shared<const std::vector<std::uint8_t>>()) {}
    explicit SharedBytes(std::vector<std::uint8_t> bytes)
        : bytes_(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))) {}

    std::span<const std::uint8_t> bytes() const { return *bytes_; }
    std::size_t size() const { return bytes_->size(); }
    bool shares_with(const SharedBytes& o) const { return bytes_ == o.bytes_; }
    /// The shared buffer itself: its identity keys caches of values derived from the bytes.
    const std::shared_ptr<const std::vector<std::uint8_t>>& buffer() const { return bytes_; }

    friend bool operator==(const SharedBytes& a, const SharedBytes& b) {
        return a.bytes_ == b.bytes_ || *a.bytes_ == *b.bytes_;
    }

private:
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
};

/// A shared immutable text (a layer's XMP packet).
class SharedText {
public:
    SharedText() : text_(std::make_shared<const std::string>()) {}
    explicit SharedText(std::string text)
        : text_(std::make_shared<const std::string>(std::move(text))) {}
    const std::string& str() const { return *text_; }
    friend bool operator==(const SharedText& a, const SharedText& b) {
        return a.text_ == b.text_ || *a.text_ == *b.text_;
    }

private:
    std::shared_ptr<const std::string> text_;
};

/// One point of a tone curve or contour: input and output 0..1.
struct CurvePoint {
    float input = 0.0f;
    float output = 0.0f;
    friend bool operator==(const CurvePoint&, const CurvePoint&) = default;
};

/// Colour label of a layer in a layer list.
enum class LabelColor : std::uint8_t {
    None,
    Red,
    Orange,
    Yellow,
    Green,
    Blue,
    Violet,
    Gray,
    Seafoam,
    Indigo,
    Magenta,
    Fuchsia,
};
inline constexpr std::size_t kLabelColorCount = 12;

/// Variant name ("Seafoam"), as the manifest writes it.
std::string_view name(LabelColor c);
/// Parses the exact lower-case name of command parameters ("seafoam"); anything else is none.
std::optional<LabelColor> parse_label_color(std::string_view lower_name);
/// Parses the variant name of the manifest ("Seafoam").
std::optional<LabelColor> parse_label_color_name(std::string_view variant_name);

/// Background of an artboard: white, black, transparent or a custom colour.
struct ArtboardBackground {
    enum class Kind : std::uint8_t { White, Black, Transparent, Custom };
    Kind kind = Kind::White;
    Color custom;  // meaningful for Custom only

    static ArtboardBackground white() { return {Kind::White, {}}; }
    static ArtboardBackground black() { return {Kind::Black, {}}; }
    static ArtboardBackground transparent() { return {Kind::Transparent, {}}; }
    static ArtboardBackground custom_color(const Color& c) { return {Kind::Custom, c}; }

    friend bool operator==(const ArtboardBackground& a, const ArtboardBackground& b) {
        return a.kind == b.kind && (a.kind != Kind::Custom || a.custom == b.custom);
    }
};

/// The artboard record of a group: its area, background and the size preset it came from.
struct Artboard {
    Rect rect;
    ArtboardBackground background;
    std::string preset;
    friend bool operator==(const Artboard&, const Artboard&) = default;
};

std::string to_debug_string(const ArtboardBackground& b);
std::string to_debug_string(const Artboard& a);
std::string to_debug_string(const CurvePoint& p);
std::string to_debug_string(const SharedBytes& b);

}  // namespace velmora::doc
