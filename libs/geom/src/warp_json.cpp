// JSON form of warps and Bezier meshes.
#include "velmora/geom/warp_json.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace velmora::geom {
namespace {

using Json = nlohmann::json;
using Error = tl::unexpected<std::string>;

Error fail(std::string_view what) {
    return Error(fmt::format("invalid warp: {}", what));
}

tl::expected<std::vector<double>, std::string> numbers(const Json& j, std::string_view name) {
    if (!j.is_array()) {
        return fail(fmt::format("`{}` must be a list of numbers", name));
    }
    std::vector<double> out;
    out.reserve(j.size());
    for (const Json& v : j) {
        if (!v.is_number()) {
            return fail(fmt::format("`{}` must be a list of numbers", name));
        }
        out.push_back(v.get<double>());
    }
    return out;
}

}  // namespace

nlohmann::ordered_json mesh_to_json(const BezierMesh& m) {
    nlohmann::ordered_json j;
    j["us"] = m.us;
    j["vs"] = m.vs;
    auto& pts = j["points"] = nlohmann::ordered_json::array();
    for (Point p : m.points) {
        pts.push_back({p.x, p.y});
    }
    return j;
}

tl::expected<BezierMesh, std::string> mesh_from_json(const Json& j) {
    if (!j.is_object()) {
        return fail("`mesh` must be an object");
    }
    BezierMesh m;
    for (auto [name, target] : {std::pair{"us", &m.us}, std::pair{"vs", &m.vs}}) {
        const auto it = j.find(name);
        if (it == j.end()) {
            return fail(fmt::format("`mesh` needs `{}`", name));
        }
        auto list = numbers(*it, name);
        if (!list) {
            return Error(list.error());
        }
        *target = std::move(*list);
    }
    const auto pts = j.find("points");
    if (pts == j.end() || !pts->is_array()) {
        return fail("`points` must be a list of [x, y] pairs");
    }
    m.points.reserve(pts->size());
    for (const Json& p : *pts) {
        if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) {
            return fail("`points` must be a list of [x, y] pairs");
        }
        m.points.push_back({p[0].get<double>(), p[1].get<double>()});
    }
    return m;
}

nlohmann::ordered_json warp_to_json(const Warp& w) {
    nlohmann::ordered_json j;
    j["style"] = std::string(name(w.style));
    j["bend"] = w.bend;
    j["hDistort"] = w.h_distort;
    j["vDistort"] = w.v_distort;
    j["vertical"] = w.vertical;
    j["bounds"] = w.bounds;
    if (w.mesh) {
        j["mesh"] = mesh_to_json(*w.mesh);
    }
    j["values"] = w.values;
    return j;
}

tl::expected<Warp, std::string> warp_from_json(const Json& j) {
    if (!j.is_object()) {
        return fail("a warp must be an object");
    }
    Warp w;
    const auto style = j.find("style");
    if (style == j.end() || !style->is_string()) {
        return fail("`style` must be a style name");
    }
    bool known = false;
    for (std::size_t i = 0; i < kWarpStyleCount && !known; ++i) {
        if (name(static_cast<WarpStyle>(i)) == style->get_ref<const std::string&>()) {
            w.style = static_cast<WarpStyle>(i);
            known = true;
        }
    }
    if (!known) {
        return fail(fmt::format("unknown style \"{}\"", style->get_ref<const std::string&>()));
    }
    for (auto [key, target] : {std::pair{"bend", &w.bend}, std::pair{"hDistort", &w.h_distort},
                               std::pair{"vDistort", &w.v_distort}}) {
        const auto it = j.find(key);
        if (it == j.end() || it->is_null()) {
            continue;  // absent, or a non-finite number written as null: 0
        }
        if (!it->is_number()) {
            return fail(fmt::format("`{}` must be a number", key));
        }
        *target = it->get<double>();
    }
    if (const auto v = j.find("vertical"); v != j.end()) {
        if (!v->is_boolean()) {
            return fail("`vertical` must be true or false");
        }
        w.vertical = v->get<bool>();
    }
    const auto bounds = j.find("bounds");
    if (bounds == j.end()) {
        return fail("`bounds` is required");
    }
    auto b = numbers(*bounds, "bounds");
    if (!b || b->size() != 4) {
        return fail("`bounds` must be four numbers");
    }
    std::copy(b->begin(), b->end(), w.bounds.begin());
    if (const auto m = j.find("mesh"); m != j.end() && !m->is_null()) {
        auto mesh = mesh_from_json(*m);
        if (!mesh) {
            return Error(mesh.error());
        }
        w.mesh = std::move(*mesh);
    }
    if (const auto v = j.find("values"); v != j.end()) {
        auto values = numbers(*v, "values");
        if (!values) {
            return Error(values.error());
        }
        w.values = std::move(*values);
    }
    return w;
}

}  // namespace velmora::geom
