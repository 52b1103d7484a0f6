// File › New: the parameter check, the request and the new document with its Background layer,
// empty layer or artboard, in every colour mode and depth, optionally tagged with a profile.
#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cmd/session_handlers.hpp"
#include "family_seams.hpp"
#include "velmora/cms/builtin.hpp"
#include "velmora/cms/profile.hpp"
#include "velmora/color/pixel.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/engine/params.hpp"
#include "velmora/engine/session.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::engine::detail {

using nlohmann::json;

namespace {

constexpr const char* kId = "file.new";
constexpr std::uint64_t kMaxProfileBytes = 64ull << 20;

CommandError bad(std::string msg) {
    return CommandError::invalid_params(kId, std::move(msg));
}

bool number_in(const json& v, double lo, double hi) {
    if (!v.is_number()) {
        return false;
    }
    double d = v.get<double>();
    return std::isfinite(d) && d >= lo && d <= hi;
}

std::optional<std::string> requirement(const std::string& key, const json& v) {
    if (key == "width" || key == "height") {
        return number_in(v, 1, 300000) ? std::nullopt
                                       : std::optional<std::string>("a number within 1..=300000");
    }
    if (key == "resolution") {
        return number_in(v, 1, 30000) ? std::nullopt
                                      : std::optional<std::string>("a number within 1..=30000");
    }
    if (key == "mode") {
        static const char* const kModes[] = {"rgb", "gray", "grayscale", "cmyk", "lab"};
        bool ok = v.is_string() && std::find(std::begin(kModes), std::end(kModes),
                                             v.get<std::string>()) != std::end(kModes);
        return ok ? std::nullopt : std::optional<std::string>("rgb, gray, grayscale, cmyk or lab");
    }
    if (key == "depth") {
        bool ok = v.is_number_integer() && (v == 8 || v == 16 || v == 32);
        return ok ? std::nullopt : std::optional<std::string>("8, 16 or 32");
    }
    if (key == "name") {
        return v.is_string() ? std::nullopt : std::optional<std::string>("a string");
    }
    if (key == "artboard") {
        return v.is_boolean() ? std::nullopt : std::optional<std::string>("true or false");
    }
    if (key == "profile") {
        return v.is_string() && !v.get_ref<const std::string&>().empty()
                   ? std::nullopt
                   : std::optional<std::string>("working, a built-in profile id or an .icc path");
    }
    // background
    bool ok = false;
    if (v.is_string()) {
        const auto& t = v.get_ref<const std::string&>();
        ok = t == "white" || t == "black" || t == "transparent" || t == "backgroundColor" ||
             parse_hex_rgba(t, false).has_value();
    }
    return ok ? std::nullopt
              : std::optional<std::string>(
                    "white, black, transparent, backgroundColor or a valid hex colour");
}

std::optional<std::array<float, 3>> read_background_color(const json& v) {
    if (!v.is_array() || v.size() != 3) {
        return std::nullopt;
    }
    std::array<float, 3> c{};
    for (std::size_t i = 0; i < 3; ++i) {
        if (!number_in(v[i], 0, 1)) {
            return std::nullopt;
        }
        c[i] = v[i].get<float>();
    }
    return c;
}

std::uint32_t rounded_size(const json& p, const char* key, std::uint32_t def) {
    auto it = p.find(key);
    if (it == p.end() || !it->is_number()) {
        return def;
    }
    return static_cast<std::uint32_t>(std::round(it->get<double>()));
}

ColorMode mode_of(const json& p) {
    std::string m = p.value("mode", std::string("rgb"));
    if (m == "gray" || m == "grayscale") {
        return ColorMode::Grayscale;
    }
    return m == "cmyk" ? ColorMode::Cmyk : m == "lab" ? ColorMode::Lab : ColorMode::Rgb;
}

// The background colour as RGBA, none for transparent.
std::optional<std::array<float, 4>> background_of(const Session& s, const json& p) {
    auto it = p.find("background");
    std::string b = it != p.end() && it->is_string() ? it->get<std::string>() : "white";
    if (b == "transparent") {
        return std::nullopt;
    }
    if (b == "black") {
        return std::array<float, 4>{0, 0, 0, 1};
    }
    if (b == "backgroundColor") {
        auto c = p.find("backgroundColor");
        if (c != p.end()) {
            auto rgb = read_background_color(*c);
            return std::array<float, 4>{(*rgb)[0], (*rgb)[1], (*rgb)[2], 1};
        }
        const Color& bg = s.background_color;
        return std::array<float, 4>{bg.c[0], bg.c[1], bg.c[2], 1};
    }
    if (auto hex = parse_hex_rgba(b, false)) {
        return *hex;
    }
    return std::array<float, 4>{1, 1, 1, 1};
}

tl::expected<std::shared_ptr<const cms::IccProfile>, CommandError> resolve_profile_spec(
    const std::string& spec) {
    auto id = cms::parse_builtin_profile_id(spec);
    if (id != cms::BuiltinProfile::None) {
        return cms::builtin_profile(id);
    }
    std::ifstream in(spec, std::ios::binary);
    if (!in) {
        return tl::unexpected(bad(fmt::format(
            "profile `{}` is neither a built-in profile id nor a readable .icc file", spec)));
    }
    std::vector<std::uint8_t> bytes;
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        bytes.insert(bytes.end(), buf, buf + in.gcount());
        if (bytes.size() > kMaxProfileBytes) {
            return tl::unexpected(bad(fmt::format("profile `{}` is too large", spec)));
        }
    }
    auto parsed = cms::parse_icc_profile(bytes);
    if (!parsed) {
        return tl::unexpected(
            bad(fmt::format("profile `{}` is not usable: {}", spec, parsed.error().message())));
    }
    return std::make_shared<const cms::IccProfile>(std::move(*parsed));
}

cms::ColorSpaceKind space_for_mode(ColorMode m) {
    switch (m) {
        case ColorMode::Bitmap:
        case ColorMode::Grayscale:
        case ColorMode::Duotone:
            return cms::ColorSpaceKind::Gray;
        case ColorMode::Cmyk:
            return cms::ColorSpaceKind::Cmyk;
        case ColorMode::Lab:
            return cms::ColorSpaceKind::Lab;
        default:
            return cms::ColorSpaceKind::Rgb;
    }
}

doc::Layer background_layer(const doc::Doc& d, const std::array<float, 4>& rgba) {
    PixelFormat f{d.mode, d.depth, true};
    raster::Surface s = raster::Surface::new_transparent(f);
    auto px = color::rgba_to_pixel(f, rgba);
    s.fill_rect(
        Rect{0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(d.size.width, INT32_MAX)),
             static_cast<std::int32_t>(std::min<std::uint32_t>(d.size.height, INT32_MAX))},
        px);
    doc::Layer l = doc::Layer::make("Background", doc::Content{std::move(s)});
    l.locks.transparency = true;
    l.locks.position = true;
    return l;
}

doc::Layer empty_layer(const doc::Doc& d) {
    return doc::Layer::make(
        "Layer 1",
        doc::Content{raster::Surface::new_transparent(PixelFormat{d.mode, d.depth, true})});
}

}  // namespace

std::optional<CommandError> parse_new_document_params(const Session&, const json& p) {
    if (p.is_null()) {
        return std::nullopt;
    }
    if (!p.is_object()) {
        return bad("params must be a JSON object");
    }
    static const char* const kKeys[] = {"width",    "height",     "mode",       "depth",
                                        "name",     "resolution", "background", "backgroundColor",
                                        "artboard", "profile"};
    for (const auto& [key, value] : p.items()) {
        if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys)) {
            return bad(fmt::format("unknown parameter `{}`", key));
        }
        if (key == "backgroundColor") {
            if (!read_background_color(value)) {
                return bad("`backgroundColor` must be [r,g,b] in 0..1");
            }
        } else if (auto req = requirement(key, value)) {
            return bad(fmt::format("`{}` must be {}", key, *req));
        }
    }
    return std::nullopt;
}

CommandResult file_new_handler(Session& s, const json& params) {
    if (auto e = parse_new_document_params(s, params)) {
        return tl::unexpected(std::move(*e));
    }
    const json p = params.is_object() ? params : json::object();
    std::uint32_t width = rounded_size(p, "width", 1920);
    std::uint32_t height = rounded_size(p, "height", 1080);
    ColorMode mode = mode_of(p);
    int depth = p.contains("depth") ? p["depth"].get<int>() : 8;
    SampleFormat sample = depth == 16   ? SampleFormat::U16
                          : depth == 32 ? SampleFormat::F32
                                        : SampleFormat::U8;
    auto n = p.find("name");
    std::string name = n != p.end() && n->is_string() ? n->get<std::string>() : "Untitled";
    auto r = p.find("resolution");
    float resolution = r != p.end() && r->is_number()
                           ? static_cast<float>(std::clamp(r->get<double>(), 1.0, 30000.0))
                           : 72.0f;
    auto bg = background_of(s, p);
    bool artboard = p.value("artboard", json(false)) == json(true);

    auto d = std::make_shared<doc::Doc>(doc::Doc::make(name, {width, height}, mode, sample));
    d->resolution_dpi = resolution;
    if (artboard) {
        doc::Layer group = doc::Layer::make_group("Artboard 1", {empty_layer(*d)});
        doc::Artboard ab;
        ab.rect = Rect{0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(width, INT32_MAX)),
                       static_cast<std::int32_t>(std::min<std::uint32_t>(height, INT32_MAX))};
        if (!bg) {
            ab.background = doc::ArtboardBackground::transparent();
        } else if (*bg == std::array<float, 4>{1, 1, 1, 1}) {
            ab.background = doc::ArtboardBackground::white();
        } else if (*bg == std::array<float, 4>{0, 0, 0, 1}) {
            ab.background = doc::ArtboardBackground::black();
        } else {
            ab.background = doc::ArtboardBackground::custom_color(
                Color{ColorMode::Rgb, {(*bg)[0], (*bg)[1], (*bg)[2], 0}, (*bg)[3]});
        }
        group.content.group()->artboard = ab;
        d->layers.push_back(std::move(group));
    } else if (bg) {
        d->layers.push_back(background_layer(*d, *bg));
    } else {
        d->layers.push_back(empty_layer(*d));
    }
    auto prof = p.find("profile");
    if (prof != p.end() && *prof != "none" && *prof != "working") {
        auto resolved = resolve_profile_spec(prof->get<std::string>());
        if (!resolved) {
            return tl::unexpected(resolved.error());
        }
        const auto& icc = **resolved;
        if (icc.color_space.kind != space_for_mode(mode)) {
            return tl::unexpected(
                bad(fmt::format("profile `{}` is {}; the document is {}", icc.description,
                                icc.color_space.name(), velmora::name(mode))));
        }
        d->icc_profile = doc::SharedBytes(*icc.icc_bytes());
    }
    std::size_t index = s.add_document(std::move(d), std::nullopt);
    return json{{"document", index}};
}

}  // namespace velmora::engine::detail
