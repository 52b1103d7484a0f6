// JSON forms of small document records that several readers and writers share: a colour
// ({"mode", "c", "alpha"}) and an artboard background ("white", "black", "transparent" or
// {"custom": colour}). Style records have theirs as members (text_style.hpp).
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>
#include <tl/expected.hpp>

#include "velmora/base/types.hpp"
#include "velmora/doc/shared.hpp"

namespace velmora::doc {

/// {"alpha": a, "c": [4 numbers], "mode": "Rgb"}; non-finite numbers are written as null.
nlohmann::json color_to_json(const Color& c);
/// Reads the object or the array ["Rgb", [c0, c1, c2, c3], alpha]; one message on failure.
tl::expected<Color, std::string> color_from_json(const nlohmann::json& v);

nlohmann::json artboard_background_to_json(const ArtboardBackground& b);
tl::expected<ArtboardBackground, std::string> artboard_background_from_json(
    const nlohmann::json& v);

}  // namespace velmora::doc
