// New adjustments, kind names, and the hue-range, curve and levels helpers.
#include "velmora/doc/adjustment.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "debug_writer.hpp"

namespace velmora::doc {

namespace {

constexpr std::string_view kKindNames[Adjustment::kKindCount] = {
    "BrightnessContrast", "Levels",       "Curves",     "Exposure",    "Vibrance",
    "HueSaturation",      "ColorBalance", "BlackWhite", "PhotoFilter", "ChannelMixer",
    "ColorLookup",        "Invert",       "Posterize",  "Threshold",   "GradientMap",
    "SelectiveColor",     "Unsupported"};
constexpr std::string_view kCommandKinds[Adjustment::kKindCount] = {"brightnessContrast",
                                                                    "levels",
                                                                    "curves",
                                                                    "exposure",
                                                                    "vibrance",
                                                                    "hueSaturation",
                                                                    "colorBalance",
                                                                    "blackWhite",
                                                                    "photoFilter",
                                                                    "channelMixer",
                                                                    "colorLookup",
                                                                    "invert",
                                                                    "posterize",
                                                                    "threshold",
                                                                    "gradientMap",
                                                                    "selectiveColor",
                                                                    ""};

template <std::size_t I>
Adjustment make_index() {
    return Adjustment(Adjustment::Value(std::in_place_index<I>));
}

template <std::size_t... I>
Adjustment make_by_index(std::size_t k, std::index_sequence<I...>) {
    Adjustment out;
    ((k == I ? (out = make_index<I>(), 0) : 0), ...);
    return out;
}

// Remainder of v by 360 with the sign of v, moved into [0, 360).
float wrap360(float v) {
    float r = std::fmod(v, 360.0f);
    return r < 0.0f ? r + 360.0f : r;
}

// Gamma curve of levels: t^(1/g), with a toe of finite slope at 0 when g > 1.
float levels_gamma(float t, float g) {
    const float h = 1.0f / g;
    if (g <= 1.0f)
        return std::pow(t, h);
    const float k = std::pow(2.0f, g);
    const float o = std::pow((1.0f - h / 2.2f) / ((6.0f / 11.0f) * k), 1.0f / (1.0f - h));
    if (o > t && o > 0.0f) {
        const float r = (o * k - std::pow(o, h)) / std::pow(o, 2.2f);
        if (std::isfinite(r))
            return k * t - r * std::pow(t, 2.2f);
    }
    return std::pow(t, h);
}

float levels_float_step(const LevelsChannel& c, float x) {
    float t = (x - c.in_black) / std::max(c.in_white - c.in_black, 1e-6f);
    if (c.gamma != 1.0f) {
        t = std::copysign(std::pow(std::fabs(t), 1.0f / std::max(c.gamma, 0.01f)), t);
    }
    return c.out_black + (c.out_white - c.out_black) * t;
}

}  // namespace

Adjustment::Adjustment() : value(BrightnessContrast{}) {}

AdjustmentSpace space_for_mode(ColorMode m) {
    if (m == ColorMode::Cmyk)
        return AdjustmentSpace::Cmyk;
    if (m == ColorMode::Lab)
        return AdjustmentSpace::Lab;
    return AdjustmentSpace::Rgb;
}

std::array<HueRange, 6> Adjustment::HueSaturation::default_ranges() {
    std::array<HueRange, 6> r{};
    for (int i = 0; i < 6; ++i) {
        const float s = -45.0f + 60.0f * static_cast<float>(i);
        r[i].bounds = {s, s + 30.0f, s + 60.0f, s + 90.0f};
    }
    return r;
}

Adjustment Adjustment::make(Kind kind, ColorMode doc_mode) {
    Adjustment a =
        make_by_index(static_cast<std::size_t>(kind), std::make_index_sequence<kKindCount>{});
    if (auto* l = a.get<Levels>())
        l->space = space_for_mode(doc_mode);
    if (auto* c = a.get<Curves>())
        c->space = space_for_mode(doc_mode);
    return a;
}

std::string_view name(Adjustment::Kind k) {
    return kKindNames[static_cast<std::size_t>(k)];
}
std::string_view command_kind_name(Adjustment::Kind k) {
    return kCommandKinds[static_cast<std::size_t>(k)];
}
std::optional<Adjustment::Kind> parse_command_kind(std::string_view s) {
    if (s.empty())
        return std::nullopt;
    for (std::size_t i = 0; i < Adjustment::kKindCount; ++i) {
        if (kCommandKinds[i] == s)
            return static_cast<Adjustment::Kind>(i);
    }
    return std::nullopt;
}
std::string_view name(AdjustmentSpace s) {
    constexpr std::string_view k[] = {"Rgb", "Cmyk", "Lab"};
    return k[static_cast<int>(s)];
}
std::string_view name(LutFormat f) {
    constexpr std::string_view k[] = {"Cube", "ThreeDl", "Look"};
    return k[static_cast<int>(f)];
}

std::array<float, 4> normalize_hue_bounds(float b0, float b1, float b2, float b3) {
    for (float b : {b0, b1, b2, b3}) {
        if (!std::isfinite(b))
            return {-45.0f, -15.0f, 15.0f, 45.0f};
    }
    const float a0 = b0;
    const float cap = a0 + 359.0f;
    const float a1 = std::min(a0 + wrap360(b1 - a0), cap);
    const float a2 = std::min(a1 + wrap360(b2 - a1), cap);
    const float a3 = std::min(a2 + wrap360(b3 - a2), cap);
    const float c = (a1 + a2) * 0.5f;
    const float shift = wrap360(c + 30.0f) - 30.0f - c;
    return {a0 + shift, a1 + shift, a2 + shift, a3 + shift};
}

std::vector<float> curve_table_from_points(const std::vector<std::pair<float, float>>& pairs) {
    std::vector<std::pair<float, float>> pts;
    for (const auto& p : pairs) {
        if (std::isfinite(p.first) && std::isfinite(p.second))
            pts.push_back(p);
    }
    std::stable_sort(pts.begin(), pts.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<float> out(256);
    for (int i = 0; i < 256; ++i) {
        const float x = static_cast<float>(i) / 255.0f;
        float y;
        if (pts.size() < 2) {
            y = std::min(x, 1.0f);
        } else if (x <= pts.front().first) {
            y = pts.front().second;
        } else if (x >= pts.back().first) {
            y = pts.back().second;
        } else {
            auto q = std::lower_bound(pts.begin(), pts.end(), x,
                                      [](const auto& p, float v) { return p.first < v; });
            auto p = q - 1;
            y = q->first == p->first
                    ? q->second
                    : p->second + (x - p->first) * (q->second - p->second) / (q->first - p->first);
        }
        out[i] = std::clamp(y, 0.0f, 1.0f);
    }
    return out;
}

std::vector<std::pair<float, float>> pencil_points_from_values(const std::vector<float>& values) {
    std::vector<std::pair<float, float>> out(256);
    float prev = 0.0f;
    for (std::size_t i = 0; i < 256; ++i) {
        float y = prev;
        if (i < values.size() && std::isfinite(values[i]))
            y = std::clamp(values[i], 0.0f, 1.0f);
        out[i] = {static_cast<float>(i) / 255.0f, y};
        prev = y;
    }
    return out;
}

float levels_map(const LevelsChannel& c, float x, bool quantise, float steps) {
    const float range = std::max(c.in_white - c.in_black, 1e-6f);
    const float g = std::max(c.gamma, 0.01f);
    if (!quantise || !std::isfinite(steps) || steps < 1.0f) {
        const float t = std::clamp((x - c.in_black) / range, 0.0f, 1.0f);
        return c.out_black + (c.out_white - c.out_black) * levels_gamma(t, g);
    }
    const float f = steps;
    const float xq = std::round(x * f) / f;
    const float t =
        std::floor(std::clamp((xq - c.in_black) / range, 0.0f, 1.0f) * f + 0.5f + 0.001f) / f;
    const float gq = std::floor(levels_gamma(t, g) * f + 0.5f) / f;
    return std::floor((c.out_black + (c.out_white - c.out_black) * gq) * f + 0.5f) / f;
}

std::vector<float> levels_table_float(const LevelsChannel& master, const LevelsChannel& channel,
                                      std::size_t start, std::size_t end) {
    std::vector<float> out;
    if (end <= start)
        return out;
    out.reserve(end - start);
    for (std::size_t g = start; g < end; ++g) {
        const float x = static_cast<float>(g) / 4095.0f;
        const float w = levels_float_step(master, levels_float_step(channel, x));
        out.push_back(std::clamp(w, 0.0f, 1.0f));
    }
    return out;
}

std::vector<float> levels_table(const LevelsChannel& master, const LevelsChannel& channel,
                                bool quantise, float steps, std::size_t start, std::size_t end) {
    std::vector<float> out;
    if (end <= start)
        return out;
    out.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) {
        const float x = static_cast<float>(i) / 4095.0f;
        out.push_back(levels_map(master, levels_map(channel, x, quantise, steps), quantise, steps));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Derived formatting

using detail::DebugStruct;

std::string to_debug_string(const LevelsChannel& c) {
    return DebugStruct("LevelsChannel")
        .field("in_black", c.in_black)
        .field("in_white", c.in_white)
        .field("gamma", c.gamma)
        .field("out_black", c.out_black)
        .field("out_white", c.out_white)
        .finish();
}

std::string to_debug_string(const HueRange& r) {
    return DebugStruct("HueRange")
        .field("hue", r.hue)
        .field("saturation", r.saturation)
        .field("lightness", r.lightness)
        .field("bounds", r.bounds)
        .finish();
}

namespace {

// Fields of the kinds not printed by `to_debug_string(const Adjustment&)` directly.
void debug_more_kinds(const Adjustment& a, DebugStruct& d) {
    if (auto* e = a.get<Adjustment::Exposure>()) {
        d.field("exposure", e->exposure).field("offset", e->offset).field("gamma", e->gamma);
    } else if (auto* v = a.get<Adjustment::Vibrance>()) {
        d.field("vibrance", v->vibrance).field("saturation", v->saturation);
    } else if (auto* cb = a.get<Adjustment::ColorBalance>()) {
        d.field("shadows", cb->shadows).field("midtones", cb->midtones);
        d.field("highlights", cb->highlights);
        d.field("preserve_luminosity", cb->preserve_luminosity);
    } else if (auto* bw = a.get<Adjustment::BlackWhite>()) {
        d.field("weights", bw->weights).field("tint", bw->tint);
    } else if (auto* pf = a.get<Adjustment::PhotoFilter>()) {
        d.field("color", pf->color).field("density", pf->density);
        d.field("preserve_luminosity", pf->preserve_luminosity);
    } else if (auto* cm = a.get<Adjustment::ChannelMixer>()) {
        d.field("matrix", cm->matrix).field("monochrome", cm->monochrome);
    } else if (auto* cl = a.get<Adjustment::ColorLookup>()) {
        d.field("name", cl->name);
        d.raw("lut", cl->lut ? fmt::format("Some(<{} values>)", cl->lut->values().size()) : "None");
        d.field("size", cl->size).field("tetrahedral", cl->tetrahedral);
        d.field("dither", cl->dither);
        d.raw("source",
              cl->source ? fmt::format("Some(LutSource {{ format: {}, bytes: {} }})",
                                       name(cl->source->format), to_debug_string(cl->source->bytes))
                         : "None");
    } else if (auto* gm = a.get<Adjustment::GradientMap>()) {
        d.field("stops", gm->stops).field("reverse", gm->reverse).field("dither", gm->dither);
    } else if (auto* sc = a.get<Adjustment::SelectiveColor>()) {
        d.field("relative", sc->relative).field("adjustments", sc->adjustments);
    }
}

}  // namespace

std::string to_debug_string(const Adjustment& a) {
    DebugStruct d(name(a.kind()));
    if (auto* l = a.get<Adjustment::Levels>()) {
        d.field("master", l->master).field("per_channel", l->per_channel);
        d.field("space", l->space).field("black", l->black);
    } else if (auto* c = a.get<Adjustment::Curves>()) {
        d.field("master", c->master).field("per_channel", c->per_channel);
        d.field("space", c->space).field("black", c->black).field("pencil", c->pencil);
    } else if (auto* b = a.get<Adjustment::BrightnessContrast>()) {
        d.field("brightness", b->brightness).field("contrast", b->contrast);
        d.field("legacy", b->legacy);
    } else if (auto* h = a.get<Adjustment::HueSaturation>()) {
        d.field("hue", h->hue).field("saturation", h->saturation);
        d.field("lightness", h->lightness).field("colorize", h->colorize);
        d.field("ranges", h->ranges);
    } else if (auto* p = a.get<Adjustment::Posterize>()) {
        d.field("levels", p->levels);
    } else if (auto* t = a.get<Adjustment::Threshold>()) {
        d.field("level", t->level);
    } else if (auto* u = a.get<Adjustment::Unsupported>()) {
        d.field("psd_key", u->psd_key).field("raw", u->raw);
    } else {
        debug_more_kinds(a, d);
    }
    return d.finish();
}

}  // namespace velmora::doc
