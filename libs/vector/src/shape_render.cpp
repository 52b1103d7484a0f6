// Shape render preparation, and the fill and stroke pixels of a prepared shape.
#include "velmora/vector/shape_render.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#include "velmora/color/color.hpp"
#include "velmora/vector/feather.hpp"
#include "velmora/vector/raster.hpp"
#include "velmora/vector/stroke.hpp"

namespace velmora::vector {
namespace {

constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();

std::int32_t to_i32(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

std::int32_t sat_add(std::int32_t a, std::int64_t b) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(a + b, kI32Min, kI32Max));
}

Rect intersect(const Rect& a, const Rect& b) {
    const Rect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
                 std::min(a.y1, b.y1)};
    return r.is_empty() ? Rect{} : r;
}

// Pixels a table's box touches: floor of the minimum to ceil of the maximum plus one.
std::optional<Rect> table_pixels(const EdgeTable& t) {
    if (t.inverted || !t.bounds) {
        return std::nullopt;
    }
    const auto& b = *t.bounds;
    const Rect r{to_i32(std::floor(b[0])), to_i32(std::floor(b[1])),
                 sat_add(to_i32(std::ceil(b[2])), 1), sat_add(to_i32(std::ceil(b[3])), 1)};
    return r.is_empty() ? std::nullopt : std::optional<Rect>(r);
}

float apply_density(float v, float d) {
    return 1.0f - (1.0f - v) * d;
}

Rect feather_rect(const std::optional<doc::PathBounds>& frame, float f, const Rect& clip) {
    if (!frame) {
        return {};
    }
    const auto& b = *frame;
    Rect r{sat_add(to_i32(std::floor(b[0])), -2), sat_add(to_i32(std::floor(b[1])), -2),
           sat_add(to_i32(std::ceil(b[2])), 2), sat_add(to_i32(std::ceil(b[3])), 2)};
    if (!r.is_empty()) {
        const std::int64_t m = std::min<std::int64_t>(
            static_cast<std::int64_t>(std::ceil(3.0 * static_cast<double>(f))) + 2, 3002);
        r = {sat_add(r.x0, -m), sat_add(r.y0, -m), sat_add(r.x1, m), sat_add(r.y1, m)};
    }
    return intersect(r, clip);
}

// The fill's coverage source and its bounds.
std::pair<FillCoverage, std::optional<Rect>> prepare_fill(const ShapeSource& s,
                                                          const EdgeTable& table,
                                                          const Rect& clip) {
    const float d = s.density, f = s.feather;
    const bool plain = !(std::isfinite(d) && d < 1) && !(std::isfinite(f) && f > 0);
    if (plain) {
        return {FillCoverage{FillCoverage::Edges{table}}, table_pixels(table)};
    }
    const float dd = std::isfinite(d) ? std::clamp(d, 0.0f, 1.0f) : 1.0f;
    const float ff = std::isfinite(f) ? std::clamp(f, 0.0f, 1000.0f) : 0.0f;
    auto with_density = [&] {
        std::optional<Rect> b = dd < 1 ? std::optional<Rect>(kEverything) : table_pixels(table);
        return std::pair{FillCoverage{FillCoverage::EdgesWithDensity{table, dd}}, b};
    };
    if (ff == 0.0f) {
        return with_density();
    }
    const Rect probe{sat_add(clip.x0, -1000000), sat_add(clip.y0, -1000000),
                     sat_add(sat_add(clip.x0, -1000000), 1),
                     sat_add(sat_add(clip.y0, -1000000), 1)};
    const auto probe_cov = coverage_for_rect(table, probe);
    float outside = probe_cov.empty() ? 0.0f : probe_cov[0];
    if (dd < 1) {
        outside = apply_density(outside, dd);
    }
    const Rect fr = feather_rect(s.path->bounds(), ff, clip);
    const std::size_t fw = fr.width(), fh = fr.height();
    const bool fits = fw == 0 || fh <= std::numeric_limits<std::size_t>::max() / sizeof(float) / fw;
    const std::size_t n = fits ? fw * fh : 0;
    FillCoverage::Feathered feathered{nullptr, 0, fr, outside};
    if (!fits) {
        return with_density();  // no memory for the feather: drop it
    }
    if (n > 0) {
        float* buf = new (std::nothrow) float[n];
        if (buf == nullptr) {
            return with_density();  // no memory for the feather: drop it
        }
        std::shared_ptr<const float[]> owner(buf, std::default_delete<float[]>());
        std::fill(buf, buf + n, 0.0f);
        scan_convert(table, fr, buf, n);
        if (dd < 1) {
            for (std::size_t i = 0; i < n; ++i) {
                buf[i] = apply_density(buf[i], dd);
            }
        }
        feather_coverage(buf, n, fr.width(), fr.height(), ff);
        feathered.values = std::move(owner);
        feathered.len = n;
    }
    std::optional<Rect> bounds;
    if (outside > 0) {
        bounds = kEverything;
    } else if (!fr.is_empty()) {
        bounds = fr;
    }
    return {FillCoverage{std::move(feathered)}, bounds};
}

bool all_closed(const doc::Path& p) {
    return std::all_of(p.subpaths.begin(), p.subpaths.end(),
                       [](const doc::Subpath& s) { return s.closed; });
}

std::optional<Rect> merge(std::optional<Rect> a, std::optional<Rect> b) {
    if (a && a->is_empty()) {
        a.reset();
    }
    if (b && b->is_empty()) {
        b.reset();
    }
    if (!a) {
        return b;
    }
    if (!b) {
        return a;
    }
    return Rect{std::min(a->x0, b->x0), std::min(a->y0, b->y0), std::max(a->x1, b->x1),
                std::max(a->y1, b->y1)};
}

std::vector<float> fill_coverage(const FillCoverage& fc, const Rect& rect) {
    if (const auto* e = std::get_if<FillCoverage::Edges>(&fc.value)) {
        return coverage_for_rect(e->table, rect);
    }
    if (const auto* e = std::get_if<FillCoverage::EdgesWithDensity>(&fc.value)) {
        auto cov = coverage_for_rect(e->table, rect);
        for (float& v : cov) {
            v = apply_density(v, e->density);
        }
        return cov;
    }
    const auto& f = std::get<FillCoverage::Feathered>(fc.value);
    std::vector<float> cov(pixel_count(rect));
    const std::int64_t pw = f.rect.width();
    std::size_t i = 0;
    for (std::int64_t y = rect.y0; y < rect.y1; ++y) {
        for (std::int64_t x = rect.x0; x < rect.x1; ++x, ++i) {
            float v = f.outside;
            if (x >= f.rect.x0 && x < f.rect.x1 && y >= f.rect.y0 && y < f.rect.y1) {
                const auto idx = static_cast<std::size_t>((y - f.rect.y0) * pw + (x - f.rect.x0));
                if (idx < f.len) {
                    v = f.values[idx];
                }
            }
            cov[i] = v;
        }
    }
    return cov;
}

}  // namespace

ShapeRender prepare_shape_render(const ShapeSource& s, double tolerance, const Rect& clip,
                                 const Rect& canvas) {
    ShapeRender out;
    if (s.path == nullptr) {
        return out;
    }
    const doc::Path& path = *s.path;
    const auto pb = path.bounds();
    const Frame layer = pb ? Frame{(*pb)[0], (*pb)[1], (*pb)[2], (*pb)[3]} : Frame{0, 0, 0, 0};
    const Frame canvas_frame{double(canvas.x0), double(canvas.y0), double(canvas.x1),
                             double(canvas.y1)};
    const EdgeTable table = flatten_path(path, tolerance);
    std::optional<Rect> fill_bounds, stroke_bounds;
    if (s.fill != nullptr) {
        auto [coverage, b] = prepare_fill(s, table, clip);
        fill_bounds = b;
        out.fill =
            ShapeRender::Fill{std::move(coverage), prepare_paint(*s.fill, layer, canvas_frame)};
    }
    const doc::ShapeStroke* st = s.stroke;
    if (st != nullptr && st->width > 0 && st->opacity > 0) {
        StrokeStyle style;
        const double w = std::max(static_cast<double>(st->width), 0.0);
        for (float d : st->dashes) {
            style.dashes.push_back(d * w);
        }
        style.dash_offset = st->dash_offset * w;
        style.width = w;
        style.miter_limit = std::max(static_cast<double>(st->miter_limit), 1.0);
        style.cap = st->cap;
        style.join = st->join;
        if (st->align != doc::StrokeAlign::Center && all_closed(path)) {
            style.width *= 2;
            out.stroke_clip = table;
            out.clip_inside = st->align == doc::StrokeAlign::Inside;
        }
        EdgeTable outline = stroke_edge_table(path, style, tolerance);
        stroke_bounds = table_pixels(outline);
        out.stroke =
            ShapeRender::Stroke{std::move(outline), prepare_paint(st->paint, layer, canvas_frame)};
        out.stroke_opacity = std::min(st->opacity, 1.0f);
    }
    out.bounds = merge(fill_bounds, stroke_bounds);
    if (s.fill != nullptr && path.inverted) {
        out.bounds = kEverything;
    }
    return out;
}

std::vector<Rgba> render_shape_rgba(const ShapeRender& r, const Rect& rect) {
    const std::size_t w = rect.width(), n = pixel_count(rect);
    std::vector<Rgba> px(n, Rgba{0, 0, 0, 0});
    if (n == 0) {
        return px;
    }
    if (r.fill) {
        const auto cov = fill_coverage(r.fill->coverage, rect);
        for (std::size_t i = 0; i < std::min(n, cov.size()); ++i) {
            if (cov[i] > 0) {
                const Rgba c = r.fill->paint.color_at(rect.x0 + double(i % w) + 0.5,
                                                      rect.y0 + double(i / w) + 0.5);
                px[i] = {c[0], c[1], c[2], c[3] * cov[i]};
            }
        }
    }
    if (r.stroke) {
        auto s = coverage_for_rect(r.stroke->outline, rect);
        if (r.stroke_clip) {
            const auto k = coverage_for_rect(*r.stroke_clip, rect);
            for (std::size_t i = 0; i < std::min(s.size(), k.size()); ++i) {
                s[i] *= r.clip_inside ? k[i] : 1.0f - k[i];
            }
        }
        for (std::size_t i = 0; i < std::min(n, s.size()); ++i) {
            if (!(s[i] > 0)) {
                continue;
            }
            const Rgba c = r.stroke->paint.color_at(rect.x0 + double(i % w) + 0.5,
                                                    rect.y0 + double(i / w) + 0.5);
            const float beta = s[i] * c[3] * r.stroke_opacity, a0 = px[i][3];
            const float a = a0 * (1 - beta) + beta;
            if (a > 0) {
                for (int ch = 0; ch < 3; ++ch) {
                    px[i][ch] = (beta * c[ch] + (1 - beta) * a0 * px[i][ch]) / a;
                }
            }
            px[i][3] = a;
        }
    }
    return px;
}

std::vector<SampleBlock> shape_strip_blocks(const ShapeRender& render, int samples_per_pixel,
                                            const PixelFormat& format, const Rect& strip) {
    std::vector<SampleBlock> blocks;
    const std::size_t w = strip.width(), h = strip.height();
    if (w == 0 || h == 0 || samples_per_pixel <= 0) {
        return blocks;
    }
    const auto n = static_cast<std::size_t>(samples_per_pixel);
    const auto pixels = render_shape_rgba(render, strip);
    std::vector<float> buf(pixels.size() * n, 0.0f);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i][3] > 0) {
            float values[5] = {};
            const int count =
                color::rgb_to_mode_values(format.alpha, format.mode, pixels[i], values);
            std::copy_n(values, std::min<std::size_t>(static_cast<std::size_t>(count), n),
                        &buf[i * n]);
        }
    }
    const std::int64_t first = static_cast<std::int64_t>(std::floor(strip.x0 / 256.0)) * 256;
    for (std::int64_t start = first; start < strip.x1; start += 256) {
        const auto bx0 = static_cast<std::int32_t>(std::max<std::int64_t>(start, strip.x0));
        const auto bx1 = static_cast<std::int32_t>(std::min<std::int64_t>(start + 256, strip.x1));
        SampleBlock b{{bx0, strip.y0, bx1, strip.y1}, {}};
        const std::size_t bw = static_cast<std::size_t>(bx1 - bx0);
        b.samples.reserve(bw * h * n);
        bool visible = false;
        for (std::size_t y = 0; y < h; ++y) {
            const float* row = &buf[(y * w + static_cast<std::size_t>(bx0 - strip.x0)) * n];
            b.samples.insert(b.samples.end(), row, row + bw * n);
        }
        for (std::size_t p = 0; p < bw * h && !visible; ++p) {
            const float* px = &b.samples[p * n];
            const auto alpha_index = static_cast<std::size_t>(color_channels(format.mode));
            if (format.alpha && alpha_index < n) {
                visible = px[alpha_index] > 0;
            } else {
                visible = std::any_of(px, px + n, [](float v) { return !(v == 0.0f); });
            }
        }
        if (visible) {
            blocks.push_back(std::move(b));
        }
    }
    return blocks;
}

}  // namespace velmora::vector
