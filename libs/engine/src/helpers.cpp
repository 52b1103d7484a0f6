// Memory-checked buffers, id lists, symmetry JSON and the filter pass of a job.
#include "velmora/engine/helpers.hpp"

#include <fmt/format.h>

#include <cmath>
#include <new>
#include <nlohmann/json.hpp>

#include "velmora/engine/jobs.hpp"
#include "velmora/engine/session.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::engine {

using nlohmann::json;

namespace {

CommandError out_of_memory(std::string_view what, std::uint64_t bytes) {
    return CommandError::message(fmt::format(
        "not enough memory for {} (not enough memory for {} bytes); the document was not changed",
        what, bytes));
}

// Reserves without letting an allocation failure end the process.
template <class V>
tl::expected<V, CommandError> try_reserve(std::uint64_t count, std::uint64_t limit,
                                          std::string_view what) {
    if (count > limit) {
        return tl::unexpected(size_overflow_error(what));
    }
    V v;
    if (count == 0) {
        return v;
    }
    std::uint64_t bytes = count * sizeof(typename V::value_type);
    if (count > v.max_size()) {
        return tl::unexpected(out_of_memory(what, bytes));
    }
    try {
        v.reserve(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return tl::unexpected(out_of_memory(what, bytes));
    }
    return v;
}

}  // namespace

CommandError size_overflow_error(std::string_view what) {
    return CommandError::message(fmt::format(
        "not enough memory for {} (requested size overflowed); the document was not changed",
        what));
}

tl::expected<std::vector<float>, CommandError> try_f32_vec_with_capacity(std::uint64_t count,
                                                                         std::string_view what) {
    return try_reserve<std::vector<float>>(count, (1ull << 62) - 1, what);
}

tl::expected<std::vector<std::pair<std::int32_t, std::int32_t>>, CommandError>
try_tile_list_with_capacity(std::uint64_t count, std::string_view what) {
    return try_reserve<std::vector<std::pair<std::int32_t, std::int32_t>>>(count, (1ull << 61) - 1,
                                                                           what);
}

tl::expected<std::vector<float>, CommandError> try_filled_f32_vec(std::uint64_t count, float value,
                                                                  std::string_view what) {
    auto v = try_f32_vec_with_capacity(count, what);
    if (v) {
        v->assign(static_cast<std::size_t>(count), value);
    }
    return v;
}

tl::expected<std::vector<float>, CommandError> read_region_checked(const raster::Surface& s,
                                                                   const Rect& r,
                                                                   std::string_view what) {
    std::uint64_t w = r.x0 < r.x1 ? static_cast<std::uint64_t>(std::int64_t{r.x1} - r.x0) : 0;
    std::uint64_t h = r.y0 < r.y1 ? static_cast<std::uint64_t>(std::int64_t{r.y1} - r.y0) : 0;
    std::uint64_t n = 0;
    if (h > 0 &&
        (__builtin_mul_overflow(w, h, &n) ||
         __builtin_mul_overflow(n, static_cast<std::uint64_t>(s.samples_per_pixel()), &n))) {
        return tl::unexpected(size_overflow_error(what));
    }
    auto buf = try_filled_f32_vec(w == 0 ? 0 : n, 0.0f, what);
    if (buf && !buf->empty()) {
        s.read_region_into(r, *buf);
    }
    return buf;
}

std::size_t remove_layer_id(std::vector<std::uint64_t>& ids, std::uint64_t id) {
    std::erase(ids, id);
    return ids.size();
}

std::optional<raster::Surface> keep_if_not_empty(std::optional<raster::Surface> s) {
    if (!s || s->content_bounds().is_empty()) {
        return std::nullopt;
    }
    return s;
}

json symmetry_json(const PaintSymmetry& s) {
    auto num = [](double v) { return std::isfinite(v) ? json(v) : json(nullptr); };
    if (s.kind == PaintSymmetry::Kind::Path) {
        return json{{"mode", "path"}, {"source", s.name}, {"segments", s.segments.size()}};
    }
    return json{{"mode", s.mode},
                {"center", json::array({num(s.center_x), num(s.center_y)})},
                {"rotation", num(s.angle)}};
}

const std::string& engine_version_text() {
    static const std::string kVersion = "0.18.1 (dev build)";
    return kVersion;
}

std::string layer_id_text(std::uint64_t id) {
    return fmt::format("LayerId({})", id);
}

tl::expected<raster::Surface, CommandError> run_filter_pass(
    JobProgress& progress, std::string_view stage,
    const std::function<std::optional<raster::Surface>(
        const std::function<bool()>&, const std::function<void(float)>&)>& driver) {
    progress.report(0.0f, stage);
    std::function<bool()> cancelled = [&progress] { return progress.cancelled(); };
    std::function<void(float)> report = [&progress](float f) { progress.raise_progress(f); };
    std::optional<raster::Surface> out = driver(cancelled, report);
    if (!out) {
        return tl::unexpected(CommandError::cancelled());
    }
    return std::move(*out);
}

CommandError displacement_map_too_large_error() {
    return CommandError::message(
        "Displace: the displacement map is too large to keep in a Smart Object's filter: "
        "rasterize the layer first");
}

}  // namespace velmora::engine
