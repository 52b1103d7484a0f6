// Path and vector mask records.
#include "records/path_record.hpp"

namespace velmora::format {

namespace {

constexpr Need R = Need::Required;
constexpr Need D = Need::Default;

constexpr std::string_view kPathKeys[] = {"subpaths", "fill_rule", "inverted"};
constexpr Need kPathNeeds[] = {R, D, D};
constexpr RecordSpec kPathSpec{"struct Path", kPathKeys, kPathNeeds};

constexpr std::string_view kSubpathKeys[] = {"closed", "knots", "op"};
constexpr Need kSubpathNeeds[] = {R, R, D};
constexpr RecordSpec kSubpathSpec{"struct Subpath", kSubpathKeys, kSubpathNeeds};

constexpr std::string_view kKnotKeys[] = {"anchor", "in_ctrl", "out_ctrl", "smooth"};
constexpr Need kKnotNeeds[] = {R, R, R, D};
constexpr RecordSpec kKnotSpec{"struct Knot", kKnotKeys, kKnotNeeds};

constexpr std::string_view kPointKeys[] = {"x", "y"};
constexpr Need kPointNeeds[] = {R, R};
constexpr RecordSpec kPointSpec{"struct Point", kPointKeys, kPointNeeds};

constexpr std::string_view kVectorMaskKeys[] = {"path", "enabled", "linked", "density", "feather"};
constexpr Need kVectorMaskNeeds[] = {R, R, R, R, R};
constexpr RecordSpec kVectorMaskSpec{"struct VectorMask", kVectorMaskKeys, kVectorMaskNeeds};

constexpr std::string_view kFillRuleNames[] = {"NonZero", "EvenOdd"};
constexpr std::string_view kPathOpNames[] = {"Combine", "Subtract", "Intersect", "Exclude", "Join"};

void write_point(ManifestWriter& w, std::string_view key, const Point& p) {
    w.key(key).open_object();
    w.key("x").f64(p.x);
    w.key("y").f64(p.y);
    w.close_object();
}

ReadResult<Point> read_point(const Json& v) {
    Point p;
    auto s = read_record(v, kPointSpec, [&](std::size_t pos, const Json& m) {
        return assign(pos == 0 ? p.x : p.y, read_f64(m));
    });
    if (!s)
        return tl::unexpected(s.error());
    return p;
}

ReadResult<doc::Knot> read_knot(const Json& v) {
    doc::Knot k;
    Point* points[] = {&k.anchor, &k.in_ctrl, &k.out_ctrl};
    auto s = read_record(v, kKnotSpec, [&](std::size_t pos, const Json& m) -> ReadStatus {
        if (pos == 3)
            return assign(k.smooth, read_bool(m));
        return assign(*points[pos], read_point(m));
    });
    if (!s)
        return tl::unexpected(s.error());
    return k;
}

ReadResult<doc::Subpath> read_subpath(const Json& v) {
    doc::Subpath sp;
    auto s = read_record(v, kSubpathSpec, [&](std::size_t pos, const Json& m) -> ReadStatus {
        switch (pos) {
            case 0:
                return assign(sp.closed, read_bool(m));
            case 1:
                return assign(sp.knots, read_list<doc::Knot>(m, read_knot));
            default:
                return assign(sp.op, read_named<doc::PathOp>(m, kPathOpNames));
        }
    });
    if (!s)
        return tl::unexpected(s.error());
    return sp;
}

std::optional<std::string> point_non_finite(const std::string& path, const Point& p) {
    if (auto r = check_f64(path + ".x", p.x))
        return r;
    return check_f64(path + ".y", p.y);
}

}  // namespace

void write_path(ManifestWriter& w, const doc::Path& p) {
    w.open_object();
    w.key("subpaths").open_array();
    for (const auto& sp : p.subpaths) {
        w.element().open_object();
        w.key("closed").boolean(sp.closed);
        w.key("knots").open_array();
        for (const auto& k : sp.knots) {
            w.element().open_object();
            write_point(w, "anchor", k.anchor);
            write_point(w, "in_ctrl", k.in_ctrl);
            write_point(w, "out_ctrl", k.out_ctrl);
            w.key("smooth").boolean(k.smooth);
            w.close_object();
        }
        w.close_array();
        w.key("op").string(kPathOpNames[static_cast<std::size_t>(sp.op)]);
        w.close_object();
    }
    w.close_array();
    w.key("fill_rule").string(kFillRuleNames[static_cast<std::size_t>(p.fill_rule)]);
    w.key("inverted").boolean(p.inverted);
    w.close_object();
}

ReadResult<doc::Path> read_path(const Json& v) {
    doc::Path p;
    auto s = read_record(v, kPathSpec, [&](std::size_t pos, const Json& m) -> ReadStatus {
        switch (pos) {
            case 0:
                return assign(p.subpaths, read_list<doc::Subpath>(m, read_subpath));
            case 1:
                return assign(p.fill_rule, read_named<doc::FillRule>(m, kFillRuleNames));
            default:
                return assign(p.inverted, read_bool(m));
        }
    });
    if (!s)
        return tl::unexpected(s.error());
    return p;
}

std::optional<std::string> path_non_finite(const std::string& prefix, const doc::Path& p) {
    for (std::size_t i = 0; i < p.subpaths.size(); ++i) {
        const std::string sp = prefix + ".subpaths[" + std::to_string(i) + "]";
        const auto& knots = p.subpaths[i].knots;
        for (std::size_t k = 0; k < knots.size(); ++k) {
            const std::string kp = sp + ".knots[" + std::to_string(k) + "]";
            if (auto r = point_non_finite(kp + ".anchor", knots[k].anchor))
                return r;
            if (auto r = point_non_finite(kp + ".in_ctrl", knots[k].in_ctrl))
                return r;
            if (auto r = point_non_finite(kp + ".out_ctrl", knots[k].out_ctrl))
                return r;
        }
    }
    return std::nullopt;
}

void write_vector_mask(ManifestWriter& w, const doc::VectorMask& m) {
    w.open_object();
    w.key("path");
    write_path(w, m.path);
    w.key("enabled").boolean(m.enabled);
    w.key("linked").boolean(m.linked);
    w.key("density").f32(m.density);
    w.key("feather").f32(m.feather);
    w.close_object();
}

ReadResult<doc::VectorMask> read_vector_mask(const Json& v) {
    doc::VectorMask vm;
    auto s = read_record(v, kVectorMaskSpec, [&](std::size_t pos, const Json& m) -> ReadStatus {
        switch (pos) {
            case 0:
                return assign(vm.path, read_path(m));
            case 1:
                return assign(vm.enabled, read_bool(m));
            case 2:
                return assign(vm.linked, read_bool(m));
            case 3:
                return assign(vm.density, read_f32(m));
            default:
                return assign(vm.feather, read_f32(m));
        }
    });
    if (!s)
        return tl::unexpected(s.error());
    return vm;
}

std::optional<std::string> vector_mask_non_finite(const std::string& prefix,
                                                  const doc::VectorMask& m) {
    if (auto r = path_non_finite(prefix + ".path", m.path))
        return r;
    if (auto r = check_f32(prefix + ".density", m.density))
        return r;
    return check_f32(prefix + ".feather", m.feather);
}

}  // namespace velmora::format
