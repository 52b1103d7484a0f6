// Moving Levels and Curves points to a picked colour: input black and white points, the gamma
// that turns the colour neutral, and curve end points squeezed or curve points placed so the
// colour maps to black, white or its luma.
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "adjust_params/eyedropper.hpp"
#include "velmora/compose/effects_paint.hpp"

namespace velmora::engine::adjust_params {

using nlohmann::json;

namespace {

constexpr float kMinGap = 2.0f / 255.0f;
constexpr float kMaxInBlack = 253.0f / 255.0f;
constexpr float kSameInput = 0.5f / 255.0f;
constexpr float kEps = 1e-6f;
constexpr std::size_t kMaxCurvePoints = 19;

float luma(float r, float g, float b) {
    return 0.2126f * r + 0.7152f * g + 0.0722f * b;
}

// The mode and finiteness checks both pickers start with.
std::optional<CommandError> check_sample(std::string_view command, EyedropperPoint point,
                                         const RgbColor& c, ColorMode mode) {
    auto err = [&](const char* m) { return CommandError::invalid_params(std::string(command), m); };
    if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2])) {
        return err("sample components must be finite");
    }
    if (mode == ColorMode::Grayscale && point == EyedropperPoint::Gray) {
        return err("Neutral Gray is unavailable for Grayscale documents");
    }
    if (mode != ColorMode::Grayscale && mode != ColorMode::Rgb) {
        return err("only RGB and Grayscale documents are supported");
    }
    return std::nullopt;
}

RgbColor clamped(const RgbColor& c) {
    return {std::clamp(c[0], 0.0f, 1.0f), std::clamp(c[1], 0.0f, 1.0f),
            std::clamp(c[2], 0.0f, 1.0f)};
}

// The compositor's Levels gamma curve at a normalised input.
float levels_gamma_curve(float x, float g) {
    const float p = 1.0f / g;
    if (g <= 1.0f) {
        return std::pow(x, p);
    }
    const float f = std::pow(2.0f, g);
    const float e = std::pow((1.0f - p / 2.2f) / (f * 0.54545456f), 1.0f / (1.0f - p));
    if (x >= e || e <= 0.0f) {
        return std::pow(x, p);
    }
    const float k = (e * f - std::pow(e, p)) / std::pow(e, 2.2f);
    return std::isfinite(k) ? f * x - k * std::pow(x, 2.2f) : std::pow(x, p);
}

// The gamma that maps the channel value s to the luma l, by bisection over ln(gamma).
void neutral_gamma(doc::LevelsChannel& c, float s, float l) {
    const float x = (s - c.in_black) / std::max(c.in_white - c.in_black, kEps);
    if (!(x > 0.0f && x < 1.0f)) {
        return;
    }
    const float d = c.out_white - c.out_black;
    if (std::fabs(d) < kEps) {
        return;
    }
    const float t = (l - c.out_black) / d;
    if (!(t > 0.0f && t < 1.0f)) {
        return;
    }
    float lo = -4.6051702f, hi = 2.3015845f;
    for (int step = 0; step < 40; ++step) {
        const float m = (lo + hi) / 2.0f;
        const float gamma = std::max(std::exp(m), 0.01f);
        const float y = levels_gamma_curve(x, gamma);
        const float through = ((c.out_black + y * d) - c.out_black) / d;
        if (through < t) {
            lo = m;
        } else {
            hi = m;
        }
    }
    c.gamma = std::clamp(std::exp((lo + hi) / 2.0f), 0.01f, 9.99f);
}

void set_black(doc::LevelsChannel& c, float v) {
    c.in_black = v;
    c.in_white = std::min(std::max(c.in_white, c.in_black + kMinGap), 1.0f);
}

void set_white(doc::LevelsChannel& c, float v) {
    c.in_white = v;
    c.in_black = std::max(std::min(c.in_black, c.in_white - kMinGap), 0.0f);
}

void sort_by_input(doc::CurvePoints& p) {
    std::stable_sort(p.begin(), p.end(), [](const doc::CurvePoint& a, const doc::CurvePoint& b) {
        return a.input < b.input;
    });
}

// The composite output the gray point aims at: the luma, as the composite curve shows it.
float gray_target(const doc::CurvePoints& master, float l) {
    if (master.size() < 2 || master == doc::kIdentityCurve) {
        return std::clamp(l, 0.0f, 1.0f);
    }
    const compose::Lut lut = compose::curve_lut_from_points(master);
    if (lut.size() < 2) {
        return std::clamp(l, 0.0f, 1.0f);
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < lut.size(); ++i) {
        if (std::fabs(lut[i] - l) < std::fabs(lut[best] - l)) {
            best = i;
        }
    }
    return std::clamp(static_cast<float>(best) / static_cast<float>(lut.size() - 1), 0.0f, 1.0f);
}

void place_gray_point(doc::CurvePoints& curve, float x, float k) {
    doc::CurvePoints copy = curve;
    auto near = std::find_if(copy.begin(), copy.end(), [&](const doc::CurvePoint& p) {
        return std::fabs(p.input - x) < kSameInput;
    });
    if (near != copy.end()) {
        *near = {x, k};
    } else if (copy.size() >= kMaxCurvePoints) {
        std::size_t best = 1;
        for (std::size_t i = 2; i + 1 < copy.size(); ++i) {
            if (std::fabs(copy[i].input - x) < std::fabs(copy[best].input - x)) {
                best = i;
            }
        }
        copy[best] = {x, k};
    } else {
        copy.push_back({x, k});
    }
    sort_by_input(copy);
    if (curve_points_round_trip(copy, x, k)) {
        curve = std::move(copy);
        return;
    }
    if (curve.empty()) {
        return;
    }
    // The two points around x take the output instead.
    std::size_t above = 0;
    while (above < curve.size() && curve[above].input < x) {
        ++above;
    }
    std::size_t a = above == 0 ? 0 : above - 1;
    if (above == curve.size()) {
        a = curve.size() >= 2 ? curve.size() - 2 : 0;
    }
    curve[a].output = k;
    if (a + 1 < curve.size()) {
        curve[a + 1].output = k;
    }
}

}  // namespace

Result<doc::Adjustment> levels_eyedropper(const json& params, EyedropperPoint point,
                                          const RgbColor& color, ColorMode mode) {
    constexpr std::string_view kCmd = "levels eyedropper";
    if (auto e = check_sample(kCmd, point, color, mode)) {
        return tl::unexpected(*e);
    }
    auto read = parse_adjustment_params("levels", params, nullptr, mode);
    if (!read) {
        return read;
    }
    auto* lv = read->get<doc::adjust::Levels>();
    if (lv == nullptr) {
        return tl::unexpected(
            CommandError::invalid_params(std::string(kCmd), "expected a Levels adjustment"));
    }
    if (lv->space != doc::AdjustmentSpace::Rgb) {
        return tl::unexpected(CommandError::invalid_params(
            std::string(kCmd), "only RGB channel Levels are supported"));
    }
    const RgbColor c = clamped(color);
    if (mode == ColorMode::Grayscale) {
        const float v = (c[0] + c[1] + c[2]) / 3.0f;
        if (point == EyedropperPoint::Black) {
            set_black(lv->master, std::clamp(v, 0.0f, kMaxInBlack));
        } else {
            set_white(lv->master, std::clamp(v, kMinGap, 1.0f));
        }
        return read;
    }
    const float l = luma(c[0], c[1], c[2]);
    for (std::size_t k = 0; k < 3; ++k) {
        doc::LevelsChannel& ch = lv->per_channel[k];
        switch (point) {
            case EyedropperPoint::Black:
                set_black(ch, std::min(c[k], kMaxInBlack));
                break;
            case EyedropperPoint::White:
                set_white(ch, std::max(c[k], kMinGap));
                break;
            case EyedropperPoint::Gray:
                neutral_gamma(ch, c[k], l);
                break;
        }
    }
    return read;
}

Result<doc::Adjustment> curves_eyedropper(const json& params, EyedropperPoint point,
                                          const RgbColor& color, ColorMode mode) {
    constexpr std::string_view kCmd = "curves eyedropper";
    if (auto e = check_sample(kCmd, point, color, mode)) {
        return tl::unexpected(*e);
    }
    json prepared = params;
    if (prepared.is_object()) {
        prepared.erase("smooth");
        if (auto it = prepared.find("pencil"); it != prepared.end() && *it == json(true)) {
            *it = false;
        }
    }
    auto read = parse_adjustment_params("curves", prepared, nullptr, mode);
    if (!read) {
        return read;
    }
    auto* cv = read->get<doc::adjust::Curves>();
    if (cv == nullptr) {
        return tl::unexpected(
            CommandError::invalid_params(std::string(kCmd), "expected a Curves adjustment"));
    }
    const RgbColor c = clamped(color);
    const bool black = point == EyedropperPoint::Black;
    if (mode == ColorMode::Grayscale) {
        curve_set_end_point(cv->master, (c[0] + c[1] + c[2]) / 3.0f, black);
        return read;
    }
    if (point != EyedropperPoint::Gray) {
        for (std::size_t k = 0; k < 3; ++k) {
            curve_set_end_point(cv->per_channel[k], c[k], black);
        }
        if (!cv->master.empty()) {
            (black ? cv->master.front() : cv->master.back()).output = black ? 0.0f : 1.0f;
        }
        return read;
    }
    const float k = gray_target(cv->master, luma(c[0], c[1], c[2]));
    for (std::size_t ch = 0; ch < 3; ++ch) {
        place_gray_point(cv->per_channel[ch], c[ch], k);
    }
    return read;
}

void curve_set_end_point(doc::CurvePoints& points, float x, bool black) {
    x = std::clamp(x, 0.0f, 1.0f);
    if (points.empty()) {
        return;
    }
    doc::CurvePoints copy = points;
    for (auto& p : copy) {
        p.input = black ? p.input * (1.0f - x) + x : p.input * x;
    }
    if (black) {
        copy.front() = {x, 0.0f};
    } else {
        copy.back() = {x, 1.0f};
    }
    if (curve_points_round_trip(copy, x, black ? 0.0f : 1.0f)) {
        points = std::move(copy);
        return;
    }
    const std::size_t n = points.size();
    if (black) {
        points[n - 1].output = 0.0f;
        if (n >= 2) {
            points[n - 2].output = 0.0f;
        }
    } else {
        points[0].output = 1.0f;
        if (n >= 2) {
            points[1].output = 1.0f;
        }
    }
}

bool curve_points_round_trip(const doc::CurvePoints& points, float x, float y) {
    const json written = curve_points_to_params(points);
    auto back = parse_curve_points("curves eyedropper", "curve", written);
    if (!back || back->size() != written.size()) {
        return false;
    }
    const double tx = std::round(static_cast<double>(x) * 25500.0) / 25500.0;
    const double ty = std::round(static_cast<double>(y) * 25500.0) / 25500.0;
    return std::any_of(back->begin(), back->end(), [&](const doc::CurvePoint& p) {
        return std::fabs(p.input - tx) <= 1e-6 && std::fabs(p.output - ty) <= 1e-6;
    });
}

}  // namespace velmora::engine::adjust_params
