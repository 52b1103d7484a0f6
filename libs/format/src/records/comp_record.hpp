// Manifest records of layer comps: `LayerCompM` with its per-layer `CompStateM` and the
// captured `CompAppearanceM`. The document's comps and its last document state use them.
#pragma once

#include "records/layer_record.hpp"

namespace velmora::format {

struct CompAppearanceM {
    BlendMode blend = BlendMode::Normal;
    float opacity = 1.0f;
    float fill_opacity = 1.0f;
    EffectsM effects;
};

struct CompStateM {
    std::uint64_t layer = 0;
    std::optional<bool> visible;
    std::optional<std::array<std::int32_t, 2>> position;
    std::optional<CompAppearanceM> appearance;
};

struct LayerCompM {
    std::uint32_t id = 0;
    std::string name;
    std::string comment;
    bool apply_visibility = true;
    bool apply_position = true;
    bool apply_appearance = true;
    std::vector<CompStateM> states;
};

void write_layer_comp(ManifestWriter& w, const LayerCompM& c);
ReadResult<LayerCompM> read_layer_comp(const Json& v);
std::optional<std::string> layer_comp_non_finite(const std::string& path, const LayerCompM& c);

}  // namespace velmora::format
