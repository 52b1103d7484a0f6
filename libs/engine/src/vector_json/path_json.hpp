// Vector paths as command JSON: the lenient reader of a `path` parameter, the writer that always
// writes every key, the point reader and the reader of subpath operation names.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "velmora/doc/path.hpp"

namespace velmora::engine {

/// The parameter-text literal that documents the path form.
inline constexpr std::string_view kPathJsonForm =
    R"~(path: {"subpaths":[{"closed":bool=true,"op":"combine|subtract|intersect|exclude","knots":[[x,y] | {"anchor":[x,y],"in":[x,y],"out":[x,y],"smooth":bool}]}],"fillRule":"nonzero|evenodd","inverted":bool})~";

/// Reads a path; the first failure is its plain message ("path needs `subpaths`", "subpath {}
/// needs `knots`", "knot {}.{}: expected [x, y]", "knot {}.{}: missing anchor", "subpath {}:
/// unknown op `{}`"). Unknown keys are ignored.
tl::expected<doc::Path, std::string> parse_path_json(const nlohmann::json& value);

/// The path as an object with every key: fillRule, inverted, subpaths (closed, knots, op), each
/// knot's anchor, in, out (as [x, y], a non-finite coordinate as null) and smooth.
nlohmann::json path_to_json(const doc::Path& path);

/// [x, y, ...] with two leading numbers, or {"x": number, "y": number}; anything else is none.
std::optional<Point> parse_json_point(const nlohmann::json& value);

/// "combine", "add", "union", "subtract", "minus", "intersect", "exclude", "xor", "join" in any
/// ASCII case; anything else (the empty name too) is none.
std::optional<doc::PathOp> parse_path_op(std::string_view name);

}  // namespace velmora::engine
