// The printing model behind the coated CMYK profile: a Yule-Nielsen modified Neugebauer model
// of four inks with dot gain, a gamut boundary, and the numerical inversion into Lab-to-CMYK
// tables with a total ink limit and grey-component replacement.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velmora/cms/profile.hpp"

namespace velmora::cms {

struct SynthParams {
    std::string description = "Velmora Coated CMYK (synthetic, 300% TAC, medium GCR)";
    double tac = 3.0;
    double gcr_start = 0.2;
    double gcr_max = 0.95;
    double gcr_exponent = 1.1;
    std::array<double, 4> dot_gain{0.14, 0.14, 0.14, 0.17};
    unsigned a2b_grid = 11;
    unsigned b2a_grid = 21;
};

struct InkModel {
    std::array<std::array<double, 3>, 16> roots{};
    std::array<double, 4> dot_gain{};
    std::array<double, 3> paper{};
};

struct GamutBoundary {
    std::vector<double> table;  // rows x cols, row-major
    int rows = 41;
    int cols = 72;
    double min_l = 100.0;
};

struct CmySolution {
    double c = 0, m = 0, y = 0, error = 0;
};
struct CmykSolution {
    double c = 0, m = 0, y = 0, k = 0, error = 0;
};

InkModel ink_model_new(const std::array<double, 4>& dot_gain);
std::array<double, 3> ink_cmyk_to_xyz(const InkModel& m, double c, double mg, double y, double k);
std::array<double, 3> ink_cmyk_to_lab(const InkModel& m, double c, double mg, double y, double k);
std::array<double, 3> project_to_ink_budget(double c, double m, double y, double budget);
CmySolution solve_cmy_for_lab(const InkModel& model, const std::array<double, 3>& lab, double k,
                              double budget, const std::vector<std::array<double, 3>>& seeds);
CmykSolution solve_cmyk_for_lab(const InkModel& model, const SynthParams& p,
                                const std::array<double, 3>& lab,
                                const std::optional<std::array<double, 3>>& previous);
GamutBoundary build_gamut_boundary(const InkModel& model, const SynthParams& p);
Clut build_a2b_table(const InkModel& model, const SynthParams& p);
Clut build_b2a_table(const InkModel& model, const SynthParams& p, const GamutBoundary* boundary);
LutTag lut_pipeline_from_clut(Clut clut);
IccProfile synth_cmyk_profile(const SynthParams& p);
IccProfile synthesize_coated_cmyk();

}  // namespace velmora::cms

namespace velmora::cms {

/// The stored serialisation of the coated CMYK profile (generated data; empty before the
/// first generation, in which case the profile is synthesised).
std::span<const std::uint8_t> coated_cmyk_stored_bytes();

}  // namespace velmora::cms
