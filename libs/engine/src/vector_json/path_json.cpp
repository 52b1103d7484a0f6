// The path JSON reader and writer. Reading is lenient about what it can default (closed flags,
// operations, fill rule, control points) and stops at the first thing it cannot.
#include "vector_json/path_json.hpp"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>

namespace velmora::engine {

using nlohmann::json;

namespace {

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return out;
}

// The first of the keys whose value is a point.
std::optional<Point> first_point(const json& knot, std::initializer_list<const char*> keys) {
    for (const char* k : keys) {
        auto it = knot.find(k);
        if (it != knot.end()) {
            if (auto p = parse_json_point(*it)) {
                return p;
            }
        }
    }
    return std::nullopt;
}

tl::expected<doc::Knot, std::string> parse_knot(const json& k, std::size_t si, std::size_t ki) {
    if (k.is_array()) {
        auto p = parse_json_point(k);
        if (!p) {
            return tl::unexpected(fmt::format("knot {}.{}: expected [x, y]", si, ki));
        }
        return doc::Knot::corner(*p);
    }
    std::optional<Point> anchor;
    if (k.is_object()) {
        if (auto it = k.find("anchor"); it != k.end()) {
            anchor = parse_json_point(*it);
        }
    }
    if (!anchor) {
        return tl::unexpected(fmt::format("knot {}.{}: missing anchor", si, ki));
    }
    doc::Knot knot = doc::Knot::corner(*anchor);
    knot.in_ctrl = first_point(k, {"in", "inCtrl", "in_ctrl"}).value_or(*anchor);
    knot.out_ctrl = first_point(k, {"out", "outCtrl", "out_ctrl"}).value_or(*anchor);
    auto smooth = k.find("smooth");
    knot.smooth = smooth != k.end() && smooth->is_boolean() && smooth->get<bool>();
    return knot;
}

tl::expected<doc::Subpath, std::string> parse_subpath(const json& sp, std::size_t si) {
    const json* knots = nullptr;
    if (sp.is_object()) {
        if (auto it = sp.find("knots"); it != sp.end() && it->is_array()) {
            knots = &*it;
        }
    }
    if (knots == nullptr) {
        return tl::unexpected(fmt::format("subpath {} needs `knots`", si));
    }
    doc::Subpath out;
    out.knots.reserve(knots->size());
    for (std::size_t ki = 0; ki < knots->size(); ++ki) {
        auto k = parse_knot((*knots)[ki], si, ki);
        if (!k) {
            return tl::unexpected(std::move(k.error()));
        }
        out.knots.push_back(*k);
    }
    if (auto op = sp.find("op"); op != sp.end() && op->is_string()) {
        const auto& name = op->get_ref<const std::string&>();
        auto parsed = parse_path_op(name);
        if (!parsed) {
            return tl::unexpected(fmt::format("subpath {}: unknown op `{}`", si, name));
        }
        out.op = *parsed;
    }
    auto closed = sp.find("closed");
    out.closed = closed == sp.end() || !closed->is_boolean() || closed->get<bool>();
    return out;
}

// `fillRule` when present at all (a non-string value reads as NonZero), else `fill_rule`.
doc::FillRule read_fill_rule(const json& v) {
    auto it = v.find("fillRule");
    if (it == v.end()) {
        it = v.find("fill_rule");
    }
    if (it == v.end() || !it->is_string()) {
        return doc::FillRule::NonZero;
    }
    const std::string s = ascii_lower(it->get_ref<const std::string&>());
    return s == "evenodd" || s == "even-odd" || s == "even_odd" ? doc::FillRule::EvenOdd
                                                                : doc::FillRule::NonZero;
}

json point_json(Point p) {
    auto num = [](double v) { return std::isfinite(v) ? json(v) : json(nullptr); };
    return json::array({num(p.x), num(p.y)});
}

}  // namespace

std::optional<Point> parse_json_point(const json& v) {
    if (v.is_array()) {
        if (v.size() >= 2 && v[0].is_number() && v[1].is_number()) {
            return Point{v[0].get<double>(), v[1].get<double>()};
        }
        return std::nullopt;
    }
    if (v.is_object()) {
        auto x = v.find("x");
        auto y = v.find("y");
        if (x != v.end() && y != v.end() && x->is_number() && y->is_number()) {
            return Point{x->get<double>(), y->get<double>()};
        }
    }
    return std::nullopt;
}

std::optional<doc::PathOp> parse_path_op(std::string_view name) {
    const std::string s = ascii_lower(name);
    if (s == "combine" || s == "add" || s == "union") {
        return doc::PathOp::Combine;
    }
    if (s == "subtract" || s == "minus") {
        return doc::PathOp::Subtract;
    }
    if (s == "intersect") {
        return doc::PathOp::Intersect;
    }
    if (s == "exclude" || s == "xor") {
        return doc::PathOp::Exclude;
    }
    if (s == "join") {
        return doc::PathOp::Join;
    }
    return std::nullopt;
}

tl::expected<doc::Path, std::string> parse_path_json(const json& value) {
    const json* subpaths = nullptr;
    if (value.is_object()) {
        if (auto it = value.find("subpaths"); it != value.end() && it->is_array()) {
            subpaths = &*it;
        }
    }
    if (subpaths == nullptr) {
        return tl::unexpected(std::string("path needs `subpaths`"));
    }
    doc::Path path;
    path.subpaths.reserve(subpaths->size());
    for (std::size_t si = 0; si < subpaths->size(); ++si) {
        auto sp = parse_subpath((*subpaths)[si], si);
        if (!sp) {
            return tl::unexpected(std::move(sp.error()));
        }
        path.subpaths.push_back(std::move(*sp));
    }
    path.fill_rule = read_fill_rule(value);
    auto inv = value.find("inverted");
    path.inverted = inv != value.end() && inv->is_boolean() && inv->get<bool>();
    return path;
}

json path_to_json(const doc::Path& path) {
    json subpaths = json::array();
    for (const auto& sp : path.subpaths) {
        json knots = json::array();
        for (const auto& k : sp.knots) {
            knots.push_back(json{{"anchor", point_json(k.anchor)},
                                 {"in", point_json(k.in_ctrl)},
                                 {"out", point_json(k.out_ctrl)},
                                 {"smooth", k.smooth}});
        }
        subpaths.push_back(json{{"closed", sp.closed},
                                {"knots", std::move(knots)},
                                {"op", std::string(doc::json_name(sp.op))}});
    }
    return json{{"fillRule", std::string(doc::json_name(path.fill_rule))},
                {"inverted", path.inverted},
                {"subpaths", std::move(subpaths)}};
}

}  // namespace velmora::engine
