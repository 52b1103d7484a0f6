// Select all, deselect, inverse, and the rectangular and elliptical marquee with its modes and
// feather. Each runs as one undoable step that changes only the document's selection.
#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "cmd/layer_edit.hpp"
#include "cmd/session_handlers.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/engine/edit_step.hpp"
#include "velmora/raster/surface.hpp"
#include "velmora/vector/feather.hpp"

namespace velmora::engine::detail {

using nlohmann::json;

namespace {

constexpr PixelFormat kMaskFormat{ColorMode::Grayscale, SampleFormat::U8, false};

raster::Surface empty_mask() {
    return raster::Surface::new_transparent(kMaskFormat);
}

Rect clip(const Rect& r, const Rect& to) {
    Rect c{std::max(r.x0, to.x0), std::max(r.y0, to.y0), std::min(r.x1, to.x1),
           std::min(r.y1, to.y1)};
    return c.is_empty() ? Rect{} : c;
}

// True when some pixel of the canvas is above 0: the pixels that differ from a zero default
// pixel are exactly the selected ones.
bool selects_something(const raster::Surface& m, const Rect& canvas) {
    if (canvas.is_empty()) {
        return false;
    }
    if (m.default_pixel_f32()[0] > 0.0f) {
        return true;
    }
    return !clip(m.content_bounds(), canvas).is_empty();
}

std::optional<raster::Surface> kept_if_selecting(raster::Surface m, const Rect& canvas) {
    if (!selects_something(m, canvas)) {
        return std::nullopt;
    }
    m.prune_uniform_tiles();
    return m;
}

// The inverse over the canvas: 1 - old inside, 0 outside.
raster::Surface invert_mask_in_rect(const raster::Surface& old, const Rect& canvas) {
    raster::Surface out = empty_mask();
    if (canvas.is_empty()) {
        return out;
    }
    for (std::int64_t y = canvas.y0; y < canvas.y1; y += 256) {
        const Rect band{canvas.x0, static_cast<std::int32_t>(y), canvas.x1,
                        static_cast<std::int32_t>(std::min<std::int64_t>(y + 256, canvas.y1))};
        std::vector<float> v = old.read_region(band);
        for (float& x : v) {
            x = 1.0f - x;
        }
        out.write_region(band, v);
    }
    out.prune_uniform_tiles();
    return out;
}

std::uint8_t to_byte(float v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// The ellipse inscribed in `shape`, drawn inside `shape` clipped to the canvas.
raster::Surface ellipse_mask(const Rect& shape, const Rect& canvas, bool anti_alias) {
    raster::Surface m = empty_mask();
    Rect r = clip(shape, canvas);
    if (r.is_empty()) {
        return m;
    }
    const double cx = (double(shape.x0) + shape.x1) / 2, cy = (double(shape.y0) + shape.y1) / 2;
    const double rx = (double(shape.x1) - shape.x0) / 2, ry = (double(shape.y1) - shape.y0) / 2;
    auto inside = [&](double x, double y) {
        double dx = (x - cx) / rx, dy = (y - cy) / ry;
        return dx * dx + dy * dy <= 1.0;
    };
    static const double kSub[4] = {0.125, 0.375, 0.625, 0.875};
    std::vector<float> v(static_cast<std::size_t>(r.width()) * r.height());
    std::size_t i = 0;
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
        for (std::int32_t x = r.x0; x < r.x1; ++x, ++i) {
            if (!anti_alias) {
                v[i] = inside(x + 0.5, y + 0.5) ? 1.0f : 0.0f;
                continue;
            }
            if (inside(x, y) && inside(x + 1, y) && inside(x, y + 1) && inside(x + 1, y + 1)) {
                v[i] = 1.0f;
                continue;
            }
            int k = 0;
            for (double sy : kSub) {
                for (double sx : kSub) {
                    k += inside(x + sx, y + sy) ? 1 : 0;
                }
            }
            v[i] = static_cast<float>(std::lround(255.0 * k / 16.0)) / 255.0f;
        }
    }
    m.write_region(r, v);
    return m;
}

enum class Mode { Replace, Add, Subtract, Intersect };

Mode parse_mode(const json& p) {
    auto it = p.find("mode");
    if (it == p.end() || !it->is_string()) {
        return Mode::Replace;
    }
    const auto& t = it->get_ref<const std::string&>();
    return t == "add"         ? Mode::Add
           : t == "subtract"  ? Mode::Subtract
           : t == "intersect" ? Mode::Intersect
                              : Mode::Replace;
}

// The direct path: the shape combined with the old selection pixel by pixel over the canvas.
std::optional<raster::Surface> combine_direct(std::optional<raster::Surface> old,
                                              raster::Surface shape, Mode mode,
                                              const Rect& canvas) {
    if (mode == Mode::Replace || (mode == Mode::Add && !old)) {
        return kept_if_selecting(std::move(shape), canvas);
    }
    if (!old) {
        return std::nullopt;
    }
    // Only the shape's own pixels can change the result: outside them add and subtract keep
    // the old selection and intersect leaves nothing.
    const Rect r = clip(shape.content_bounds(), canvas);
    raster::Surface out = mode == Mode::Intersect ? empty_mask() : *old;
    if (!r.is_empty()) {
        std::vector<float> a = old->read_region(r);
        std::vector<float> b = shape.read_region(r);
        for (std::size_t i = 0; i < a.size(); ++i) {
            float v = mode == Mode::Add        ? std::max(a[i], b[i])
                      : mode == Mode::Subtract ? a[i] * (1.0f - b[i])
                                               : std::min(a[i], b[i]);
            a[i] = to_byte(v) / 255.0f;
        }
        out.write_region(r, a);
    }
    return kept_if_selecting(std::move(out), canvas);
}

// The feathered path: the shape blurred over its working rectangle, merged by mode.
std::optional<raster::Surface> combine_feathered(std::optional<raster::Surface> old,
                                                 const raster::Surface& shape, const Rect& clipped,
                                                 float radius, Mode mode, const Rect& canvas) {
    Rect work;
    if (!clipped.is_empty()) {
        std::int64_t margin =
            radius < 0.1f ? 1 : static_cast<std::int64_t>(std::ceil(3.0f * radius)) + 1;
        auto grow = [&](std::int64_t v) {
            return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
        };
        work = clip(Rect{grow(clipped.x0 - margin), grow(clipped.y0 - margin),
                         grow(clipped.x1 + margin), grow(clipped.y1 + margin)},
                    canvas);
    }
    if (work.is_empty()) {
        if (mode == Mode::Replace || mode == Mode::Intersect) {
            return std::nullopt;
        }
        return old;
    }
    std::vector<float> plane = shape.read_region(work);
    if (radius >= 0.1f) {
        vector::feather_coverage(plane.data(), plane.size(), work.width(), work.height(), radius);
    }
    if ((mode == Mode::Subtract || mode == Mode::Intersect) && !old) {
        return std::nullopt;
    }
    raster::Surface out = empty_mask();
    if (old && mode != Mode::Replace && mode != Mode::Intersect) {
        out = *old;
    }
    std::vector<float> prev = old ? old->read_region(work) : std::vector<float>(plane.size(), 0);
    for (std::size_t i = 0; i < plane.size(); ++i) {
        float n = to_byte(plane[i]) / 255.0f;
        float o = prev[i];
        float r = mode == Mode::Replace    ? n
                  : mode == Mode::Add      ? std::max(o, n)
                  : mode == Mode::Subtract ? std::max(o - n, 0.0f)
                                           : std::min(o, n);
        plane[i] = r;
    }
    out.write_region(work, plane);
    return kept_if_selecting(std::move(out), canvas);
}

tl::expected<std::int32_t, CommandError> get_i32_param(const json& p, const char* key) {
    auto it = p.find(key);
    if (it == p.end() || !it->is_number()) {
        return tl::unexpected(
            CommandError::invalid_params("select.rect", fmt::format("missing `{}`", key)));
    }
    double v = it->is_number_integer() ? 0.0 : std::round(it->get<double>());
    bool fits = it->is_number_unsigned() ? it->get<std::uint64_t>() <= INT32_MAX
                : it->is_number_integer()
                    ? it->get<std::int64_t>() >= INT32_MIN && it->get<std::int64_t>() <= INT32_MAX
                    : std::isfinite(v) && v >= INT32_MIN && v <= INT32_MAX;
    if (!fits) {
        return tl::unexpected(CommandError::invalid_params(
            "select.rect",
            fmt::format("`{}` = {} is outside the 32-bit coordinate range", key, it->dump())));
    }
    return it->is_number_integer() ? static_cast<std::int32_t>(it->get<std::int64_t>())
                                   : static_cast<std::int32_t>(v);
}

}  // namespace

CommandResult select_all_handler(Session& s, const json&) {
    return run_edit_step(s, "Select All", [](doc::Doc& d) -> CommandResult {
        raster::Surface m = empty_mask();
        m.fill_rect(canvas_rect(d), std::array<float, 1>{1.0f});
        d.selection = std::move(m);
        return nullptr;
    });
}

CommandResult deselect_handler(Session& s, const json&) {
    const Document* doc = s.active_document();
    if (doc == nullptr || !doc->content->selection) {
        return nullptr;
    }
    return run_edit_step(s, "Deselect", [](doc::Doc& d) -> CommandResult {
        d.selection.reset();
        return nullptr;
    });
}

CommandResult select_inverse_handler(Session& s, const json&) {
    return run_edit_step(s, "Inverse", [](doc::Doc& d) -> CommandResult {
        raster::Surface old = d.selection ? std::move(*d.selection) : empty_mask();
        d.selection = invert_mask_in_rect(old, canvas_rect(d));
        return nullptr;
    });
}

CommandResult select_rect_handler(Session& s, const json& params) {
    const json p = params.is_object() ? params : json::object();
    std::array<std::int32_t, 4> v{};
    const char* keys[] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        auto r = get_i32_param(p, keys[i]);
        if (!r) {
            return tl::unexpected(r.error());
        }
        v[i] = *r;
    }
    const Mode mode = parse_mode(p);
    const bool ellipse = p.value("ellipse", json(false)) == json(true);
    std::optional<std::string> line;
    if (auto it = p.find("line"); it != p.end() && it->is_string()) {
        line = it->get<std::string>();
        if (*line != "row" && *line != "column") {
            return tl::unexpected(CommandError::invalid_params(
                "select.rect", fmt::format("unknown `line` {} (row|column)", it->dump())));
        }
    }
    const bool anti_alias = p.value("antiAlias", json(true)) != json(false);
    float feather = 0.0f;
    if (auto it = p.find("feather"); it != p.end() && it->is_number()) {
        feather = static_cast<float>(std::clamp(it->get<double>(), 0.0, 1000.0));
    }
    auto sum = [](std::int32_t a, std::int32_t b) {
        return static_cast<std::int32_t>(
            std::min<std::int64_t>(std::int64_t(a) + std::max<std::int32_t>(b, 0), INT32_MAX));
    };
    const Rect shape{v[0], v[1], sum(v[0], v[2]), sum(v[1], v[3])};
    const char* title = line ? (*line == "row" ? "Single Row Marquee" : "Single Column Marquee")
                        : ellipse ? "Elliptical Marquee"
                                  : "Rectangular Marquee";
    return run_edit_step(s, title, [&](doc::Doc& d) -> CommandResult {
        const Rect canvas = canvas_rect(d);
        const Rect clipped = clip(shape, canvas);
        raster::Surface mask = empty_mask();
        if (ellipse) {
            mask = ellipse_mask(shape, canvas, anti_alias);
        } else if (!clipped.is_empty()) {
            mask.fill_rect(clipped, std::array<float, 1>{1.0f});
        }
        std::optional<raster::Surface> old = std::move(d.selection);
        d.selection.reset();
        d.selection = feather > 0.0f
                          ? combine_feathered(std::move(old), mask, clipped, feather, mode, canvas)
                          : combine_direct(std::move(old), std::move(mask), mode, canvas);
        return nullptr;
    });
}

}  // namespace velmora::engine::detail
