// Synthesis of the coated CMYK profile from its printing model. A pure function of the
// parameters: the reverse tables solve their rows in parallel, each row in order, and collect
// them by index, so the bytes do not depend on the thread count.
#include "synth.hpp"

#include <algorithm>
#include <cmath>

#include <tbb/parallel_for.h>

#include "velmora/cms/builtin.hpp"

namespace velmora::cms {

namespace {

using Vec3 = std::array<double, 3>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

constexpr Vec3 kBasePrimaries[8] = {
    {0.8448159327719462, 0.8761832947230308, 0.7456608434685145},
    {0.1502038132682221, 0.2292984285948583, 0.52847851490426},
    {0.33032975434418177, 0.1679445651728238, 0.1501469225310832},
    {0.05668110849849438, 0.041002091106646446, 0.15668019716588216},
    {0.6916513004408217, 0.741641339333306, 0.07035091775179023},
    {0.08155645580677355, 0.18418651851244416, 0.06741661916480637},
    {0.30197774254867576, 0.16019452929599412, 0.022970684408179922},
    {0.03664265895998196, 0.03800317253679938, 0.0313488170256058},
};
constexpr Vec3 kFloor = {0.005068895596631678, 0.005257099768338185, 0.004473965060811087};
constexpr Vec3 kBlackSolid = {0.01517262312082291, 0.01573597087826479, 0.012843218915571707};
constexpr Vec3 kPaperLessFloor = {0.8397470371753145, 0.8709261949546926, 0.7411868784077034};

double clamp01(double v) {
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

double lab_f(double t) {
    return t > 0.008856451679035631 ? std::cbrt(t) : (903.2962962962963 * t + 16.0) / 116.0;
}

// Round to nearest, halves away from zero.
double round_half_away(double v) {
    return std::round(v);
}

double sq_error(const Vec3& a, const Vec3& b) {
    const double dl = a[0] - b[0], da = a[1] - b[1], db = a[2] - b[2];
    return dl * dl + da * da + db * db;
}

// Solves A x = g by the explicit inverse; false when A is singular.
bool solve3(const double (&a)[9], const Vec3& g, Vec3& x) {
    const double det = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
                       a[2] * (a[3] * a[7] - a[4] * a[6]);
    if (!std::isfinite(det) || std::fabs(det) < 1e-12)
        return false;
    const double inv[9] = {(a[4] * a[8] - a[5] * a[7]) / det, (a[2] * a[7] - a[1] * a[8]) / det,
                           (a[1] * a[5] - a[2] * a[4]) / det, (a[5] * a[6] - a[3] * a[8]) / det,
                           (a[0] * a[8] - a[2] * a[6]) / det, (a[2] * a[3] - a[0] * a[5]) / det,
                           (a[3] * a[7] - a[4] * a[6]) / det, (a[1] * a[6] - a[0] * a[7]) / det,
                           (a[0] * a[4] - a[1] * a[3]) / det};
    for (int i = 0; i < 3; ++i)
        x[i] = inv[i * 3] * g[0] + inv[i * 3 + 1] * g[1] + inv[i * 3 + 2] * g[2];
    return true;
}

struct SeedResult {
    Vec3 x;
    double e;
};

// Damped least squares from one seed.
SeedResult refine_seed(const InkModel& model, const Vec3& target, double k, double budget,
                       const Vec3& seed) {
    auto eval = [&](const Vec3& v) { return ink_cmyk_to_lab(model, v[0], v[1], v[2], k); };
    Vec3 x = project_to_ink_budget(seed[0], seed[1], seed[2], budget);
    Vec3 lab = eval(x);
    double e = sq_error(lab, target);
    double lambda = 0.001;
    for (int iter = 0; iter < 60; ++iter) {
        double j[3][3];  // j[row: L, a, b][col: C, M, Y]
        for (int c = 0; c < 3; ++c) {
            Vec3 xp = x;
            xp[c] += 1e-5;
            const Vec3 lp = eval(xp);
            for (int r = 0; r < 3; ++r)
                j[r][c] = (lp[r] - lab[r]) / 1e-5;
        }
        const Vec3 res = {lab[0] - target[0], lab[1] - target[1], lab[2] - target[2]};
        double jtj[9];
        Vec3 g;
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) {
                jtj[a * 3 + b] = j[0][a] * j[0][b] + j[1][a] * j[1][b] + j[2][a] * j[2][b];
            }
            g[a] = -(j[0][a] * res[0] + j[1][a] * res[1] + j[2][a] * res[2]);
        }
        bool accepted = false;
        Vec3 xn{}, labn{};
        double en = 0.0;
        for (int tries = 0; tries < 8; ++tries) {
            double a[9];
            std::copy(jtj, jtj + 9, a);
            for (int d = 0; d < 3; ++d)
                a[d * 4] += lambda * (jtj[d * 4] + 1.0);
            Vec3 delta;
            if (solve3(a, g, delta)) {
                xn = project_to_ink_budget(x[0] + delta[0], x[1] + delta[1], x[2] + delta[2],
                                           budget);
                labn = eval(xn);
                en = sq_error(labn, target);
                if (en < e) {
                    accepted = true;
                    break;
                }
            }
            lambda *= 10.0;
        }
        if (!accepted)
            break;
        const double change =
            std::max({std::fabs(xn[0] - x[0]), std::fabs(xn[1] - x[1]), std::fabs(xn[2] - x[2])});
        x = xn;
        lab = labn;
        e = en;
        if (change <= 1e-9 || e < 1e-10)
            break;
        lambda = std::max(0.3 * lambda, 1e-9);
    }
    return {x, e};
}

double boundary_cell(const GamutBoundary& b, int row, int col) {
    row = std::clamp(row, 0, b.rows - 1);
    col = ((col % b.cols) + b.cols) % b.cols;
    return b.table[static_cast<std::size_t>(row) * b.cols + col];
}

Vec3 perceptual_target(const GamutBoundary& b, const Vec3& lab) {
    const double l2 = b.min_l + (100.0 - b.min_l) * std::min(lab[0], 100.0) / 100.0;
    const double c = std::hypot(lab[1], lab[2]);
    if (c < 1e-9)
        return {l2, 0.0, 0.0};
    const double theta = std::atan2(lab[2], lab[1]);
    const double h = theta < 0.0 ? theta + kTwoPi : theta;
    const double u = h / kTwoPi * 72.0;
    const double r = clamp01(l2 / 100.0) * 40.0;
    const int r0 = static_cast<int>(std::floor(r));
    const int r1 = std::min(r0 + 1, 40);
    const int u0 = static_cast<int>(std::floor(u));
    const double fu = u - u0, fr = r - r0;
    const double a0 = boundary_cell(b, r0, u0), a1 = boundary_cell(b, r0, u0 + 1);
    const double b0 = boundary_cell(b, r1, u0), b1 = boundary_cell(b, r1, u0 + 1);
    const double lo = a0 + (a1 - a0) * fu;
    const double hi = b0 + (b1 - b0) * fu;
    const double cb = std::max(lo + (hi - lo) * fr, 0.001);
    const double w = 0.8 * cb;
    const double c2 = c > w ? w + (cb - w) * std::tanh((c - w) / (cb - w)) : c;
    return {l2, c2 * std::cos(theta), c2 * std::sin(theta)};
}

}  // namespace

InkModel ink_model_new(const std::array<double, 4>& dot_gain) {
    InkModel m;
    m.dot_gain = dot_gain;
    m.paper = kBasePrimaries[0];
    std::array<Vec3, 16> p{};
    for (int i = 0; i < 8; ++i)
        p[i] = kBasePrimaries[i];
    for (int i = 8; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) {
            p[i][c] = kFloor[c] + (p[i - 8][c] - kFloor[c]) * kBlackSolid[c] / kPaperLessFloor[c];
        }
    }
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c)
            m.roots[i][c] = std::sqrt(std::max(p[i][c], 0.0));
    }
    return m;
}

std::array<double, 3> ink_cmyk_to_xyz(const InkModel& m, double c, double mg, double y, double k) {
    const double in[4] = {c, mg, y, k};
    double v[4];
    for (int i = 0; i < 4; ++i) {
        const double x = clamp01(in[i]);
        v[i] = clamp01(x + 4.0 * m.dot_gain[i] * x * (1.0 - x));
    }
    Vec3 r{0.0, 0.0, 0.0};
    for (int i = 0; i < 16; ++i) {
        double w = 1.0;
        for (int ink = 0; ink < 4; ++ink)
            w *= (i >> ink) & 1 ? v[ink] : 1.0 - v[ink];
        if (w == 0.0)
            continue;
        for (int ch = 0; ch < 3; ++ch)
            r[ch] += w * m.roots[i][ch];
    }
    return {r[0] * r[0], r[1] * r[1], r[2] * r[2]};
}

std::array<double, 3> ink_cmyk_to_lab(const InkModel& m, double c, double mg, double y, double k) {
    const Vec3 xyz = ink_cmyk_to_xyz(m, c, mg, y, k);
    const double xr = xyz[0] * 0.9642 / m.paper[0];
    const double yr = xyz[1] / m.paper[1];
    const double zr = xyz[2] * 0.8249 / m.paper[2];
    const double fx = lab_f(xr / 0.9642), fy = lab_f(yr / 1.0), fz = lab_f(zr / 0.8249);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

std::array<double, 3> project_to_ink_budget(double c, double m, double y, double budget) {
    Vec3 v{c, m, y};
    for (int round = 0; round < 4; ++round) {
        for (double& x : v)
            x = clamp01(x);
        const double sum = v[0] + v[1] + v[2];
        if (sum <= budget + 1e-12)
            break;
        int n = 0;
        for (double x : v)
            n += x > 0.0 ? 1 : 0;
        const double d = (sum - budget) / std::max(n, 1);
        for (double& x : v) {
            if (x > 0.0)
                x -= d;
        }
    }
    return v;
}

CmySolution solve_cmy_for_lab(const InkModel& model, const std::array<double, 3>& lab, double k,
                              double budget, const std::vector<std::array<double, 3>>& seeds) {
    std::optional<SeedResult> best;
    for (const Vec3& s : seeds) {
        const SeedResult r = refine_seed(model, lab, k, budget, s);
        if (!best || r.e < best->e)
            best = r;
        if (best->e < 1e-6)
            break;
    }
    if (!best)
        return {};
    return {best->x[0], best->x[1], best->x[2], std::sqrt(best->e)};
}

CmykSolution solve_cmyk_for_lab(const InkModel& model, const SynthParams& p,
                                const std::array<double, 3>& lab,
                                const std::optional<std::array<double, 3>>& previous) {
    std::vector<Vec3> seeds;
    if (previous)
        seeds.push_back(*previous);
    for (const Vec3& s : {Vec3{0.3, 0.3, 0.3}, Vec3{0.05, 0.05, 0.05}, Vec3{0.8, 0.8, 0.8},
                          Vec3{0.9, 0.2, 0.2}, Vec3{0.2, 0.9, 0.9}}) {
        seeds.push_back(s);
    }
    const CmySolution free = solve_cmy_for_lab(model, lab, 0.0, 3.0, seeds);
    const double g = std::min({free.c, free.m, free.y});
    double k = 0.0;
    if (g > p.gcr_start) {
        k = p.gcr_max * std::pow((g - p.gcr_start) / (1.0 - p.gcr_start), p.gcr_exponent);
    }
    std::vector<Vec3> seeds2 = {
        {std::max(free.c - k, 0.0), std::max(free.m - k, 0.0), std::max(free.y - k, 0.0)},
        {free.c, free.m, free.y}};
    seeds2.insert(seeds2.end(), seeds.begin(), seeds.end());
    const CmySolution s = solve_cmy_for_lab(model, lab, k, std::max(p.tac - k, 0.0), seeds2);
    return {s.c, s.m, s.y, k, s.error};
}

GamutBoundary build_gamut_boundary(const InkModel& model, const SynthParams& p) {
    GamutBoundary b;
    std::vector<double> cells(static_cast<std::size_t>(b.rows) * b.cols, 0.0);
    for (int ci = 0; ci <= 20; ++ci) {
        for (int mi = 0; mi <= 20; ++mi) {
            for (int yi = 0; yi <= 20; ++yi) {
                for (int ki = 0; ki <= 10; ++ki) {
                    const double c = ci / 20.0, m = mi / 20.0, y = yi / 20.0, k = ki / 10.0;
                    if (c + m + y + k > p.tac + 1e-9)
                        continue;
                    const Vec3 lab = ink_cmyk_to_lab(model, c, m, y, k);
                    const double chroma = std::hypot(lab[1], lab[2]);
                    double h = std::atan2(lab[2], lab[1]);
                    if (h < 0.0)
                        h += kTwoPi;
                    const int row =
                        std::clamp(static_cast<int>(round_half_away(lab[0] / 100.0 * 40.0)), 0, 40);
                    const int col = static_cast<int>(round_half_away(h / kTwoPi * 72.0)) % 72;
                    double& cell = cells[static_cast<std::size_t>(row) * b.cols + col];
                    cell = std::max(cell, chroma);
                    b.min_l = std::min(b.min_l, lab[0]);
                }
            }
        }
    }
    GamutBoundary dil = b;
    dil.table = cells;
    for (int r = 0; r < b.rows; ++r) {
        for (int c = 0; c < b.cols; ++c) {
            double v = 0.0;
            for (int dr = -1; dr <= 1; ++dr) {
                for (int dc = -1; dc <= 1; ++dc)
                    v = std::max(v, boundary_cell(dil, r + dr, c + dc));
            }
            cells[static_cast<std::size_t>(r) * b.cols + c] = v;
        }
    }
    // `cells` now holds the dilated table; smooth it into the result.
    dil.table = cells;
    b.table.assign(cells.size(), 0.0);
    for (int r = 0; r < b.rows; ++r) {
        for (int c = 0; c < b.cols; ++c) {
            double s = 0.0;
            for (int dr = -1; dr <= 1; ++dr) {
                for (int dc = -1; dc <= 1; ++dc)
                    s += boundary_cell(dil, r + dr, c + dc);
            }
            b.table[static_cast<std::size_t>(r) * b.cols + c] = s / 9.0;
        }
    }
    return b;
}

Clut build_a2b_table(const InkModel& model, const SynthParams& p) {
    const unsigned g = p.a2b_grid;
    const double den = g - 1;
    std::vector<float> data;
    data.reserve(std::size_t(g) * g * g * g * 3);
    for (unsigned c = 0; c < g; ++c) {
        for (unsigned m = 0; m < g; ++m) {
            for (unsigned y = 0; y < g; ++y) {
                for (unsigned k = 0; k < g; ++k) {
                    const Vec3 lab = ink_cmyk_to_lab(model, c / den, m / den, y / den, k / den);
                    data.push_back(static_cast<float>(clamp01(lab[0] / 100.390625)));
                    data.push_back(static_cast<float>(clamp01((lab[1] + 128.0) * 256.0 / 65535.0)));
                    data.push_back(static_cast<float>(clamp01((lab[2] + 128.0) * 256.0 / 65535.0)));
                }
            }
        }
    }
    return Clut({g, g, g, g}, 3, std::move(data));
}

Clut build_b2a_table(const InkModel& model, const SynthParams& p, const GamutBoundary* boundary) {
    const unsigned g = p.b2a_grid;
    const double n = g - 1;
    std::vector<float> data(std::size_t(g) * g * g * 4);
    tbb::parallel_for(std::size_t{0}, std::size_t(g) * g, [&](std::size_t row) {
        const unsigned i = static_cast<unsigned>(row / g), j = static_cast<unsigned>(row % g);
        std::optional<Vec3> prev;
        for (unsigned k = 0; k < g; ++k) {
            Vec3 lab = {i / n * 100.0 * 65535.0 / 65280.0, j / n * 65535.0 / 256.0 - 128.0,
                        k / n * 65535.0 / 256.0 - 128.0};
            if (boundary)
                lab = perceptual_target(*boundary, lab);
            const CmykSolution s = solve_cmyk_for_lab(model, p, lab, prev);
            prev = Vec3{s.c, s.m, s.y};
            float* out = &data[(row * g + k) * 4];
            out[0] = static_cast<float>(s.c);
            out[1] = static_cast<float>(s.m);
            out[2] = static_cast<float>(s.y);
            out[3] = static_cast<float>(s.k);
        }
    });
    return Clut({g, g, g}, 4, std::move(data));
}

LutTag lut_pipeline_from_clut(Clut clut) {
    const std::uint32_t in = clut.inputs(), out = clut.outputs();
    const ToneCurve ramp = ToneCurve::sampled({0.0f, 1.0f});
    LutTag t;
    t.stages.push_back(Stage::curves_stage(std::vector<ToneCurve>(in, ramp)));
    t.stages.push_back(Stage::clut_stage(std::move(clut)));
    t.stages.push_back(Stage::curves_stage(std::vector<ToneCurve>(out, ramp)));
    t.inputs = in;
    t.outputs = out;
    t.encoding = LutEncoding::Lut16;
    return t;
}

IccProfile synth_cmyk_profile(const SynthParams& p) {
    const InkModel model = ink_model_new(p.dot_gain);
    Clut a2b = build_a2b_table(model, p);
    const GamutBoundary boundary = build_gamut_boundary(model, p);
    Clut colorimetric = build_b2a_table(model, p, nullptr);
    Clut perceptual = build_b2a_table(model, p, &boundary);
    IccProfile prof;
    const LutTag fwd = lut_pipeline_from_clut(std::move(a2b));
    const LutTag perc = lut_pipeline_from_clut(std::move(perceptual));
    prof.a_to_b = {fwd, fwd, fwd};
    prof.b_to_a = {perc, lut_pipeline_from_clut(std::move(colorimetric)), perc};
    prof.description = p.description;
    prof.copyright = std::string(kGeneratedCopyright);
    prof.profile_class = ProfileClass::Output;
    prof.color_space = IccColorSpace::of(ColorSpaceKind::Cmyk);
    prof.pcs_is_lab = true;
    prof.version_major = 4;
    prof.version_minor = 0x30;
    prof.rendering_intent = RenderingIntent::Perceptual;
    for (int c = 0; c < 3; ++c)
        prof.white_point[c] = std::round(model.paper[c] * 65536.0) / 65536.0;
    return IccProfile::reserialize(std::move(prof));
}

IccProfile synthesize_coated_cmyk() {
    return synth_cmyk_profile(SynthParams{});
}

}  // namespace velmora::cms
