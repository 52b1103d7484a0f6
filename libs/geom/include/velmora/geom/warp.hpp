// Warps of a rectangular box: sixteen parametric styles driven by bend and two distortions, and
// custom or cylinder meshes. A parametric style becomes an envelope (one bicubic patch over the
// box); every warp maps points, knows when it is the identity and converts to a mesh.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/geom/bezier_mesh.hpp"

namespace velmora::geom {

enum class WarpStyle : std::uint8_t {
    None,
    Custom,
    Arc,
    ArcLower,
    ArcUpper,
    Arch,
    Bulge,
    ShellLower,
    ShellUpper,
    Flag,
    Wave,
    Fish,
    Rise,
    Fisheye,
    Inflate,
    Squeeze,
    Twist,
    Cylinder,
};
inline constexpr std::size_t kWarpStyleCount = 18;

/// The style's name ("arcLower") and its PSD name ("warpArcLower").
std::string_view name(WarpStyle s);
std::string_view psd_name(WarpStyle s);
/// Parses a style name or PSD name, ignoring white space and ASCII case; none when unknown.
std::optional<WarpStyle> parse_warp_style(std::string_view text);

/// One bicubic patch over the box: control points in unit box coordinates, P[row][column].
struct WarpEnvelope {
    std::array<std::array<Point, 4>, 4> grid{};
    Point origin;
    Point size;

    /// Bicubic evaluation of the point's unit coordinates, without clamping.
    Point map_point(Point p) const;
    /// A one-patch mesh in absolute coordinates.
    BezierMesh to_mesh() const;
};

/// Bounds of a warp box: left, top, right, bottom.
using WarpBounds = std::array<double, 4>;

/// The envelope of a parametric style (2..16), or none when the style has no effect there:
/// another style, an empty or NaN box, or all three amounts 0. Amounts are percentages,
/// clamped to ±100; non-finite ones count as 0.
std::optional<WarpEnvelope> warp_envelope(WarpStyle style, double bend, double h_distort,
                                          double v_distort, bool vertical,
                                          const WarpBounds& bounds);

/// The cylinder mesh of [left, bottom, right, top, topDepth, bottomDepth, wrap], or none unless
/// there are seven finite values with right > left.
std::optional<BezierMesh> cylinder_mesh(const std::vector<double>& values);

struct Warp {
    WarpStyle style = WarpStyle::None;
    double bend = 0.0;
    double h_distort = 0.0;
    double v_distort = 0.0;
    bool vertical = false;
    WarpBounds bounds{};
    std::optional<BezierMesh> mesh;
    std::vector<double> values;

    /// A cylinder warp of these values over the box, or none when they give no mesh.
    static std::optional<Warp> cylinder(const std::vector<double>& values, const WarpBounds& b);
    Point map_point(Point p) const;
    bool is_identity() const;
    /// A mesh that represents the warp; cols and rows are clamped to 1..64.
    BezierMesh to_mesh(std::uint32_t cols, std::uint32_t rows) const;

    friend bool operator==(const Warp&, const Warp&) = default;
};

}  // namespace velmora::geom
