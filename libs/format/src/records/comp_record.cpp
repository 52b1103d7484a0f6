// Layer comp records.
#include "records/comp_record.hpp"

namespace velmora::format {

namespace {

constexpr Need R = Need::Required;
constexpr Need D = Need::Default;

constexpr std::string_view kCompKeys[] = {
    "id", "name", "comment", "apply_visibility", "apply_position", "apply_appearance", "states"};
constexpr Need kCompNeeds[] = {R, R, D, R, R, R, D};
constexpr RecordSpec kCompSpec{"struct LayerCompM", kCompKeys, kCompNeeds};

constexpr std::string_view kStateKeys[] = {"layer", "visible", "position", "appearance"};
constexpr Need kStateNeeds[] = {R, D, D, D};
constexpr RecordSpec kStateSpec{"struct CompStateM", kStateKeys, kStateNeeds};

constexpr std::string_view kAppearanceKeys[] = {"blend", "opacity", "fill_opacity", "effects"};
constexpr Need kAppearanceNeeds[] = {R, R, R, R};
constexpr RecordSpec kAppearanceSpec{"struct CompAppearanceM", kAppearanceKeys, kAppearanceNeeds};

void write_state(ManifestWriter& w, const CompStateM& s) {
    w.open_object();
    w.key("layer").u64(s.layer);
    w.key("visible");
    if (s.visible) {
        w.boolean(*s.visible);
    } else {
        w.null();
    }
    w.key("position");
    if (s.position) {
        w.open_array();
        w.element().i64((*s.position)[0]);
        w.element().i64((*s.position)[1]);
        w.close_array();
    } else {
        w.null();
    }
    w.key("appearance");
    if (s.appearance) {
        w.open_object();
        w.key("blend").string(kBlendModeNames[static_cast<std::size_t>(s.appearance->blend)]);
        w.key("opacity").f32(s.appearance->opacity);
        w.key("fill_opacity").f32(s.appearance->fill_opacity);
        w.key("effects");
        write_effects(w, s.appearance->effects);
        w.close_object();
    } else {
        w.null();
    }
    w.close_object();
}

ReadResult<std::array<std::int32_t, 2>> read_i32_pair(const Json& v) {
    if (!v.is_array())
        return tl::unexpected(invalid_type(v, "a tuple of size 2"));
    if (v.size() != 2) {
        return tl::unexpected(
            "invalid length " + std::to_string(v.size()) +
            (v.size() < 2 ? ", expected a tuple of size 2" : ", expected fewer elements in array"));
    }
    std::array<std::int32_t, 2> out{};
    for (std::size_t i = 0; i < 2; ++i) {
        if (auto s = assign(out[i], read_i32(v[i])); !s)
            return tl::unexpected(s.error());
    }
    return out;
}

ReadResult<CompAppearanceM> read_appearance(const Json& v) {
    CompAppearanceM a;
    auto s = read_record(v, kAppearanceSpec, [&](std::size_t pos, const Json& m) -> ReadStatus {
        switch (pos) {
            case 0:
                return assign(a.blend, read_named<BlendMode>(m, kBlendModeNames));
            case 1:
                return assign(a.opacity, read_f32(m));
            case 2:
                return assign(a.fill_opacity, read_f32(m));
            default:
                return assign(a.effects, read_effects(m));
        }
    });
    if (!s)
        return tl::unexpected(s.error());
    return a;
}

ReadResult<CompStateM> read_state(const Json& v) {
    CompStateM st;
    auto s = read_record(v, kStateSpec, [&](std::size_t pos, const Json& m) -> ReadStatus {
        switch (pos) {
            case 0:
                return assign(st.layer, read_u64(m));
            case 1:
                return assign_optional(st.visible, m, read_bool);
            case 2:
                return assign_optional(st.position, m, read_i32_pair);
            default:
                return assign_optional(st.appearance, m, read_appearance);
        }
    });
    if (!s)
        return tl::unexpected(s.error());
    return st;
}

}  // namespace

void write_layer_comp(ManifestWriter& w, const LayerCompM& c) {
    w.open_object();
    w.key("id").u64(c.id);
    w.key("name").string(c.name);
    w.key("comment").string(c.comment);
    w.key("apply_visibility").boolean(c.apply_visibility);
    w.key("apply_position").boolean(c.apply_position);
    w.key("apply_appearance").boolean(c.apply_appearance);
    w.key("states").open_array();
    for (const auto& s : c.states) {
        w.element();
        write_state(w, s);
    }
    w.close_array();
    w.close_object();
}

ReadResult<LayerCompM> read_layer_comp(const Json& v) {
    LayerCompM c;
    auto s = read_record(v, kCompSpec, [&](std::size_t pos, const Json& m) -> ReadStatus {
        switch (pos) {
            case 0:
                return assign(c.id, read_u32(m));
            case 1:
                return assign(c.name, read_string(m));
            case 2:
                return assign(c.comment, read_string(m));
            case 3:
                return assign(c.apply_visibility, read_bool(m));
            case 4:
                return assign(c.apply_position, read_bool(m));
            case 5:
                return assign(c.apply_appearance, read_bool(m));
            default:
                return assign(c.states, read_list<CompStateM>(m, read_state));
        }
    });
    if (!s)
        return tl::unexpected(s.error());
    return c;
}

std::optional<std::string> layer_comp_non_finite(const std::string& path, const LayerCompM& c) {
    for (std::size_t i = 0; i < c.states.size(); ++i) {
        const auto& a = c.states[i].appearance;
        if (!a)
            continue;
        const std::string ap = path + ".states[" + std::to_string(i) + "].appearance";
        if (auto p = check_f32(ap + ".opacity", a->opacity))
            return p;
        if (auto p = check_f32(ap + ".fill_opacity", a->fill_opacity))
            return p;
        if (auto p = effects_non_finite(ap + ".effects", a->effects))
            return p;
    }
    return std::nullopt;
}

}  // namespace velmora::format
