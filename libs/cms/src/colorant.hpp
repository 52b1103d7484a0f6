// Colorant matrices from primaries and the Bradford chromatic adaptation.
#pragma once

#include <optional>

#include "velmora/cms/profile.hpp"

namespace velmora::cms {

struct Chromaticity {
    double x = 0.0, y = 0.0;
};

/// Linear RGB to XYZ (rows X, Y, Z; columns red, green, blue) mapping white RGB to `white`;
/// none when the primaries do not span XYZ.
std::optional<Matrix3> colorant_matrix_from_primaries(Chromaticity r, Chromaticity g,
                                                      Chromaticity b, const Xyz& white);
/// Maps XYZ relative to `src` white to XYZ relative to `dst` white.
Matrix3 bradford_adaptation_matrix(const Xyz& src, const Xyz& dst);

Matrix3 multiply(const Matrix3& a, const Matrix3& b);

}  // namespace velmora::cms
