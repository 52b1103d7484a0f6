// The .cube reader and writer, the validation every LUT reader ends in, identity tables and
// the built-in creative presets.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <fmt/format.h>

#include "lut_text.hpp"
#include "velmora/cms/lut_file.hpp"

namespace velmora::cms {

using namespace detail;

namespace {

struct CubeState {
    std::string title;
    std::uint64_t size3 = 0;
    std::uint64_t size1 = 0;
    std::array<float, 3> dmin{0.0f, 0.0f, 0.0f};
    std::array<float, 3> dmax{1.0f, 1.0f, 1.0f};
    std::vector<float> data;
};

// The line with its comment cut off and trimmed. In a TITLE line a "#" between the first two
// double quotes belongs to the title.
std::string_view strip_cube_comment(std::string_view raw) {
    const std::string_view line = trim_start(raw);
    std::size_t search_from = 0;
    if (line.substr(0, 5) == "TITLE") {
        const std::size_t q1 = line.find('"');
        if (q1 != std::string_view::npos) {
            const std::size_t q2 = line.find('"', q1 + 1);
            if (q2 != std::string_view::npos)
                search_from = q2 + 1;
        }
    }
    const std::size_t hash = line.find('#', search_from);
    return trim(line.substr(0, hash));
}

std::string strip_quotes(std::string_view s) {
    while (!s.empty() && s.front() == '"')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == '"')
        s.remove_suffix(1);
    return std::string(s);
}

std::vector<float> floats_of(std::span<const std::string_view> tokens) {
    std::vector<float> out;
    for (auto t : tokens)
        if (auto v = parse_f32(t))
            out.push_back(*v);
    return out;
}

std::string triple_text(const std::array<float, 3>& t) {
    return fmt::format("[{}, {}, {}]", debug_float(t[0]), debug_float(t[1]), debug_float(t[2]));
}

// One keyword line; true when the keyword was one of the table's.
LutResult<bool> read_keyword(std::string_view line, std::span<const std::string_view> tokens,
                             CubeState& st) {
    const std::string_view key = tokens[0];
    const auto rest = tokens.subspan(1);
    if (key == "TITLE") {
        st.title = strip_quotes(trim(line.substr(5)));
    } else if (key == "LUT_3D_SIZE" || key == "LUT_1D_SIZE") {
        const auto v = rest.empty() ? std::nullopt : parse_u64(rest[0]);
        if (!v)
            return tl::unexpected(
                std::string(key == "LUT_3D_SIZE" ? "bad LUT_3D_SIZE" : "bad LUT_1D_SIZE"));
        (key == "LUT_3D_SIZE" ? st.size3 : st.size1) = *v;
    } else if (key == "DOMAIN_MIN" || key == "DOMAIN_MAX") {
        const auto v = floats_of(rest);
        if (v.size() != 3)
            return tl::unexpected(fmt::format("bad line `{}`", line));
        (key == "DOMAIN_MIN" ? st.dmin : st.dmax) = {v[0], v[1], v[2]};
    } else if (key == "LUT_3D_INPUT_RANGE" || key == "LUT_1D_INPUT_RANGE") {
        const auto v = floats_of(rest);
        if (v.size() == 2) {
            st.dmin = {v[0], v[0], v[0]};
            st.dmax = {v[1], v[1], v[1]};
        }
    } else {
        return false;
    }
    return true;
}

LutResult<void> read_cube_line(std::string_view raw, CubeState& st) {
    const std::string_view line = strip_cube_comment(raw);
    if (line.empty())
        return {};
    const auto tokens = split_white(line);
    auto keyword = read_keyword(line, tokens, st);
    if (!keyword)
        return tl::unexpected(keyword.error());
    if (*keyword)
        return {};
    const char c0 = line[0];
    if (!((c0 >= '0' && c0 <= '9') || c0 == '+' || c0 == '-' || c0 == '.'))
        return {};  // unknown keywords pass silently
    const auto first = parse_f32(tokens[0]);
    if (!first)
        return tl::unexpected(fmt::format("bad number in `{}`", line));
    std::vector<float> v{*first};
    for (const float f : floats_of(std::span(tokens).subspan(1)))
        v.push_back(f);
    if (v.size() != 3)
        return tl::unexpected(fmt::format("bad data line `{}`", line));
    st.data.insert(st.data.end(), v.begin(), v.end());
    return {};
}

// A 1D table of n entries resampled onto a 33-point grid.
LutResult<CubeLut> resample_1d(CubeState& st) {
    const std::uint64_t n = st.size1;
    if (n > std::numeric_limits<std::uint64_t>::max() / 3)
        return tl::unexpected(fmt::format("unsupported 1D LUT size {}", n));
    if (st.data.size() != 3 * n)
        return tl::unexpected(std::string("no LUT_3D_SIZE in .cube file"));
    constexpr std::uint64_t g = kResampledLutSize;
    CubeLut lut;
    lut.title = std::move(st.title);
    lut.size = g;
    lut.data.resize(3 * g * g * g);
    const auto eval = [&](float v, int c) {
        float t = (v - st.dmin[c]) / (st.dmax[c] - st.dmin[c]);
        t = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
        const float x = t * static_cast<float>(n - 1);
        const std::uint64_t i0 = std::min(static_cast<std::uint64_t>(std::floor(x)), n - 2);
        const float f = x - static_cast<float>(i0);
        const float out = st.data[3 * i0 + c] * (1.0f - f) + st.data[3 * (i0 + 1) + c] * f;
        return std::clamp(out, 0.0f, 1.0f);
    };
    std::size_t o = 0;
    for (std::uint64_t k = 0; k < g; ++k)
        for (std::uint64_t j = 0; j < g; ++j)
            for (std::uint64_t i = 0; i < g; ++i) {
                lut.data[o++] = eval(static_cast<float>(i) / 32.0f, 0);
                lut.data[o++] = eval(static_cast<float>(j) / 32.0f, 1);
                lut.data[o++] = eval(static_cast<float>(k) / 32.0f, 2);
            }
    return finish_cube_lut(std::move(lut));
}

// ---- Presets ------------------------------------------------------------------------------

float clamp01(float x) {
    return std::min(std::max(x, 0.0f), 1.0f);
}
float smooth(float x) {
    const float c = clamp01(x);
    return c * c * (3.0f - 2.0f * c);
}

struct Preset {
    std::string_view key;
    std::string_view title;
};

constexpr std::array<Preset, 8> kPresets{{{"warm", "Warm Filter"},
                                          {"cool", "Cool Filter"},
                                          {"tealOrange", "Teal & Orange"},
                                          {"bleachBypass", "Bleach Bypass"},
                                          {"fadedFilm", "Faded Film"},
                                          {"dayForNight", "Day for Night"},
                                          {"monoContrast", "Mono High Contrast"},
                                          {"crossProcess", "Cross Process"}}};
constexpr std::array<std::string_view, 8> kPresetKeys{"warm",         "cool",        "tealOrange",
                                                      "bleachBypass", "fadedFilm",   "dayForNight",
                                                      "monoContrast", "crossProcess"};

// Six decimals of the exact value, rounded half to even by the C formatter.
void append_fixed6(std::string& out, float v) {
    if (!std::isfinite(v)) {
        out += std::isnan(v) ? "NaN" : (v < 0 ? "-inf" : "inf");
        return;
    }
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(v));
    if (n > 0)
        out.append(buf, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1));
}

}  // namespace

std::optional<std::array<float, 3>> lut_preset_look(std::string_view key, float r, float g,
                                                    float b) {
    using A = std::array<float, 3>;
    const float y = 0.299f * r + 0.587f * g + 0.114f * b;
    if (key == "warm")
        return A{0.92f * r + 0.08f, 0.97f * g + 0.02f, 0.85f * b};
    if (key == "cool")
        return A{0.86f * r, 0.97f * g + 0.01f, 0.9f * b + 0.1f};
    if (key == "tealOrange") {
        const float t = smooth(y), u = 1.0f - t;
        return A{0.75f * r + 0.25f * std::min(1.1f * y * t, 1.0f) + 0.3f * (smooth(r) - r),
                 0.75f * g + 0.25f * std::min(1.1f * y * (0.5f * u + 0.62f * t), 1.0f) +
                     0.3f * (smooth(g) - g),
                 0.75f * b + 0.25f * std::min(1.1f * y * (0.3f * t + 0.55f * u), 1.0f) +
                     0.3f * (smooth(b) - b)};
    }
    if (key == "bleachBypass") {
        const auto ch = [&](float c) { return 0.5f * (0.55f * y + 0.45f * c) + 0.5f * smooth(y); };
        return A{ch(r), ch(g), ch(b)};
    }
    if (key == "fadedFilm") {
        const auto m = [&](float c) { return 0.84f * (0.8f * c + 0.2f * y) + 0.08f; };
        return A{m(r) + 0.02f, 0.96f * m(g) + 0.02f, 0.88f * m(b) + 0.02f};
    }
    if (key == "dayForNight")
        return A{0.35f * y, 0.45f * y + 0.05f * g, 0.65f * y + 0.15f * b};
    if (key == "monoContrast") {
        const float v = smooth(smooth(y));
        return A{v, v, v};
    }
    if (key == "crossProcess")
        return A{1.05f * smooth(r), 1.1f * g - 0.03f, 0.7f * b + 0.15f};
    return std::nullopt;
}

std::span<const std::string_view> builtin_lut_preset_keys() {
    return kPresetKeys;
}

std::optional<CubeLut> builtin_lut_preset(std::string_view key) {
    const auto it = std::find_if(kPresets.begin(), kPresets.end(),
                                 [&](const Preset& p) { return p.key == key; });
    if (it == kPresets.end())
        return std::nullopt;
    constexpr std::uint64_t g = kResampledLutSize;
    CubeLut lut;
    lut.title = std::string(it->title);
    lut.size = g;
    lut.data.reserve(3 * g * g * g);
    for (std::uint64_t k = 0; k < g; ++k)
        for (std::uint64_t j = 0; j < g; ++j)
            for (std::uint64_t i = 0; i < g; ++i) {
                const auto v = *lut_preset_look(key, static_cast<float>(i) * 0.03125f,
                                                static_cast<float>(j) * 0.03125f,
                                                static_cast<float>(k) * 0.03125f);
                for (const float c : v)
                    lut.data.push_back(clamp01(c));
            }
    return lut;
}

LutResult<CubeLut> finish_cube_lut(CubeLut lut) {
    if (lut.size < kMinLutSize || lut.size > kMaxLutSize)
        return tl::unexpected(fmt::format("unsupported LUT size {}", lut.size));
    const std::uint64_t cells = lut.size * lut.size * lut.size;
    if (lut.data.size() != 3 * cells)
        return tl::unexpected(
            fmt::format("expected {} entries, found {}", cells, lut.data.size() / 3));
    if (!std::all_of(lut.data.begin(), lut.data.end(), [](float v) { return std::isfinite(v); }))
        return tl::unexpected(std::string("non-finite LUT value"));
    return lut;
}

LutResult<CubeLut> read_cube_lut(std::string_view text) {
    CubeState st;
    for (const std::string_view raw : split_lines(text))
        if (auto r = read_cube_line(raw, st); !r)
            return tl::unexpected(r.error());
    if (st.size3 == 0 && st.size1 < 2)
        return tl::unexpected(std::string("no LUT_3D_SIZE in .cube file"));
    for (int c = 0; c < 3; ++c)
        if (!(std::isfinite(st.dmin[c]) && std::isfinite(st.dmax[c]) && st.dmin[c] < st.dmax[c]))
            return tl::unexpected(fmt::format("DOMAIN_MIN {} must lie below DOMAIN_MAX {}",
                                              triple_text(st.dmin), triple_text(st.dmax)));
    if (st.size3 != 0)
        return finish_cube_lut(
            CubeLut{std::move(st.title), std::move(st.data), st.size3, st.dmin, st.dmax});
    return resample_1d(st);
}

CubeLut identity_cube_lut(std::uint64_t n) {
    CubeLut lut;
    lut.title = "Identity";
    lut.size = n;
    const float d = static_cast<float>(std::max<std::uint64_t>(n, 2) - 1);
    lut.data.reserve(3 * n * n * n);
    const auto v = [&](std::uint64_t i) { return std::min(1.0f, static_cast<float>(i) / d); };
    for (std::uint64_t b = 0; b < n; ++b)
        for (std::uint64_t g = 0; g < n; ++g)
            for (std::uint64_t r = 0; r < n; ++r) {
                lut.data.push_back(v(r));
                lut.data.push_back(v(g));
                lut.data.push_back(v(b));
            }
    return lut;
}

std::string write_cube_lut(const CubeLut& lut) {
    std::string out;
    out.reserve(32 * lut.data.size() / 3 + 128);
    if (!lut.title.empty()) {
        std::string t = lut.title;
        std::replace(t.begin(), t.end(), '"', '\'');
        out += "TITLE \"" + t + "\"\n";
    }
    out += fmt::format("LUT_3D_SIZE {}\n", lut.size);
    // `!=` is true for NaN, which counts as a non-default domain.
    const bool custom = lut.domain_min[0] != 0.0f || lut.domain_min[1] != 0.0f ||
                        lut.domain_min[2] != 0.0f || lut.domain_max[0] != 1.0f ||
                        lut.domain_max[1] != 1.0f || lut.domain_max[2] != 1.0f;
    if (custom) {
        const auto line = [](std::string_view key, const std::array<float, 3>& t) {
            return fmt::format("{} {} {} {}\n", key, display_float(t[0]), display_float(t[1]),
                               display_float(t[2]));
        };
        out += line("DOMAIN_MIN", lut.domain_min);
        out += line("DOMAIN_MAX", lut.domain_max);
    }
    for (std::size_t i = 0; i + 3 <= lut.data.size(); i += 3) {
        append_fixed6(out, lut.data[i]);
        out += ' ';
        append_fixed6(out, lut.data[i + 1]);
        out += ' ';
        append_fixed6(out, lut.data[i + 2]);
        out += '\n';
    }
    return out;
}

}  // namespace velmora::cms
