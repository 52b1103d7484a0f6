// Forward and inverse evaluation of tone curves. Sampled curves work in single precision;
// the others in double precision.
#include "velmora/cms/tone_curve.hpp"

#include <cmath>
#include <limits>

namespace velmora::cms {

namespace {

float clamp01f(float x) {
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}

// Saturating float-to-unsigned conversion of a non-negative value.
std::size_t floor_index(float s) {
    if (!(s > 0.0f))
        return 0;
    if (s >= 4294967295.0f)
        return 4294967295u;
    return static_cast<std::size_t>(s);
}

double power_part(double t, double g) {
    return t > 0.0 ? std::pow(t, g) : 0.0;
}
double root_part(double v, double g) {
    return v > 0.0 ? std::pow(v, 1.0 / g) : 0.0;
}

double odd_pow(double x, double g) {
    return x < 0.0 ? -std::pow(-x, g) : std::pow(x, g);
}

float eval_sampled(const std::vector<float>& t, double xd) {
    const float x = static_cast<float>(xd);
    if (t.empty())
        return x;
    if (t.size() == 1)
        return t[0];
    const std::size_t n = t.size();
    const float s = clamp01f(x) * static_cast<float>(n - 1);
    std::size_t k = floor_index(s);
    if (k > n - 2)
        k = n - 2;
    return t[k] + (t[k + 1] - t[k]) * (s - static_cast<float>(k));
}

double bisect_inverse(const ToneCurve& c, double y) {
    const double f0 = c.eval(0.0);
    const double f1 = c.eval(1.0);
    const bool decreasing = !(f0 <= f1);
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 60; ++i) {
        const double m = (lo + hi) * 0.5;
        const double v = c.eval(m);
        if ((v < y) != decreasing) {
            lo = m;
        } else {
            hi = m;
        }
    }
    return (lo + hi) * 0.5;
}

}  // namespace

ToneCurve ToneCurve::gamma_curve(double g) {
    ToneCurve c;
    c.kind = Kind::Gamma;
    c.gamma = g;
    return c;
}

ToneCurve ToneCurve::parametric(std::uint16_t type, const CurveParams& p) {
    ToneCurve c;
    c.kind = Kind::Parametric;
    c.function_type = type;
    c.params = p;
    return c;
}

ToneCurve ToneCurve::sampled(std::vector<float> v) {
    ToneCurve c;
    c.kind = Kind::Sampled;
    c.values = std::move(v);
    return c;
}

double parametric_eval(std::uint16_t type, const CurveParams& p, double x) {
    const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
    const double t = a * x + b;
    switch (type) {
        case 0:
            return odd_pow(x, g);
        case 1:
            return (a != 0.0 && x >= -b / a) ? power_part(t, g) : 0.0;
        case 2:
            return (a != 0.0 && x >= -b / a) ? c + power_part(t, g) : c;
        case 3:
            if (x < 0.0 && b == 0.0 && d == 0.0)
                return -parametric_eval(3, p, -x);
            return x >= d ? power_part(t, g) : c * x;
        default:
            return x >= d ? e + power_part(t, g) : c * x + f;
    }
}

std::optional<double> parametric_inverse(std::uint16_t type, const CurveParams& p, double y) {
    const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
    if (std::fabs(g) < 1e-12)
        return std::nullopt;
    if (type == 0)
        return y < 0.0 ? -std::pow(-y, 1.0 / g) : std::pow(y, 1.0 / g);
    if (a == 0.0)
        return std::nullopt;
    switch (type) {
        case 1:
            return y > 0.0 ? (root_part(y, g) - b) / a : -b / a;
        case 2:
            return y > c ? (root_part(y - c, g) - b) / a : -b / a;
        case 3: {
            if (y < 0.0 && b == 0.0 && d == 0.0) {
                const auto r = parametric_inverse(3, p, -y);
                return r ? std::optional<double>(-*r) : std::nullopt;
            }
            const double h = power_part(a * d + b, g);
            if (y >= h)
                return (root_part(y, g) - b) / a;
            return c == 0.0 ? 0.0 : y / c;
        }
        default: {
            const double h = e + power_part(a * d + b, g);
            if (y >= h)
                return (root_part(y - e, g) - b) / a;
            return c == 0.0 ? 0.0 : (y - f) / c;
        }
    }
}

double ToneCurve::eval(double x) const {
    switch (kind) {
        case Kind::Identity:
            return x;
        case Kind::Gamma:
            return odd_pow(x, gamma);
        case Kind::Parametric:
            return parametric_eval(function_type, params, x);
        case Kind::Sampled:
            return eval_sampled(values, x);
    }
    return x;
}

double ToneCurve::eval_inverse(double y) const {
    switch (kind) {
        case Kind::Identity:
            return y;
        case Kind::Gamma:
            if (std::fabs(gamma) < 1e-12)
                return y;
            return odd_pow(y, 1.0 / gamma);
        case Kind::Parametric:
            if (auto v = parametric_inverse(function_type, params, y))
                return *v;
            return bisect_inverse(*this, y);
        case Kind::Sampled:
            return invert_sampled_curve(values, static_cast<float>(y));
    }
    return y;
}

std::vector<float> ToneCurve::sample(std::size_t n) const {
    std::vector<float> out(n);
    const double den = n > 1 ? static_cast<double>(n - 1) : 1.0;
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(eval(i / den));
    return out;
}

bool ToneCurve::is_identity() const {
    switch (kind) {
        case Kind::Identity:
            return true;
        case Kind::Gamma:
            return std::fabs(gamma - 1.0) < 1e-9;
        case Kind::Parametric:
            return function_type == 0 && std::fabs(params[0] - 1.0) < 1e-9;
        case Kind::Sampled: {
            const std::size_t m = values.size();
            if (m <= 1)
                return true;
            for (std::size_t j = 0; j < m; ++j) {
                const double ideal = static_cast<double>(j) / static_cast<double>(m - 1);
                if (!(std::fabs(values[j] - ideal) < 1.5259021896696422e-05))
                    return false;
            }
            return true;
        }
    }
    return false;
}

float search_sampled_curve(std::span<const float> t, float y, bool increasing, float lo_result,
                           float hi_result) {
    const std::size_t n = t.size();
    if (n < 2)
        return y;
    if (increasing) {
        if (y <= t[0])
            return lo_result;
        if (y >= t[n - 1])
            return hi_result;
    } else {
        if (y <= t[n - 1])
            return hi_result;
        if (y >= t[0])
            return lo_result;
    }
    std::size_t lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        const std::size_t m = (lo + hi) / 2;
        const bool go_up = increasing ? (y > t[m]) : (y <= t[m]);
        if (go_up) {
            lo = m;
        } else {
            hi = m;
        }
    }
    const float d = t[hi] - t[lo];
    const float frac = std::fabs(d) > 1e-12f ? (y - t[lo]) / d : 0.5f;
    return (static_cast<float>(lo) + frac) / static_cast<float>(n - 1);
}

float invert_sampled_curve(std::span<const float> t, float y) {
    const std::size_t n = t.size();
    if (n < 2)
        return y;
    const float first = t[0], last = t[n - 1];
    // First index whose value differs from the first by more than 1e-7 (leading flat run).
    std::size_t lo = 0, hi = n;
    while (lo < hi) {
        const std::size_t m = (lo + hi) / 2;
        if (std::fabs(t[m] - first) <= 1e-7f) {
            lo = m + 1;
        } else {
            hi = m;
        }
    }
    const std::size_t lo_index = lo == 0 ? 0 : std::min(lo - 1, n - 1);
    // First index whose value lies within 1e-7 of the last (trailing flat run).
    lo = 0;
    hi = n - 1;
    while (lo < hi) {
        const std::size_t m = (lo + hi) / 2;
        if (std::fabs(t[m] - last) <= 1e-7f) {
            hi = m;
        } else {
            lo = m + 1;
        }
    }
    const std::size_t hi_index = lo;
    const bool increasing = last >= first;
    const float den = static_cast<float>(n - 1);
    return search_sampled_curve(t, y, increasing, static_cast<float>(lo_index) / den,
                                static_cast<float>(hi_index) / den);
}

}  // namespace velmora::cms
