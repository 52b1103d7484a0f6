// Guide colours, rectangle subtraction, duotone display colours and the measurement scale.
#include "velmora/doc/side_data.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include <fmt/format.h>

#include "debug_writer.hpp"

namespace velmora::doc {

void Guides::set_color(bool is_vertical, double position,
                       std::optional<std::array<std::uint8_t, 3>> rgb) {
    std::erase_if(colors, [&](const GuideColor& c) {
        return c.vertical == is_vertical && c.position == position;
    });
    if (rgb)
        colors.push_back(GuideColor{is_vertical, position, *rgb});
}

void Guides::prune_colors() {
    std::erase_if(colors, [&](const GuideColor& c) {
        const auto& list = c.vertical ? vertical : horizontal;
        return std::find(list.begin(), list.end(), c.position) == list.end();
    });
}

namespace {
constexpr std::string_view kOrigins[] = {"auto", "layer", "user"};
constexpr std::string_view kKinds[] = {"image", "noImage", "table"};
}  // namespace

std::string_view name(SliceOrigin o) {
    return kOrigins[static_cast<int>(o)];
}
std::string_view name(SliceKind k) {
    return kKinds[static_cast<int>(k)];
}

std::optional<SliceOrigin> parse_slice_origin(std::string_view s) {
    for (int i = 0; i < 3; ++i) {
        if (kOrigins[i] == s)
            return static_cast<SliceOrigin>(i);
    }
    return std::nullopt;
}

std::optional<SliceKind> parse_slice_kind(std::string_view s) {
    for (int i = 0; i < 3; ++i) {
        if (kKinds[i] == s)
            return static_cast<SliceKind>(i);
    }
    return std::nullopt;
}

std::vector<Rect> rect_subtract(const Rect& r, const std::vector<Rect>& others) {
    std::vector<Rect> out;
    if (r.is_empty())
        return out;
    std::vector<Rect> covers;
    std::vector<std::int32_t> xs{r.x0, r.x1};
    std::vector<std::int32_t> ys{r.y0, r.y1};
    for (const Rect& o : others) {
        Rect c{std::max(o.x0, r.x0), std::max(o.y0, r.y0), std::min(o.x1, r.x1),
               std::min(o.y1, r.y1)};
        if (c.is_empty())
            continue;
        covers.push_back(c);
        xs.insert(xs.end(), {c.x0, c.x1});
        ys.insert(ys.end(), {c.y0, c.y1});
    }
    for (auto* v : {&xs, &ys}) {
        std::sort(v->begin(), v->end());
        v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    // Result rectangles that can still grow, keyed by (left, right, bottom).
    std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::size_t> open;
    auto emit = [&](std::int32_t left, std::int32_t right, std::int32_t top, std::int32_t bottom) {
        auto it = open.find({left, right, top});
        if (it != open.end()) {
            const std::size_t idx = it->second;
            open.erase(it);
            out[idx].y1 = bottom;
            open[{left, right, bottom}] = idx;
            return;
        }
        open[{left, right, bottom}] = out.size();
        out.push_back(Rect{left, top, right, bottom});
    };
    for (std::size_t yi = 0; yi + 1 < ys.size(); ++yi) {
        const std::int32_t top = ys[yi], bottom = ys[yi + 1];
        bool in_run = false;
        std::int32_t run_left = 0;
        for (std::size_t xi = 0; xi + 1 < xs.size(); ++xi) {
            const std::int32_t left = xs[xi], right = xs[xi + 1];
            const bool covered = std::any_of(covers.begin(), covers.end(), [&](const Rect& c) {
                return c.y0 <= top && c.y1 >= bottom && c.x0 <= left && c.x1 >= right;
            });
            if (!covered && !in_run) {
                in_run = true;
                run_left = left;
            }
            if (covered && in_run) {
                emit(run_left, left, top, bottom);
                in_run = false;
            }
        }
        if (in_run)
            emit(run_left, xs.back(), top, bottom);
    }
    return out;
}

float DuotoneInk::curve_value(float v) const {
    const float t = std::clamp(v, 0.0f, 1.0f);
    float out;
    if (curve.empty()) {
        out = t;
    } else if (curve.size() == 1 || t <= curve.front().first) {
        out = curve.front().second;
    } else {
        out = curve.back().second;
        for (std::size_t k = 1; k < curve.size(); ++k) {
            if (curve[k].first >= t) {
                const auto& a = curve[k - 1];
                const auto& b = curve[k];
                const float w = std::max(b.first - a.first, 1e-6f);
                out = a.second + (b.second - a.second) * (t - a.first) / w;
                break;
            }
        }
    }
    return std::clamp(out, 0.0f, 1.0f);
}

std::array<float, 3> Duotone::rgb_at(float gray) const {
    std::array<float, 3> rgb{1.0f, 1.0f, 1.0f};
    const float t = 1.0f - std::clamp(gray, 0.0f, 1.0f);
    for (const auto& ink : inks) {
        const float c = std::clamp(ink.curve_value(t), 0.0f, 1.0f);
        for (int i = 0; i < 3; ++i)
            rgb[i] *= 1.0f - (1.0f - ink.color[i]) * c;
    }
    return rgb;
}

bool MeasurementScale::is_default() const {
    return units == "pixels" && pixel_length == 1.0 && logical_length == 1.0;
}

// ---------------------------------------------------------------------------------------------
// Derived formatting

using detail::DebugStruct;

std::string to_debug_string(const Guides& g) {
    std::string colors = "[";
    for (std::size_t i = 0; i < g.colors.size(); ++i) {
        const auto& c = g.colors[i];
        if (i)
            colors += ", ";
        colors += DebugStruct("GuideColor")
                      .field("vertical", c.vertical)
                      .field("position", c.position)
                      .raw("rgb", fmt::format("[{}, {}, {}]", c.rgb[0], c.rgb[1], c.rgb[2]))
                      .finish();
    }
    return DebugStruct("Guides")
        .field("horizontal", g.horizontal)
        .field("vertical", g.vertical)
        .raw("colors", colors + "]")
        .finish();
}

std::string to_debug_string(const Slice& s) {
    DebugStruct d("Slice");
    d.field("id", s.id).field("groupId", s.group_id).field("origin", s.origin);
    d.field("layer", s.layer).field("name", s.name).field("rect", s.rect).field("kind", s.kind);
    return d.finish();
}

std::string to_debug_string(const CompState& s) {
    DebugStruct d("CompState");
    d.field("layer", s.layer).field("visible", s.visible);
    d.raw("position", s.position ? fmt::format("Some(({}, {}))", (*s.position)[0], (*s.position)[1])
                                 : std::string("None"));
    d.raw("appearance", s.appearance ? "Some(CompAppearance)" : "None");
    return d.finish();
}

std::string to_debug_string(const LayerComp& c) {
    return DebugStruct("LayerComp")
        .field("id", c.id)
        .field("name", c.name)
        .field("comment", c.comment)
        .field("apply_visibility", c.apply_visibility)
        .field("apply_position", c.apply_position)
        .field("apply_appearance", c.apply_appearance)
        .field("states", c.states)
        .finish();
}

std::string to_debug_string(const MeasurementScale& m) {
    return DebugStruct("MeasurementScale")
        .field("pixel_length", m.pixel_length)
        .field("logical_length", m.logical_length)
        .field("units", m.units)
        .finish();
}

}  // namespace velmora::doc
