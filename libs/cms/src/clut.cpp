// Colour look-up table construction and interpolation, all in single precision.
#include "velmora/cms/clut.hpp"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "tetra.hpp"

namespace velmora::cms {

namespace {

struct Located {
    std::size_t offset = 0;
    std::size_t step = 0;
    float frac = 0.0f;
};

float clamp01f(float x) {
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}

Located locate(float v, std::uint32_t g, std::size_t stride) {
    if (g <= 1)
        return {};
    const float x = clamp01f(v) * static_cast<float>(g - 1);
    std::size_t k = x > 0.0f ? static_cast<std::size_t>(x) : 0;
    if (k > g - 2)
        k = g - 2;
    return {k * stride, stride, x - static_cast<float>(k)};
}

}  // namespace

Clut::Clut(std::vector<std::uint32_t> grid_points, std::uint32_t outputs, std::vector<float> data)
    : grid_points_(std::move(grid_points)), data_(std::move(data)), outputs_(outputs) {
    const std::size_t n = grid_points_.size();
    if (outputs_ < 1 || outputs_ > 15 || n < 1 || n > 15) {
        throw std::logic_error("bad CLUT dimensions");
    }
    strides_.assign(n, 0);
    std::size_t stride = outputs_;
    for (std::size_t i = n; i-- > 0;) {
        strides_[i] = stride;
        stride *= std::max<std::uint32_t>(grid_points_[i], 1);
    }
    if (data_.size() != stride) {
        throw std::logic_error(
            fmt::format("CLUT data length ({} against {})", data_.size(), stride));
    }
}

void Clut::eval(const float* in, float* out) const {
    const std::uint32_t n = inputs();
    if (n == 1) {
        eval_1d(in[0], out);
        return;
    }
    if (n == 3) {
        std::size_t base = 0;
        std::array<std::size_t, 3> steps{};
        std::array<float, 3> f{};
        for (int i = 0; i < 3; ++i) {
            const Located l = locate(in[i], grid_points_[i], strides_[i]);
            base += l.offset;
            steps[i] = l.step;
            f[i] = l.frac;
        }
        eval_tetrahedral(base, steps, f, out);
        return;
    }
    if (n == 4) {
        std::size_t base = 0;
        Located l[4];
        for (int i = 0; i < 4; ++i) {
            l[i] = locate(in[i], grid_points_[i], strides_[i]);
            base += l[i].offset;
        }
        const std::array<std::size_t, 3> steps{l[1].step, l[2].step, l[3].step};
        const std::array<float, 3> f{l[1].frac, l[2].frac, l[3].frac};
        float a[15] = {};
        eval_tetrahedral(base, steps, f, a);
        if (l[0].frac > 0.0f && l[0].step != 0) {
            float b[15] = {};
            eval_tetrahedral(base + l[0].step, steps, f, b);
            for (std::uint32_t j = 0; j < outputs_; ++j)
                out[j] = a[j] + (b[j] - a[j]) * l[0].frac;
        } else {
            std::copy(a, a + outputs_, out);
        }
        return;
    }
    eval_multilinear(in, out);
}

void Clut::eval_1d(float x, float* out) const {
    const std::uint32_t g = grid_points_[0];
    const float* d = data_.data();
    if (g <= 1) {
        std::copy(d, d + outputs_, out);
        return;
    }
    const Located l = locate(x, g, strides_[0]);
    for (std::uint32_t j = 0; j < outputs_; ++j) {
        const float a = d[l.offset + j];
        out[j] = a + (d[l.offset + l.step + j] - a) * l.frac;
    }
}

void Clut::eval_tetrahedral(std::size_t base, const std::array<std::size_t, 3>& s,
                            const std::array<float, 3>& f, float* out) const {
    tetra_interpolate(data_.data(), base, s.data(), f.data(), out, outputs_);
}

void Clut::eval_multilinear(const float* in, float* out) const {
    const std::size_t n = grid_points_.size();
    std::size_t base = 0;
    std::size_t steps[15];
    float fr[15];
    std::size_t m = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Located l = locate(in[i], grid_points_[i], strides_[i]);
        base += l.offset;
        if (l.step != 0) {
            steps[m] = l.step;
            fr[m] = l.frac;
            ++m;
        }
    }
    std::fill(out, out + outputs_, 0.0f);
    const float* d = data_.data();
    if (m == 0) {
        for (std::uint32_t j = 0; j < outputs_; ++j)
            out[j] += d[base + j];
        return;
    }
    const std::size_t corners = std::size_t{1} << m;
    for (std::size_t q = 0; q < corners; ++q) {
        std::size_t off = base;
        float w = 1.0f;
        for (std::size_t r = 0; r < m; ++r) {
            if (q & (std::size_t{1} << r)) {
                off += steps[r];
                w *= fr[r];
            } else {
                w *= 1.0f - fr[r];
            }
        }
        if (w == 0.0f)
            continue;
        for (std::uint32_t j = 0; j < outputs_; ++j)
            out[j] += d[off + j] * w;
    }
}

}  // namespace velmora::cms
