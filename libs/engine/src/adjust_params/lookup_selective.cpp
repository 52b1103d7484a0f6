// The Color Lookup and Selective Color branches of the adjustment reader: a 3D table chosen
// from the built-in looks or loaded from LUT text or a file, and nine CMYK ranges.
#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "adjust_params/adjust_params.hpp"
#include "velmora/cms/lut_file.hpp"

namespace velmora::engine::adjust_params {

using nlohmann::json;
namespace adj = doc::adjust;

namespace {

constexpr std::string_view kLookup = "colorLookup";
constexpr std::string_view kSelective = "selectiveColor";
// A 129-point .cube file is about 70 MB of text; anything far larger is no LUT.
constexpr std::uintmax_t kMaxLutFileBytes = 256u << 20;

constexpr std::string_view kSelectiveRanges[] = {
    "reds", "yellows", "greens", "cyans", "blues", "magentas", "whites", "neutrals", "blacks"};

CommandError invalid(std::string_view command, std::string message) {
    return CommandError::invalid_params(std::string(command), std::move(message));
}

Result<std::optional<std::string>> optional_string_param(std::string_view command,
                                                         const json& params, std::string_view key) {
    const json* v = find_param(params, key);
    if (v == nullptr) {
        return std::optional<std::string>{};
    }
    if (!v->is_string()) {
        return tl::unexpected(invalid(command, fmt::format("`{}` must be a string", key)));
    }
    return std::optional<std::string>{v->get<std::string>()};
}

Result<std::optional<bool>> optional_bool_param(std::string_view command, const json& params,
                                                std::string_view key) {
    const json* v = find_param(params, key);
    if (v == nullptr) {
        return std::optional<bool>{};
    }
    if (!v->is_boolean()) {
        return tl::unexpected(invalid(command, fmt::format("`{}` must be true or false", key)));
    }
    return std::optional<bool>{v->get<bool>()};
}

std::string file_name_from_path(std::string_view path) {
    const auto cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return std::nullopt;
    }
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<std::uintmax_t>(size) > kMaxLutFileBytes) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        return std::nullopt;
    }
    return bytes;
}

struct PendingLut {
    std::string name;
    cms::CubeLut lut;
    std::optional<doc::LutSource> source;
};

doc::LutSource make_lut_source(std::string_view name, std::vector<std::uint8_t> bytes) {
    const cms::LutFormat format = cms::lut_format_from_extension(name, bytes);
    return doc::LutSource{format, doc::SharedBytes(std::move(bytes))};
}

std::string triple(const std::array<float, 3>& v) {
    return fmt::format("[{}, {}, {}]", v[0], v[1], v[2]);
}

Result<std::optional<PendingLut>> pending_from_keys(const json& params) {
    std::optional<PendingLut> pending;
    auto lut = optional_string_param(kLookup, params, "lut");
    if (!lut) {
        return tl::unexpected(lut.error());
    }
    if (*lut && !(*lut)->empty() && **lut != "none") {
        auto preset = cms::builtin_lut_preset(**lut);
        if (!preset) {
            std::string keys;
            for (auto k : cms::builtin_lut_preset_keys()) {
                keys += (keys.empty() ? "" : ", ") + std::string(k);
            }
            return tl::unexpected(
                invalid(kLookup, fmt::format("unknown look `{}` (built-ins: {})", **lut, keys)));
        }
        pending = PendingLut{preset->title, std::move(*preset), std::nullopt};
    }
    auto file_name = optional_string_param(kLookup, params, "fileName");
    if (!file_name) {
        return tl::unexpected(file_name.error());
    }
    auto data = optional_string_param(kLookup, params, "data");
    if (!data) {
        return tl::unexpected(data.error());
    }
    if (*data) {
        const std::string name = file_name->value_or("lut.cube");
        std::vector<std::uint8_t> bytes((*data)->begin(), (*data)->end());
        auto loaded = cms::load_lut(cms::lut_format_from_extension(name, bytes), bytes);
        if (!loaded) {
            return tl::unexpected(invalid(kLookup, loaded.error()));
        }
        pending = PendingLut{file_name_from_path(name), std::move(*loaded),
                             make_lut_source(name, std::move(bytes))};
    }
    auto file = optional_string_param(kLookup, params, "file");
    if (!file) {
        return tl::unexpected(file.error());
    }
    if (*file && !(*file)->empty()) {
        const std::string& path = **file;
        auto bytes = read_file_bytes(path);
        if (!bytes) {
            return tl::unexpected(invalid(kLookup, fmt::format("can't read {}", path)));
        }
        auto loaded = cms::load_lut_file(path, *bytes);
        if (!loaded) {
            return tl::unexpected(invalid(kLookup, fmt::format("{}: {}", path, loaded.error())));
        }
        pending = PendingLut{file_name_from_path(path), std::move(*loaded),
                             make_lut_source(path, std::move(*bytes))};
    }
    return pending;
}

}  // namespace

Result<doc::Adjustment> parse_color_lookup_params(const json& params,
                                                  const adj::ColorLookup* current) {
    adj::ColorLookup out = current ? *current : adj::ColorLookup{};
    if (const json* lut = find_param(params, "lut");
        lut != nullptr && lut->is_string() &&
        (lut->get_ref<const std::string&>().empty() ||
         lut->get_ref<const std::string&>() == "none")) {
        out.lut.reset();
        out.source.reset();
        out.size = 0;
        out.name.clear();
    }
    auto pending = pending_from_keys(params);
    if (!pending) {
        return tl::unexpected(pending.error());
    }
    if (*pending) {
        const PendingLut& p = **pending;
        if (p.lut.domain_min != std::array<float, 3>{0, 0, 0} ||
            p.lut.domain_max != std::array<float, 3>{1, 1, 1}) {
            return tl::unexpected(invalid(
                kLookup,
                fmt::format("`{}` declares DOMAIN_MIN {} / DOMAIN_MAX {}: Color Lookup applies "
                            "the plain 0..1 domain, so the look would shift; honouring a custom "
                            "domain is not supported yet",
                            p.name, triple(p.lut.domain_min), triple(p.lut.domain_max))));
        }
        out.name = p.name;
        out.size = static_cast<std::uint32_t>(p.lut.size);
        out.lut = doc::SharedFloats(p.lut.data);
        out.source = p.source;
    }
    auto interpolation = optional_string_param(kLookup, params, "interpolation");
    if (!interpolation) {
        return tl::unexpected(interpolation.error());
    }
    if (*interpolation) {
        if (**interpolation != "trilinear" && **interpolation != "tetrahedral") {
            return tl::unexpected(invalid(
                kLookup, fmt::format("`interpolation` must be \"trilinear\" or \"tetrahedral\", "
                                     "not `{}`",
                                     **interpolation)));
        }
        out.tetrahedral = **interpolation == "tetrahedral";
    }
    for (auto [key, flag] : {std::pair<const char*, bool*>{"tetrahedral", &out.tetrahedral},
                             {"dither", &out.dither}}) {
        auto b = optional_bool_param(kLookup, params, key);
        if (!b) {
            return tl::unexpected(b.error());
        }
        if (*b) {
            *flag = **b;
        }
    }
    return doc::Adjustment{out};
}

namespace {

Result<float> selective_component(std::string_view key, const json& v) {
    if (!v.is_number()) {
        return tl::unexpected(invalid(kSelective, fmt::format("`{}` must be a number", key)));
    }
    return static_cast<float>(std::clamp(v.get<double>(), -100.0, 100.0));
}

Result<void> read_single_values(const json& params, adj::SelectiveColor& out) {
    auto colors = optional_string_param(kSelective, params, "colors");
    if (!colors) {
        return tl::unexpected(colors.error());
    }
    if (!*colors) {
        return {};
    }
    auto it = std::find(std::begin(kSelectiveRanges), std::end(kSelectiveRanges), **colors);
    if (it == std::end(kSelectiveRanges)) {
        std::string names;
        for (auto n : kSelectiveRanges) {
            names += (names.empty() ? "" : ", ") + std::string(n);
        }
        return tl::unexpected(
            invalid(kSelective, fmt::format("unknown range `{}` (ranges: {})", **colors, names)));
    }
    auto& range = out.adjustments[static_cast<std::size_t>(it - std::begin(kSelectiveRanges))];
    constexpr std::string_view kInks[] = {"cyan", "magenta", "yellow", "black"};
    for (std::size_t i = 0; i < 4; ++i) {
        if (const json* v = find_param(params, kInks[i])) {
            auto f = selective_component(kInks[i], *v);
            if (!f) {
                return tl::unexpected(f.error());
            }
            range[i] = *f;
        }
    }
    return {};
}

}  // namespace

Result<doc::Adjustment> parse_selective_color_params(const json& params,
                                                     const adj::SelectiveColor* current) {
    adj::SelectiveColor out = current ? *current : adj::SelectiveColor{};
    auto method = optional_string_param(kSelective, params, "method");
    if (!method) {
        return tl::unexpected(method.error());
    }
    if (*method) {
        if (**method != "relative" && **method != "absolute") {
            return tl::unexpected(invalid(
                kSelective,
                fmt::format("`method` must be \"relative\" or \"absolute\", not `{}`", **method)));
        }
        out.relative = **method == "relative";
    }
    auto relative = optional_bool_param(kSelective, params, "relative");
    if (!relative) {
        return tl::unexpected(relative.error());
    }
    if (*relative) {
        out.relative = **relative;
    }
    for (std::size_t r = 0; r < std::size(kSelectiveRanges); ++r) {
        const json* v = find_param(params, kSelectiveRanges[r]);
        if (v == nullptr) {
            continue;
        }
        if (!v->is_array() || v->size() != 4) {
            return tl::unexpected(
                invalid(kSelective, fmt::format("`{}` must be an array of 4 numbers [c, m, y, k]",
                                                kSelectiveRanges[r])));
        }
        for (std::size_t i = 0; i < 4; ++i) {
            auto f = selective_component(kSelectiveRanges[r], (*v)[i]);
            if (!f) {
                return tl::unexpected(f.error());
            }
            out.adjustments[r][i] = *f;
        }
    }
    if (auto e = read_single_values(params, out); !e) {
        return tl::unexpected(e.error());
    }
    return doc::Adjustment{out};
}

}  // namespace velmora::engine::adjust_params
