// Canvas rotation and flip: every surface, channel, the Quick Mask and the selection move by the
// pixel mapping of the kind; layer vectors, paths, guides, notes, measurements and slices by the
// canvas affine; quarter turns swap the canvas size.
#include <tbb/parallel_for.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "cmd/layer_edit.hpp"
#include "cmd/session_handlers.hpp"
#include "vector_json/text_descriptor.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/engine/edit_step.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::engine::detail {

using nlohmann::json;

namespace {

enum class Turn { FlipH, FlipV, Half, Cw, Ccw };

struct CanvasTurn {
    std::int64_t w = 0, h = 0;
    Turn kind = Turn::FlipH;

    // Where pixel (x, y) goes.
    std::pair<std::int64_t, std::int64_t> pixel(std::int64_t x, std::int64_t y) const {
        switch (kind) {
            case Turn::FlipH:
                return {w - 1 - x, y};
            case Turn::FlipV:
                return {x, h - 1 - y};
            case Turn::Half:
                return {w - 1 - x, h - 1 - y};
            case Turn::Cw:
                return {h - 1 - y, x};
            case Turn::Ccw:
                return {y, w - 1 - x};
        }
        return {x, y};
    }
    Affine canvas_affine() const {
        const double W = double(w), H = double(h);
        switch (kind) {
            case Turn::FlipH:
                return {-1, 0, 0, 1, W, 0};
            case Turn::FlipV:
                return {1, 0, 0, -1, 0, H};
            case Turn::Half:
                return {-1, 0, 0, -1, W, H};
            case Turn::Cw:
                return {0, 1, -1, 0, H, 0};
            case Turn::Ccw:
                return {0, -1, 1, 0, 0, W};
        }
        return {};
    }
    doc::Affine doc_affine() const {
        Affine a = canvas_affine();
        return doc::Affine{{a.a, a.b, a.c, a.d, a.e, a.f}};
    }
    bool quarter() const { return kind == Turn::Cw || kind == Turn::Ccw; }
};

std::int32_t sat32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// The band of the turned surface that the source rows of `src` land in.
Rect mapped_band(const Rect& src, const CanvasTurn& t) {
    auto [ax, ay] = t.pixel(src.x0, src.y0);
    auto [bx, by] = t.pixel(std::int64_t(src.x1) - 1, std::int64_t(src.y1) - 1);
    return Rect{sat32(std::min(ax, bx)), sat32(std::min(ay, by)), sat32(std::max(ax, bx) + 1),
                sat32(std::max(ay, by) + 1)};
}

// Every pixel of the content bounds written where the turn takes it, 256 source rows at a time
// so memory stays within one band; the rows of a band are remapped in parallel.
void rotate_flip_surface(raster::Surface& s, const CanvasTurn& t) {
    const Rect b = s.content_bounds();
    raster::Surface out = s;
    for (const auto& [key, tile] : s.tiles()) {
        out.remove_tile(key);
    }
    const std::size_t n = static_cast<std::size_t>(s.samples_per_pixel());
    constexpr std::int64_t kBand = 256;
    for (std::int64_t y0 = b.y0; !b.is_empty() && y0 < b.y1; y0 += kBand) {
        const Rect src{b.x0, static_cast<std::int32_t>(y0), b.x1,
                       static_cast<std::int32_t>(std::min<std::int64_t>(y0 + kBand, b.y1))};
        const Rect dst = mapped_band(src, t);
        const std::vector<float> in = s.read_region(src);
        std::vector<float> buf(static_cast<std::size_t>(dst.width()) * dst.height() * n);
        const std::size_t w = static_cast<std::size_t>(src.width());
        tbb::parallel_for(std::int64_t{src.y0}, std::int64_t{src.y1}, [&](std::int64_t y) {
            const float* row = in.data() + static_cast<std::size_t>(y - src.y0) * w * n;
            for (std::size_t i = 0; i < w; ++i) {
                auto [nx, ny] = t.pixel(std::int64_t(src.x0) + std::int64_t(i), y);
                const std::size_t o = (static_cast<std::size_t>(ny - dst.y0) * dst.width() +
                                       static_cast<std::size_t>(nx - dst.x0)) *
                                      n;
                std::copy_n(row + i * n, n, buf.data() + o);
            }
        });
        out.write_region(dst, buf);
    }
    out.prune_uniform_tiles();
    s = std::move(out);
}

Rect map_rect(const Rect& r, const doc::Affine& a) {
    Point p = a.apply(Point{double(r.x0), double(r.y0)});
    Point q = a.apply(Point{double(r.x1), double(r.y1)});
    return Rect{sat32(std::llround(std::min(p.x, q.x))), sat32(std::llround(std::min(p.y, q.y))),
                sat32(std::llround(std::max(p.x, q.x))), sat32(std::llround(std::max(p.y, q.y)))};
}

// A gradient's angle and offset follow the canvas: the direction (cos θ, −sin θ) is mapped by
// the linear part, the offset turned by its rotation alone; the scale stays.
void transform_gradient_fill(doc::Fill& fill, const doc::Affine& m) {
    doc::GradientFill* g = fill.gradient();
    if (g == nullptr) {
        return;
    }
    const double a = m.m[0], b = m.m[1], c = m.m[2], d = m.m[3];
    const double th = double(g->angle) * 0.017453292519943295;
    const double vx = a * std::cos(th) - c * std::sin(th);
    const double vy = b * std::cos(th) - d * std::sin(th);
    if (!(std::fabs(vx) < 1e-9 && std::fabs(vy) < 1e-9)) {
        double deg = std::atan2(-vy, vx) * 57.29577951308232;
        if (std::fabs(deg - std::round(deg)) <= 1e-6) {
            deg = std::round(deg);
        }
        if (deg <= -180.0) {
            deg += 360.0;
        }
        g->angle = float(deg);
    }
    const double sx = std::hypot(a, b), sy = std::hypot(c, d);
    const double na = sx < 1e-9 ? a : a / sx, nb = sx < 1e-9 ? b : b / sx;
    const double nc = sy < 1e-9 ? c : c / sy, nd = sy < 1e-9 ? d : d / sy;
    const double ox = g->offset[0], oy = g->offset[1];
    g->offset = {float(na * ox + nc * oy), float(nb * ox + nd * oy)};
}

void rotate_flip_layers(std::vector<doc::Layer>& list, const CanvasTurn& t, float resolution) {
    const doc::Affine a = t.doc_affine();
    for (auto& l : list) {
        if (auto* r = l.content.raster()) {
            rotate_flip_surface(*r, t);
        } else if (auto* g = l.content.group()) {
            rotate_flip_layers(g->children, t, resolution);
            if (g->artboard) {
                g->artboard->rect = map_rect(g->artboard->rect, a);
            }
        } else if (auto* tx = l.content.text()) {
            if (tx->cache) {
                rotate_flip_surface(*tx->cache, t);
            }
            tx->transform = tx->transform.then(a);
            refresh_text_descriptor(resolution, *tx);
        } else if (auto* sh = l.content.shape()) {
            if (sh->cache) {
                rotate_flip_surface(*sh->cache, t);
            }
            sh->path = sh->path.transform(a);
            if (sh->fill) {
                transform_gradient_fill(*sh->fill, a);
            }
            if (sh->stroke) {
                transform_gradient_fill(sh->stroke->paint, a);
            }
        } else if (auto* fill = l.content.fill()) {
            transform_gradient_fill(*fill, a);
        } else if (auto* so = l.content.smart()) {
            if (so->cache) {
                rotate_flip_surface(*so->cache, t);
            }
            if (so->filter_mask) {
                rotate_flip_surface(so->filter_mask->surface, t);
            }
            so->transform = so->transform.then(a);
        }
        if (l.fill_cache) {
            rotate_flip_surface(l.fill_cache->surface, t);
            transform_gradient_fill(l.fill_cache->fill, a);
        }
        if (l.effects.reference) {
            *l.effects.reference = a.apply(*l.effects.reference);
        }
        if (l.mask) {
            rotate_flip_surface(l.mask->surface, t);
        }
        if (l.vector_mask) {
            l.vector_mask->path = l.vector_mask->path.transform(a);
        }
        if (l.video) {
            for (auto& f : l.video->frames) {
                rotate_flip_surface(f, t);
            }
            if (l.video->original_frames) {
                for (auto& f : *l.video->original_frames) {
                    rotate_flip_surface(f, t);
                }
            }
        }
    }
}

void transform_guides(doc::Guides& g, const CanvasTurn& t) {
    const double W = double(t.w), H = double(t.h);
    // (new vertical?, new position) of a guide.
    auto map = [&](bool vertical, double pos) -> std::pair<bool, double> {
        switch (t.kind) {
            case Turn::FlipH:
                return {vertical, vertical ? W - pos : pos};
            case Turn::FlipV:
                return {vertical, vertical ? pos : H - pos};
            case Turn::Half:
                return {vertical, vertical ? W - pos : H - pos};
            case Turn::Cw:
                return {!vertical, vertical ? pos : H - pos};
            case Turn::Ccw:
                return {!vertical, vertical ? W - pos : pos};
        }
        return {vertical, pos};
    };
    doc::Guides out;
    for (double y : g.horizontal) {
        auto [v, p] = map(false, y);
        (v ? out.vertical : out.horizontal).push_back(p);
    }
    for (double x : g.vertical) {
        auto [v, p] = map(true, x);
        (v ? out.vertical : out.horizontal).push_back(p);
    }
    for (auto c : g.colors) {
        auto [v, p] = map(c.vertical, c.position);
        c.vertical = v;
        c.position = p;
        out.colors.push_back(c);
    }
    g = std::move(out);
}

void transform_document_paths(doc::Doc& d, const CanvasTurn& t) {
    const doc::Affine a = t.doc_affine();
    for (auto& p : d.paths) {
        p.path = p.path.transform(a);
        p.psd_raw.reset();
    }
    if (d.work_path) {
        d.work_path = d.work_path->transform(a);
    }
    auto pt = [&](double& x, double& y) {
        Point q = a.apply(Point{x, y});
        x = q.x;
        y = q.y;
    };
    for (auto& n : d.notes) {
        pt(n.position[0], n.position[1]);
        double x0 = n.popup[0], y0 = n.popup[1], x1 = n.popup[2], y1 = n.popup[3];
        pt(x0, y0);
        pt(x1, y1);
        n.popup = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    }
    for (auto& g : d.measurement.count_groups) {
        for (auto& p : g.points) {
            pt(p.x, p.y);
        }
    }
    if (auto& r = d.measurement.ruler) {
        pt(r->start[0], r->start[1]);
        pt(r->end[0], r->end[1]);
        if (r->protractor) {
            pt((*r->protractor)[0], (*r->protractor)[1]);
        }
    }
    for (auto& sl : d.slices.list) {
        sl.rect = map_rect(sl.rect, a);
    }
    transform_guides(d.guides, t);
}

CommandResult rotate_canvas(Session& s, Turn kind, const char* title) {
    Document* doc = s.active_document();
    if (doc == nullptr) {
        return tl::unexpected(CommandError::no_document());
    }
    CanvasTurn t{doc->content->size.width, doc->content->size.height, kind};
    Affine a = t.canvas_affine();
    Affine px = a;
    px.e = a.e + (a.a + a.c) / 2 - 0.5;
    px.f = a.f + (a.b + a.d) / 2 - 0.5;
    s.pending_sampler_transform = px;
    s.pending_symmetry_transform = a;
    return run_edit_step(s, title, [&](doc::Doc& d) -> CommandResult {
        rotate_flip_layers(d.layers, t, d.resolution_dpi);
        for (auto& c : d.channels) {
            rotate_flip_surface(c.surface, t);
        }
        if (d.quick_mask) {
            rotate_flip_surface(d.quick_mask->surface, t);
        }
        if (d.selection) {
            rotate_flip_surface(*d.selection, t);
        }
        if (t.quarter()) {
            std::swap(d.size.width, d.size.height);
        }
        transform_document_paths(d, t);
        return nullptr;
    });
}

}  // namespace

CommandResult flip_horizontal_handler(Session& s, const json&) {
    return rotate_canvas(s, Turn::FlipH, "Flip Canvas Horizontal");
}
CommandResult flip_vertical_handler(Session& s, const json&) {
    return rotate_canvas(s, Turn::FlipV, "Flip Canvas Vertical");
}
CommandResult rotate_180_handler(Session& s, const json&) {
    return rotate_canvas(s, Turn::Half, "Rotate Canvas");
}
CommandResult rotate_90cw_handler(Session& s, const json&) {
    return rotate_canvas(s, Turn::Cw, "Rotate Canvas");
}
CommandResult rotate_90ccw_handler(Session& s, const json&) {
    return rotate_canvas(s, Turn::Ccw, "Rotate Canvas");
}

}  // namespace velmora::engine::detail
