// Placement of smart-object contents: whole-pixel translations re-key the pixels, every other
// placement is an inverse-mapped bicubic resample, band by band on the shared pool. Colour is
// resampled premultiplied so transparent pixels do not bleed their colour into the edges.
#include "smart/smart_place.hpp"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "velmora/geom/warp.hpp"

namespace velmora::engine::smart {

namespace {

constexpr double kEps = 1e-9;
constexpr std::int32_t kBand = 256;

CommandError memory_error(std::string_view why) {
    return CommandError::message(fmt::format(
        "not enough memory for this operation ({}); the document was not changed", why));
}

bool near_whole(double v) {
    return std::isfinite(v) && std::fabs(v - std::round(v)) <= kEps;
}

std::optional<Homography> invert(const Homography& m) {
    const double c00 = m[4] * m[8] - m[5] * m[7];
    const double c01 = m[5] * m[6] - m[3] * m[8];
    const double c02 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) {
        return std::nullopt;
    }
    const double k = 1.0 / det;
    Homography inv{c00 * k, (m[2] * m[7] - m[1] * m[8]) * k, (m[1] * m[5] - m[2] * m[4]) * k,
                   c01 * k, (m[0] * m[8] - m[2] * m[6]) * k, (m[2] * m[3] - m[0] * m[5]) * k,
                   c02 * k, (m[1] * m[6] - m[0] * m[7]) * k, (m[0] * m[4] - m[1] * m[3]) * k};
    for (double v : inv) {
        if (!std::isfinite(v)) {
            return std::nullopt;
        }
    }
    return inv;
}

// Keys' cubic convolution weights (a = -0.5) for the four taps around fraction t.
void cubic_weights(double t, double w[4]) {
    auto k = [](double x) {
        x = std::fabs(x);
        if (x < 1.0) {
            return (1.5 * x - 2.5) * x * x + 1.0;
        }
        if (x < 2.0) {
            return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
        }
        return 0.0;
    };
    w[0] = k(t + 1.0);
    w[1] = k(t);
    w[2] = k(1.0 - t);
    w[3] = k(2.0 - t);
}

// The placed extent: floor and ceiling of the mapped corners that land in front of the
// projection; none when no corner does.
std::optional<Rect> mapped_extent(const Rect& r, const Homography& m) {
    double lo_x = std::numeric_limits<double>::infinity(), lo_y = lo_x;
    double hi_x = -lo_x, hi_y = -lo_x;
    const double xs[2] = {double(r.x0), double(r.x1)};
    const double ys[2] = {double(r.y0), double(r.y1)};
    for (double x : xs) {
        for (double y : ys) {
            const double w = m[6] * x + m[7] * y + m[8];
            const double px = (m[0] * x + m[1] * y + m[2]) / w;
            const double py = (m[3] * x + m[4] * y + m[5]) / w;
            if (!(w > kEps) || !std::isfinite(px) || !std::isfinite(py)) {
                continue;
            }
            lo_x = std::min(lo_x, px);
            lo_y = std::min(lo_y, py);
            hi_x = std::max(hi_x, px);
            hi_y = std::max(hi_y, py);
        }
    }
    if (!(lo_x <= hi_x) || !(lo_y <= hi_y)) {
        return std::nullopt;
    }
    auto clamp32 = [](double v) {
        return static_cast<std::int32_t>(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
    };
    return Rect{clamp32(std::floor(lo_x)), clamp32(std::floor(lo_y)), clamp32(std::ceil(hi_x)),
                clamp32(std::ceil(hi_y))};
}

struct Source {
    std::vector<float> px;  // premultiplied when the format has alpha
    std::int64_t w = 0, h = 0;
    std::size_t n = 0;
    bool alpha = false;
    bool clamp_unit = true;
};

// One output pixel at document pixel (x, y): the source sampled at the inverse-mapped centre.
void sample_pixel(const Source& src, const Rect& r, const Homography& inv, std::int64_t x,
                  std::int64_t y, float* out) {
    const double cx = double(x) + 0.5, cy = double(y) + 0.5;
    const double w = inv[6] * cx + inv[7] * cy + inv[8];
    if (!(w > kEps)) {
        return;
    }
    const double u = (inv[0] * cx + inv[1] * cy + inv[2]) / w - r.x0 - 0.5;
    const double v = (inv[3] * cx + inv[4] * cy + inv[5]) / w - r.y0 - 0.5;
    if (!(u > -1.0 && v > -1.0 && u < double(src.w) && v < double(src.h))) {
        return;
    }
    const double fu = std::floor(u), fv = std::floor(v);
    double wx[4], wy[4];
    cubic_weights(u - fu, wx);
    cubic_weights(v - fv, wy);
    double acc[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int j = 0; j < 4; ++j) {
        const std::int64_t sy = std::int64_t(fv) - 1 + j;
        if (sy < 0 || sy >= src.h || wy[j] == 0.0) {
            continue;
        }
        for (int i = 0; i < 4; ++i) {
            const std::int64_t sx = std::int64_t(fu) - 1 + i;
            if (sx < 0 || sx >= src.w) {
                continue;
            }
            const double k = wx[i] * wy[j];
            const float* p =
                src.px.data() + (std::size_t(sy) * std::size_t(src.w) + std::size_t(sx)) * src.n;
            for (std::size_t c = 0; c < src.n; ++c) {
                acc[c] += k * p[c];
            }
        }
    }
    const std::size_t colours = src.alpha ? src.n - 1 : src.n;
    double a = 1.0;
    if (src.alpha) {
        a = std::clamp(acc[colours], 0.0, 1.0);
        if (a <= 0.0) {
            return;
        }
        out[colours] = float(a);
    }
    for (std::size_t c = 0; c < colours; ++c) {
        double val = acc[c] / a;
        val = src.clamp_unit ? std::clamp(val, 0.0, 1.0) : val;
        out[c] = float(val);
    }
}

tl::expected<Source, CommandError> read_source(const raster::Surface& s, const Rect& r) {
    Source src;
    auto px = s.try_read_region(r);
    if (!px) {
        return tl::unexpected(memory_error(px.error().to_string()));
    }
    src.px = std::move(*px);
    src.w = r.width();
    src.h = r.height();
    src.n = static_cast<std::size_t>(s.samples_per_pixel());
    src.alpha = s.format().alpha;
    src.clamp_unit = s.format().sample != SampleFormat::F32;
    if (src.alpha) {
        for (std::size_t i = 0; i + src.n <= src.px.size(); i += src.n) {
            const float a = src.px[i + src.n - 1];
            for (std::size_t c = 0; c + 1 < src.n; ++c) {
                src.px[i + c] *= a;
            }
        }
    }
    return src;
}

}  // namespace

tl::expected<raster::Surface, CommandError> resample_projective(const raster::Surface& s,
                                                                const Rect& r,
                                                                const Homography& m) {
    raster::Surface out = raster::Surface::new_transparent(s.format());
    auto inv = invert(m);
    auto extent = inv && !r.is_empty() ? mapped_extent(r, m) : std::nullopt;
    if (!extent || extent->is_empty()) {
        return out;
    }
    const std::uint64_t area = std::uint64_t(extent->width()) * std::uint64_t(extent->height());
    if (area > kMaxPlacedPixels) {
        return tl::unexpected(memory_error("requested surface allocation is too large"));
    }
    auto src = read_source(s, r);
    if (!src) {
        return tl::unexpected(src.error());
    }
    const Rect e = *extent;
    const std::size_t n = src->n;
    for (std::int64_t y0 = e.y0; y0 < e.y1; y0 += kBand) {
        const Rect band{e.x0, std::int32_t(y0), e.x1,
                        std::int32_t(std::min<std::int64_t>(y0 + kBand, e.y1))};
        std::vector<float> buf(std::size_t(band.width()) * std::size_t(band.height()) * n, 0.0f);
        tbb::parallel_for(std::int64_t{band.y0}, std::int64_t{band.y1}, [&](std::int64_t y) {
            float* row = buf.data() + std::size_t(y - band.y0) * std::size_t(band.width()) * n;
            for (std::int64_t x = band.x0; x < band.x1; ++x) {
                sample_pixel(*src, r, *inv, x, y, row + std::size_t(x - band.x0) * n);
            }
        });
        raster::Surface part = raster::Surface::new_transparent(s.format());
        if (auto w = part.try_write_region(band, buf); !w) {
            return tl::unexpected(memory_error(w.error().to_string()));
        }
        part.prune_uniform_tiles();
        for (const auto& [key, tile] : part.tiles()) {
            out.insert_tile(key, tile);
        }
    }
    return out;
}

tl::expected<raster::Surface, CommandError> place_contents(
    const raster::Surface& s, const Rect& r,
    const std::optional<std::array<double, 8>>& perspective, const doc::Affine& transform,
    const geom::Warp* warp, double scale) {
    if (warp != nullptr && !warp->is_identity()) {
        return tl::unexpected(
            CommandError::message("rendering warped smart objects is not built yet"));
    }
    const double v = (std::isfinite(scale) && scale > 0.0) ? scale : 1.0;
    if (perspective) {
        const auto& p = *perspective;
        Homography m{p[0] / v, p[1] / v, p[2], p[3] / v, p[4] / v, p[5], p[6] / v, p[7] / v, 1.0};
        return resample_projective(s, r, m);
    }
    const auto& t = transform.m;
    const double a = t[0] / v, b = t[1] / v, c = t[2] / v, d = t[3] / v;
    if (std::fabs(a - 1.0) <= kEps && std::fabs(d - 1.0) <= kEps && std::fabs(b) <= kEps &&
        std::fabs(c) <= kEps && near_whole(t[4]) && near_whole(t[5]) &&
        std::fabs(t[4]) < 1073741824.0 && std::fabs(t[5]) < 1073741824.0) {
        if (r.is_empty()) {
            return raster::Surface::new_transparent(s.format());
        }
        return s.translated(static_cast<std::int32_t>(std::llround(t[4])),
                            static_cast<std::int32_t>(std::llround(t[5])), r);
    }
    return resample_projective(s, r, Homography{a, c, t[4], b, d, t[5], 0.0, 0.0, 1.0});
}

}  // namespace velmora::engine::smart
