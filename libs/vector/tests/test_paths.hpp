// Small path builders shared by the vector tests.
#pragma once

#include <cmath>
#include <initializer_list>
#include <numeric>
#include <vector>

#include "velmora/doc/path.hpp"

namespace velmora::vector::testing {

inline doc::Subpath polygon(std::initializer_list<Point> pts, bool closed = true,
                            doc::PathOp op = doc::PathOp::Combine) {
    doc::Subpath s;
    s.closed = closed;
    s.op = op;
    for (Point p : pts) {
        s.knots.push_back(doc::Knot::corner(p));
    }
    return s;
}

inline doc::Subpath square(double x, double y, double side, bool clockwise = true,
                           doc::PathOp op = doc::PathOp::Combine) {
    if (clockwise) {
        return polygon({{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}}, true, op);
    }
    return polygon({{x, y}, {x, y + side}, {x + side, y + side}, {x + side, y}}, true, op);
}

/// A circle of four cubic arcs.
inline doc::Subpath circle(double cx, double cy, double r) {
    const double k = 0.5522847498307935 * r;
    doc::Subpath s;
    s.closed = true;
    s.knots = {{{cx, cy - r}, {cx - k, cy - r}, {cx + k, cy - r}, true},
               {{cx + r, cy}, {cx + r, cy - k}, {cx + r, cy + k}, true},
               {{cx, cy + r}, {cx + k, cy + r}, {cx - k, cy + r}, true},
               {{cx - r, cy}, {cx - r, cy + k}, {cx - r, cy - k}, true}};
    return s;
}

inline doc::Path path_of(std::vector<doc::Subpath> subs,
                         doc::FillRule rule = doc::FillRule::NonZero, bool inverted = false) {
    doc::Path p;
    p.subpaths = std::move(subs);
    p.fill_rule = rule;
    p.inverted = inverted;
    return p;
}

inline double sum(const std::vector<float>& v) {
    return std::accumulate(v.begin(), v.end(), 0.0);
}

}  // namespace velmora::vector::testing
