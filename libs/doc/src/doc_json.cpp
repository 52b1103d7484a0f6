// JSON forms of colours and artboard backgrounds.
#include "velmora/doc/doc_json.hpp"

#include "json_read.hpp"

namespace velmora::doc {

using namespace detail;

namespace {

constexpr std::string_view kColorModes[] = {"Bitmap", "Grayscale", "Indexed",      "Rgb",
                                            "Cmyk",   "Lab",       "Multichannel", "Duotone"};
constexpr std::string_view kBackgrounds[] = {"white", "black", "transparent", "custom"};

ReadError read_components(const json& v, std::array<float, 4>& out) {
    constexpr std::string_view kExpected = "an array of length 4";
    if (!v.is_array())
        return invalid_type(v, kExpected);
    for (std::size_t i = 0; i < 4 && i < v.size(); ++i) {
        if (auto e = read_f32(v[i], out[i]))
            return e;
    }
    if (v.size() < 4)
        return invalid_length(v.size(), kExpected);
    if (v.size() > 4)
        return invalid_length(v.size(), "fewer elements in array");
    return std::nullopt;
}

}  // namespace

json color_to_json(const Color& c) {
    json o = json::object();
    o["mode"] = std::string(kColorModes[static_cast<std::size_t>(c.mode)]);
    o["c"] =
        json::array({write_f32(c.c[0]), write_f32(c.c[1]), write_f32(c.c[2]), write_f32(c.c[3])});
    o["alpha"] = write_f32(c.alpha);
    return o;
}

tl::expected<Color, std::string> color_from_json(const json& v) {
    static const std::vector<Member<Color>> kMembers = {
        {"mode", [](const json& j, Color& c) { return read_enum_as(j, kColorModes, c.mode); }},
        {"c", [](const json& j, Color& c) { return read_components(j, c.c); }},
        {"alpha", [](const json& j, Color& c) { return read_f32(j, c.alpha); }},
    };
    return read_record<Color>(v, "Color", kMembers, false);
}

json artboard_background_to_json(const ArtboardBackground& b) {
    if (b.kind == ArtboardBackground::Kind::Custom)
        return json{{"custom", color_to_json(b.custom)}};
    return json(std::string(kBackgrounds[static_cast<std::size_t>(b.kind)]));
}

tl::expected<ArtboardBackground, std::string> artboard_background_from_json(const json& v) {
    using Kind = ArtboardBackground::Kind;
    std::size_t index = 0;
    if (v.is_string()) {
        json unit = json::object();
        unit[v.get<std::string>()] = nullptr;
        if (auto e = read_enum(unit, kBackgrounds, index))
            return tl::unexpected(*e);
        if (static_cast<Kind>(index) == Kind::Custom) {
            return tl::unexpected(
                std::string("invalid type: unit variant, expected newtype variant"));
        }
        return ArtboardBackground{static_cast<Kind>(index), {}};
    }
    if (!v.is_object())
        return tl::unexpected(invalid_type(v, "string or map"));
    if (v.size() != 1) {
        return tl::unexpected(std::string("invalid value: map, expected map with a single key"));
    }
    json key_only = json::object();
    key_only[v.begin().key()] = nullptr;
    if (auto e = read_enum(key_only, kBackgrounds, index))
        return tl::unexpected(*e);
    const Kind kind = static_cast<Kind>(index);
    if (kind != Kind::Custom) {
        if (!v.begin().value().is_null()) {
            return tl::unexpected(invalid_type(v.begin().value(), "unit"));
        }
        return ArtboardBackground{kind, {}};
    }
    auto c = color_from_json(v.begin().value());
    if (!c)
        return tl::unexpected(c.error());
    return ArtboardBackground::custom_color(*c);
}

}  // namespace velmora::doc
