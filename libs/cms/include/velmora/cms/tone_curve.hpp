// One-dimensional transfer functions of colour channels: identity, gamma, the ICC parametric
// function types and sampled tables, with forward and inverse evaluation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmora::cms {

using CurveParams = std::array<double, 7>;  // g, a, b, c, d, e, f

struct ToneCurve {
    enum class Kind : std::uint8_t { Identity = 0, Gamma = 1, Parametric = 2, Sampled = 3 };

    Kind kind = Kind::Identity;
    double gamma = 1.0;               // Gamma
    std::uint16_t function_type = 0;  // Parametric
    CurveParams params{};             // Parametric; parameters the type lacks are 0
    std::vector<float> values;        // Sampled, at evenly spaced inputs 0..1

    static ToneCurve identity() { return {}; }
    static ToneCurve gamma_curve(double g);
    static ToneCurve parametric(std::uint16_t type, const CurveParams& p);
    static ToneCurve sampled(std::vector<float> v);

    /// Forward value; inputs are not clamped except by Sampled curves.
    double eval(double x) const;
    /// The x with f(x) = y: analytic where possible, else bisection or table search.
    double eval_inverse(double y) const;
    /// n >= 2 values, entry i = eval(i/(n-1)) in single precision.
    std::vector<float> sample(std::size_t n) const;
    /// True for curves the pipeline simplification may drop.
    bool is_identity() const;

    friend bool operator==(const ToneCurve&, const ToneCurve&) = default;
};

double parametric_eval(std::uint16_t type, const CurveParams& p, double x);
/// Analytic inverse, or none when the parameters do not allow one.
std::optional<double> parametric_inverse(std::uint16_t type, const CurveParams& p, double y);
/// Inverse of a monotone sampled table (rising or falling), in single precision.
float invert_sampled_curve(std::span<const float> t, float y);
float search_sampled_curve(std::span<const float> t, float y, bool increasing, float lo_result,
                           float hi_result);

}  // namespace velmora::cms
