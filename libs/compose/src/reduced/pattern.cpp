// Pattern conversion, sampling and fills. Patterns up to 16777216 pixels become premultiplied
// floats so a tap needs no decoding; larger 8- and 16-bit patterns keep 4 or 8 bytes per pixel,
// converted in bands of 256 rows so the float scratch never holds more than 256 rows.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <string>

#include <tbb/parallel_for.h>

#include "velmora/color/cmyk.hpp"
#include "velmora/color/color.hpp"
#include "velmora/color/pixel.hpp"
#include "velmora/compose/pattern.hpp"
#include "velmora/doc/fill.hpp"
#include "velmora/doc/pattern.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::compose::patterns {

namespace {

std::int64_t floor_sat(double v) {
    if (std::isnan(v))
        return 0;
    const double f = std::floor(v);
    if (f >= 9.2233720368547758e18)
        return std::numeric_limits<std::int64_t>::max();
    if (f <= -9.2233720368547758e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(f);
}

std::uint64_t wrap(std::int64_t c, std::uint64_t size) {
    // Sizes are at most 2^26, so the remainder fits and the addition cannot overflow.
    const auto s = static_cast<std::int64_t>(size);
    const std::int64_t m = c % s;
    return static_cast<std::uint64_t>(m < 0 ? m + s : m);
}

Rgba proof(const Rgba& p, ColorMode mode) {
    if (mode == ColorMode::Cmyk) {
        const auto k = color::rgb_to_cmyk({p[0], p[1], p[2]});
        const float s[5] = {k[0], k[1], k[2], k[3], p[3]};
        return color::pixel_to_rgba(PixelFormat{ColorMode::Cmyk, SampleFormat::F32, true}, s);
    }
    const float s[2] = {0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2], p[3]};
    return color::pixel_to_rgba(PixelFormat{mode, SampleFormat::F32, true}, s);
}

bool proofs(ColorMode render, ColorMode own) {
    const bool target = render == ColorMode::Bitmap || render == ColorMode::Grayscale ||
                        render == ColorMode::Duotone || render == ColorMode::Cmyk;
    return target && render != own;
}

std::uint64_t pixels_of(const doc::Pattern& p) {
    return std::uint64_t(p.width) * p.height;
}

/// Large 8- or 16-bit pattern: bands of 256 rows through a float scratch into `out`.
template <class T>
bool convert_banded(const doc::Pattern& pattern, ColorMode mode, float scale, std::vector<T>& out) {
    try {
        out.reserve(pixels_of(pattern) * 4);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::vector<Rgba> scratch;
    for (std::uint32_t r = 0; r < pattern.height;
         r += std::min<std::uint32_t>(256, pattern.height - r)) {
        if (!convert_pattern_rows(pattern, mode, r, r + 256, scratch))
            return false;
        for (const Rgba& p : scratch)
            for (float v : p)
                out.push_back(T(std::clamp(v, 0.0f, 1.0f) * scale + 0.5f));
    }
    return true;
}

}  // namespace

// ---- Conversion -----------------------------------------------------------------------------

bool convert_pattern_rows(const doc::Pattern& pattern, ColorMode mode, std::uint32_t first,
                          std::uint32_t end, std::vector<Rgba>& out) {
    const std::uint32_t e = std::min(end, pattern.height);
    const std::uint32_t f = std::min(first, e);
    out.clear();
    try {
        out.resize(std::size_t(pattern.width) * (e - f), Rgba{0, 0, 0, 0});
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (out.empty())
        return true;
    pattern.surface.read_region_rgba(
        Rect{0, std::int32_t(f), std::int32_t(pattern.width), std::int32_t(e)}, out);
    if (proofs(mode, pattern.surface.format().mode))
        for (Rgba& p : out)
            p = proof(p, mode);
    return true;
}

std::vector<Rgba> convert_pattern_rgba(const doc::Pattern& pattern, ColorMode mode) {
    const std::uint64_t n = pixels_of(pattern);
    if (n == 0 || n > kMaxPatternPixels)
        return {};
    const SampleFormat sf = pattern.surface.format().sample;
    if (n > kMaxFloatPatternPixels && ((sf == SampleFormat::U16 && n * 8 > kMaxLargePatternBytes) ||
                                       (sf == SampleFormat::F32 && n * 16 > kMaxLargePatternBytes)))
        return {};
    std::vector<Rgba> out;
    if (!convert_pattern_rows(pattern, mode, 0, pattern.height, out))
        out.clear();
    return out;
}

std::optional<ConvertedPattern> convert_pattern(const doc::Pattern& pattern, ColorMode mode) {
    const std::uint64_t n = pixels_of(pattern);
    if (n == 0 || n > kMaxPatternPixels)
        return std::nullopt;
    ConvertedPattern c;
    c.width = pattern.width;
    c.height = pattern.height;
    if (n <= kMaxFloatPatternPixels) {
        c.floats = convert_pattern_rgba(pattern, mode);
        if (c.floats.size() != n)
            return std::nullopt;
        for (Rgba& p : c.floats)
            for (int k = 0; k < 3; ++k)
                p[k] *= p[3];
        return c;
    }
    switch (pattern.surface.format().sample) {
        case SampleFormat::U8:
            c.kind = 1;
            if (!convert_banded(pattern, mode, 255.0f, c.bytes))
                return std::nullopt;
            return c;
        case SampleFormat::U16:
            if (n * 8 > kMaxLargePatternBytes)
                return std::nullopt;
            c.kind = 2;
            if (!convert_banded(pattern, mode, 65535.0f, c.words))
                return std::nullopt;
            return c;
        case SampleFormat::F32:
            return std::nullopt;
    }
    return std::nullopt;
}

std::uint64_t ConvertedPattern::byte_size() const {
    return floats.size() * sizeof(Rgba) + bytes.size() + words.size() * 2;
}

// ---- Sampling -------------------------------------------------------------------------------

Rgba ConvertedPattern::sample_bilinear(double x, double y) const {
    Rgba out{0, 0, 0, 0};
    if (width == 0 || height == 0)
        return out;
    const std::int64_t cx = floor_sat(x - 0.5), cy = floor_sat(y - 0.5);
    const auto fx = static_cast<float>((x - 0.5) - static_cast<double>(cx));
    const auto fy = static_cast<float>((y - 0.5) - static_cast<double>(cy));
    const float wx[2] = {1.0f - fx, fx}, wy[2] = {1.0f - fy, fy};
    for (int j = 0; j < 2; ++j) {
        if (wy[j] == 0.0f)
            continue;
        const std::uint64_t row = wrap(cy == INT64_MAX ? cy : cy + j, height);
        for (int i = 0; i < 2; ++i) {
            if (wx[i] == 0.0f)
                continue;
            const std::uint64_t at = row * width + wrap(cx == INT64_MAX ? cx : cx + i, width);
            Rgba p;
            if (kind == 0) {
                p = floats[at];
            } else {
                const float s = kind == 1 ? 1.0f / 255.0f : 1.0f / 65535.0f;
                const float v[4] = {
                    kind == 1 ? float(bytes[at * 4]) : float(words[at * 4]),
                    kind == 1 ? float(bytes[at * 4 + 1]) : float(words[at * 4 + 1]),
                    kind == 1 ? float(bytes[at * 4 + 2]) : float(words[at * 4 + 2]),
                    kind == 1 ? float(bytes[at * 4 + 3]) : float(words[at * 4 + 3])};
                const float a = v[3] * s;
                p = {v[0] * s * a, v[1] * s * a, v[2] * s * a, a};
            }
            const float w = wx[i] * wy[j];
            for (int c = 0; c < 4; ++c)
                out[c] += p[c] * w;
        }
    }
    return out;
}

namespace {

Rgba mapped_sample(const ConvertedPattern& p, const PatternPlacement& t, double x, double y) {
    const double dx = x - t.origin_x, dy = y - t.origin_y;
    return p.sample_bilinear(t.e * (t.cos * dx - t.sin * dy), t.e * (t.sin * dx + t.cos * dy));
}

int samples_per_axis(double e) {
    const auto ef = static_cast<float>(e);
    if (!std::isfinite(ef) || e <= 1.0000000596046448)
        return 1;
    return static_cast<int>(std::min(std::ceil(e), 8.0));
}

/// Straight colour from a premultiplied sum of n x n samples: the average, divided by its alpha.
Rgba unpremultiply(const Rgba& sum, int n) {
    const float count = float(n * n);
    const float a = sum[3] / count;
    if (!(a > 0.0f))
        return {0, 0, 0, 0};
    return {sum[0] / count / a, sum[1] / count / a, sum[2] / count / a, std::min(a, 1.0f)};
}

/// The pixel sampled at (x + offset, ...) once, or averaged over n x n sub-samples.
Rgba sample_cell(const ConvertedPattern& p, const PatternPlacement& t, double x, double y,
                 double single_offset, double grid_offset) {
    const int n = samples_per_axis(t.e);
    if (n == 1)
        return unpremultiply(mapped_sample(p, t, x + single_offset, y + single_offset), 1);
    Rgba sum{0, 0, 0, 0};
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const Rgba s = mapped_sample(p, t, x + (i + 0.5) / n + grid_offset,
                                         y + (j + 0.5) / n + grid_offset);
            for (int c = 0; c < 4; ++c)
                sum[c] += s[c];
        }
    return unpremultiply(sum, n);
}

}  // namespace

Rgba sample_pattern_at(const ConvertedPattern& p, const PatternPlacement& t, double x, double y) {
    return sample_cell(p, t, x, y, 0.0, -0.5);
}

RgbaImage render_pattern_rgba(const ConvertedPattern& p, const PatternPlacement& t,
                              const Rect& rect) {
    RgbaImage img = RgbaImage::transparent(rect);
    if (img.pixels.empty() || p.width == 0 || p.height == 0)
        return img;
    const std::size_t w = img.width();
    const std::size_t rows_per_task = std::max<std::size_t>(1, 16384 / w);
    const std::size_t tasks = (img.height() + rows_per_task - 1) / rows_per_task;
    tbb::parallel_for(std::size_t{0}, tasks, [&](std::size_t k) {
        const std::size_t r1 = std::min(img.height(), (k + 1) * rows_per_task);
        for (std::size_t r = k * rows_per_task; r < r1; ++r) {
            const double y = double(rect.y0) + double(r);
            Rgba* row = img.pixels.data() + r * w;
            for (std::size_t i = 0; i < w; ++i)
                row[i] = sample_cell(p, t, double(rect.x0) + double(i), y, 0.5, 0.0);
        }
    });
    return img;
}

PatternPlacement fill_placement(const doc::PatternFill& fill, const Rect& extent) {
    PatternPlacement t;
    t.origin_x = fill.phase[0];
    t.origin_y = fill.phase[1];
    if (fill.link && !extent.is_empty()) {
        t.origin_x += extent.x0;
        t.origin_y += extent.y0;
    }
    const double a = double(fill.angle) * 3.14159265358979323846 / 180.0;
    t.cos = std::cos(a);
    t.sin = std::sin(a);
    t.e = std::isfinite(fill.scale) && fill.scale > 0.001f ? 1.0 / double(fill.scale) : 1.0;
    return t;
}

}  // namespace velmora::compose::patterns
