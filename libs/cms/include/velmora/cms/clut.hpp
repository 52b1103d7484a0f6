// Multidimensional colour look-up tables: a regular grid over 1..15 inputs with 1..15 values
// per node, evaluated linearly (one input), tetrahedrally (three, and four as two blended
// slices) or multilinearly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::cms {

class Clut {
public:
    /// Takes over the grid and the node values (first input slowest, outputs innermost).
    /// Dimensions outside 1..15 or a data length that does not match the grid are broken
    /// contracts and throw std::logic_error ("bad CLUT dimensions", "CLUT data length").
    Clut(std::vector<std::uint32_t> grid_points, std::uint32_t outputs, std::vector<float> data);

    const std::vector<std::uint32_t>& grid_points() const { return grid_points_; }
    const std::vector<float>& data() const { return data_; }
    const std::vector<std::size_t>& strides() const { return strides_; }
    std::uint32_t inputs() const { return static_cast<std::uint32_t>(grid_points_.size()); }
    std::uint32_t outputs() const { return outputs_; }

    /// Inputs are clamped to 0..1; writes outputs() values, unclamped.
    void eval(const float* in, float* out) const;
    void eval_1d(float x, float* out) const;
    void eval_tetrahedral(std::size_t base, const std::array<std::size_t, 3>& steps,
                          const std::array<float, 3>& f, float* out) const;
    void eval_multilinear(const float* in, float* out) const;

    friend bool operator==(const Clut& a, const Clut& b) {
        return a.grid_points_ == b.grid_points_ && a.outputs_ == b.outputs_ && a.data_ == b.data_;
    }

private:
    std::vector<std::uint32_t> grid_points_;
    std::vector<float> data_;
    std::vector<std::size_t> strides_;
    std::uint32_t outputs_ = 0;
};

}  // namespace velmora::cms
