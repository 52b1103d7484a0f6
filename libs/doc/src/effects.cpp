// New-effect values, colour conversion and derived formatting of the layer style.
#include "velmora/doc/effects.hpp"

#include "debug_writer.hpp"
#include "velmora/color/color.hpp"

namespace velmora::doc {

namespace {

constexpr std::string_view kEffectNames[kEffectKindCount] = {
    "DropShadow",   "InnerShadow",     "OuterGlow",      "InnerGlow", "Stroke",
    "ColorOverlay", "GradientOverlay", "PatternOverlay", "Satin",     "BevelEmboss"};

template <std::size_t I, typename T>
Effect make_at(T payload) {
    return Effect{Effect::Value(std::in_place_index<I>, std::move(payload))};
}

void convert_paint(FxPaint& p, ColorMode mode) {
    if (auto* c = std::get_if<Color>(&p.value)) {
        *c = color::convert_to(*c, mode);
    } else if (auto* g = std::get_if<Gradient>(&p.value)) {
        *g = g->convert_to(mode);
    }
}

}  // namespace

std::string_view name(EffectKind k) {
    return kEffectNames[static_cast<std::size_t>(k)];
}
std::string_view name(GlowTechnique t) {
    return t == GlowTechnique::Softer ? "Softer" : "Precise";
}
std::string_view name(GlowSource s) {
    return s == GlowSource::Center ? "Center" : "Edge";
}
std::string_view name(StrokePosition p) {
    constexpr std::string_view k[] = {"Outside", "Inside", "Center"};
    return k[static_cast<int>(p)];
}
std::string_view name(BevelStyle s) {
    constexpr std::string_view k[] = {"OuterBevel", "InnerBevel", "Emboss", "PillowEmboss",
                                      "StrokeEmboss"};
    return k[static_cast<int>(s)];
}
std::string_view name(BevelTechnique t) {
    constexpr std::string_view k[] = {"Smooth", "ChiselHard", "ChiselSoft"};
    return k[static_cast<int>(t)];
}

Effect Effect::make(EffectKind kind) {
    switch (kind) {
        case EffectKind::DropShadow:
            return make_at<0>(Shadow{});
        case EffectKind::InnerShadow: {
            Shadow s;
            s.knocks_out = false;
            return make_at<1>(s);
        }
        case EffectKind::OuterGlow:
            return make_at<2>(Glow{});
        case EffectKind::InnerGlow:
            return make_at<3>(Glow{});
        case EffectKind::Stroke:
            return make_at<4>(StrokeFx{});
        case EffectKind::ColorOverlay:
            return make_at<5>(ColorOverlay{});
        case EffectKind::GradientOverlay:
            return make_at<6>(GradientOverlay{});
        case EffectKind::PatternOverlay:
            return make_at<7>(PatternOverlay{});
        case EffectKind::Satin:
            return make_at<8>(Satin{});
        case EffectKind::BevelEmboss:
            break;
    }
    return make_at<9>(Bevel{});
}

const FxCommon* Effect::common() const {
    return const_cast<Effect*>(this)->common();
}

FxCommon* Effect::common() {
    return std::visit(
        [](auto& v) -> FxCommon* {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, Bevel>) {
                return nullptr;
            } else {
                return &v.common;
            }
        },
        value);
}

bool Effect::enabled() const {
    if (const Bevel* b = get<EffectKind::BevelEmboss>())
        return b->enabled;
    return common()->enabled;
}

const Shadow* Effect::shadow() const {
    return const_cast<Effect*>(this)->shadow();
}
Shadow* Effect::shadow() {
    if (auto* s = get<EffectKind::DropShadow>())
        return s;
    return get<EffectKind::InnerShadow>();
}
const Glow* Effect::glow() const {
    return const_cast<Effect*>(this)->glow();
}
Glow* Effect::glow() {
    if (auto* g = get<EffectKind::OuterGlow>())
        return g;
    return get<EffectKind::InnerGlow>();
}

Effect Effect::convert_to(ColorMode mode) const {
    Effect out = *this;
    if (Shadow* s = out.shadow()) {
        s->color = color::convert_to(s->color, mode);
    } else if (Glow* g = out.glow()) {
        convert_paint(g->paint, mode);
    } else if (auto* st = out.get<EffectKind::Stroke>()) {
        convert_paint(st->paint, mode);
    } else if (auto* co = out.get<EffectKind::ColorOverlay>()) {
        co->color = color::convert_to(co->color, mode);
    } else if (auto* go = out.get<EffectKind::GradientOverlay>()) {
        go->gradient = go->gradient.convert_to(mode);
        if (go->interpolation) {
            for (auto& s : go->interpolation->stops) {
                s.color = color::convert_to(s.color, mode);
            }
        }
    } else if (auto* sa = out.get<EffectKind::Satin>()) {
        sa->color = color::convert_to(sa->color, mode);
    } else if (auto* b = out.get<EffectKind::BevelEmboss>()) {
        b->highlight_color = color::convert_to(b->highlight_color, mode);
        b->shadow_color = color::convert_to(b->shadow_color, mode);
    }
    return out;
}

bool Effects::any_enabled() const {
    if (!enabled)
        return false;
    for (const auto& e : items) {
        if (e.enabled())
            return true;
    }
    return false;
}

void Effects::scale_lengths(float factor) {
    if (factor != 1.0f)
        psd_raw.reset();
    for (Effect& e : items) {
        if (Shadow* s = e.shadow()) {
            s->distance *= factor;
            s->size *= factor;
        } else if (Glow* g = e.glow()) {
            g->size *= factor;
        } else if (auto* st = e.get<EffectKind::Stroke>()) {
            st->size *= factor;
            if (auto* p = std::get_if<FxPaint::Pattern>(&st->paint.value))
                p->scale *= factor;
        } else if (auto* sa = e.get<EffectKind::Satin>()) {
            sa->distance *= factor;
            sa->size *= factor;
        } else if (auto* b = e.get<EffectKind::BevelEmboss>()) {
            b->size *= factor;
            b->soften *= factor;
        } else if (auto* po = e.get<EffectKind::PatternOverlay>()) {
            po->scale *= factor;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Derived formatting

using detail::dbg;
using detail::dbg_pair;
using detail::DebugStruct;

std::string to_debug_string(const Contour& c) {
    if (c.is_linear())
        return "Linear";
    const auto& k = *c.custom();
    return DebugStruct("Custom")
        .field("name", k.name)
        .field("points", k.points)
        .raw("corners", detail::dbg_list(k.corners.begin(), k.corners.end()))
        .finish();
}

std::string to_debug_string(const FxCommon& c) {
    return DebugStruct("FxCommon")
        .field("enabled", c.enabled)
        .field("blend", c.blend)
        .field("opacity", c.opacity)
        .finish();
}

std::string to_debug_string(const FxPaint& p) {
    if (const Color* c = p.color())
        return detail::dbg_tuple("Color", dbg(*c));
    if (const Gradient* g = p.gradient())
        return detail::dbg_tuple("Gradient", dbg(*g));
    const auto& pt = *p.pattern();
    return DebugStruct("Pattern")
        .field("name", pt.name)
        .field("id", pt.id)
        .field("scale", pt.scale)
        .finish();
}

namespace {

std::string debug_shadow(const Shadow& s) {
    return DebugStruct("Shadow")
        .field("common", s.common)
        .field("color", s.color)
        .field("angle", s.angle)
        .field("use_global_light", s.use_global_light)
        .field("distance", s.distance)
        .field("spread", s.spread)
        .field("size", s.size)
        .field("contour", s.contour)
        .field("anti_alias", s.anti_alias)
        .field("noise", s.noise)
        .field("knocks_out", s.knocks_out)
        .finish();
}

std::string debug_glow(const Glow& g) {
    return DebugStruct("Glow")
        .field("common", g.common)
        .field("paint", g.paint)
        .field("technique", g.technique)
        .field("spread", g.spread)
        .field("size", g.size)
        .field("contour", g.contour)
        .field("anti_alias", g.anti_alias)
        .field("range", g.range)
        .field("jitter", g.jitter)
        .field("noise", g.noise)
        .field("source", g.source)
        .finish();
}

std::string debug_bevel(const Bevel& b) {
    DebugStruct d("Bevel");
    d.field("enabled", b.enabled).field("style", b.style).field("technique", b.technique);
    d.field("depth", b.depth).field("up", b.up).field("size", b.size).field("soften", b.soften);
    d.field("angle", b.angle).field("altitude", b.altitude);
    d.field("use_global_light", b.use_global_light).field("gloss_contour", b.gloss_contour);
    d.field("gloss_anti_alias", b.gloss_anti_alias).field("highlight", b.highlight);
    d.field("highlight_color", b.highlight_color).field("shadow", b.shadow);
    d.field("shadow_color", b.shadow_color);
    if (b.contour) {
        d.raw("contour", "Some(" +
                             DebugStruct("BevelContour")
                                 .field("contour", b.contour->contour)
                                 .field("range", b.contour->range)
                                 .field("anti_alias", b.contour->anti_alias)
                                 .finish() +
                             ")");
    } else {
        d.raw("contour", "None");
    }
    if (b.texture) {
        const auto& t = *b.texture;
        d.raw("texture", "Some(" +
                             DebugStruct("BevelTexture")
                                 .field("name", t.name)
                                 .field("id", t.id)
                                 .field("scale", t.scale)
                                 .field("depth", t.depth)
                                 .field("invert", t.invert)
                                 .field("link", t.link)
                                 .raw("phase", dbg_pair(t.phase))
                                 .finish() +
                             ")");
    } else {
        d.raw("texture", "None");
    }
    return d.finish();
}

std::string debug_payload(const Effect& e) {
    if (const Shadow* s = e.shadow())
        return debug_shadow(*s);
    if (const Glow* g = e.glow())
        return debug_glow(*g);
    if (auto* s = e.get<EffectKind::Stroke>()) {
        return DebugStruct("StrokeFx")
            .field("common", s->common)
            .field("size", s->size)
            .field("position", s->position)
            .field("paint", s->paint)
            .field("overprint", s->overprint)
            .finish();
    }
    if (auto* s = e.get<EffectKind::Satin>()) {
        return DebugStruct("Satin")
            .field("common", s->common)
            .field("color", s->color)
            .field("angle", s->angle)
            .field("distance", s->distance)
            .field("size", s->size)
            .field("contour", s->contour)
            .field("anti_alias", s->anti_alias)
            .field("invert", s->invert)
            .finish();
    }
    return debug_bevel(*e.get<EffectKind::BevelEmboss>());
}

}  // namespace

std::string to_debug_string(const Effect& e) {
    const std::string_view kind = name(e.kind());
    if (auto* c = e.get<EffectKind::ColorOverlay>()) {
        return DebugStruct(kind).field("common", c->common).field("color", c->color).finish();
    }
    if (auto* g = e.get<EffectKind::GradientOverlay>()) {
        return DebugStruct(kind)
            .field("common", g->common)
            .field("gradient", g->gradient)
            .field("dither", g->dither)
            .field("interpolation", g->interpolation)
            .finish();
    }
    if (auto* p = e.get<EffectKind::PatternOverlay>()) {
        return DebugStruct(kind)
            .field("common", p->common)
            .field("name", p->name)
            .field("id", p->id)
            .field("scale", p->scale)
            .field("angle", p->angle)
            .field("link", p->link)
            .raw("phase", dbg_pair(p->phase))
            .finish();
    }
    return detail::dbg_tuple(kind, debug_payload(e));
}

std::string to_debug_string(const Effects& e) {
    return DebugStruct("Effects")
        .field("enabled", e.enabled)
        .field("items", e.items)
        .field("psd_raw", e.psd_raw)
        .field("reference", e.reference)
        .finish();
}

}  // namespace velmora::doc
