// The frame of one undoable step: snapshot, body, commit, follow-up rules, change detection and
// one history state.
#include "velmora/engine/edit_step.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "doc_model.hpp"
#include "smart/smart_render.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/engine/history.hpp"

namespace velmora::engine {

namespace {

constexpr double kSymmetryLimit = 1e6;

std::int32_t floor_sat(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    double f = std::floor(v);
    if (f <= std::numeric_limits<std::int32_t>::min()) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (f >= std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(f);
}

// Moves samplers with the canvas and drops those off it; returns how many were dropped.
std::uint64_t update_samplers(Document& d, const std::optional<Affine>& t, bool resized) {
    if (!t && !resized) {
        return 0;
    }
    auto [w, h] = model::canvas_size(*d.content);
    std::vector<Point> kept;
    for (Point p : d.samplers) {
        if (t) {
            p = t->apply(p);
        }
        std::int32_t x = floor_sat(p.x);
        std::int32_t y = floor_sat(p.y);
        if (x >= 0 && x < w && y >= 0 && y < h) {
            kept.push_back(p);
        }
    }
    std::uint64_t dropped = d.samplers.size() - kept.size();
    d.samplers = std::move(kept);
    return dropped;
}

bool acceptable(double v) {
    return std::isfinite(v) && std::fabs(v) <= kSymmetryLimit;
}

std::vector<std::pair<double, double>> axis_directions(const PaintSymmetry& s) {
    const double r = s.angle * M_PI / 180.0;
    auto dir = [](double a) { return std::make_pair(std::cos(a), std::sin(a)); };
    if (s.mode == "vertical") {
        return {dir(r + M_PI / 2)};
    }
    if (s.mode == "horizontal") {
        return {dir(r)};
    }
    if (s.mode == "dual") {
        return {dir(r + M_PI / 2), dir(r)};
    }
    if (s.mode == "diagonal") {
        return {dir(r + M_PI / 4)};
    }
    return {};
}

}  // namespace

std::optional<PaintSymmetry> transform_paint_symmetry(const PaintSymmetry& sym, const Affine& t) {
    PaintSymmetry out = sym;
    if (sym.kind == PaintSymmetry::Kind::Path) {
        for (auto& seg : out.segments) {
            Point a = t.apply({seg[0], seg[1]});
            Point b = t.apply({seg[2], seg[3]});
            seg = {a.x, a.y, b.x, b.y};
            for (double v : seg) {
                if (!acceptable(v)) {
                    return std::nullopt;
                }
            }
        }
        return out;
    }
    auto dirs = axis_directions(sym);
    if (dirs.empty()) {
        return std::nullopt;
    }
    auto mapped_angle = [&](std::pair<double, double> v) {
        return std::atan2(t.b * v.first + t.d * v.second, t.a * v.first + t.c * v.second);
    };
    double phi = mapped_angle(dirs[0]);
    if (dirs.size() > 1) {
        double delta = std::fmod(mapped_angle(dirs[1]) - phi - M_PI / 2, M_PI);
        if (delta < 0) {
            delta += M_PI;
        }
        if (delta > M_PI / 2) {
            delta -= M_PI;
        }
        phi += delta / 2;
    }
    double angle = std::fmod(
        (phi - std::atan2(dirs[0].second, dirs[0].first)) * 57.29577951308232 + sym.angle, 360.0);
    if (angle < 0) {
        angle += 360.0;
    }
    if (!std::isfinite(angle)) {
        return std::nullopt;
    }
    Point c = t.apply({sym.center_x, sym.center_y});
    if (!acceptable(c.x) || !acceptable(c.y)) {
        return std::nullopt;
    }
    out.center_x = c.x;
    out.center_y = c.y;
    out.angle = angle;
    return out;
}

namespace {

const raster::Surface* content_pixels(const doc::Layer& l) {
    const doc::Content& c = l.content;
    if (const auto* r = c.raster()) {
        return r;
    }
    if (const auto* t = c.text()) {
        return t->cache ? &*t->cache : nullptr;
    }
    if (const auto* sh = c.shape()) {
        return sh->cache ? &*sh->cache : nullptr;
    }
    if (const auto* so = c.smart()) {
        return so->cache ? &*so->cache : nullptr;
    }
    return nullptr;
}

void restore_channels_in_tile(const raster::Surface& old_s, raster::Surface& new_s,
                              raster::TileKey key, std::uint64_t channel) {
    auto sat = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(
            v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    };
    Rect r{sat(std::int64_t{key.tx} * 256), sat(std::int64_t{key.ty} * 256),
           sat(std::int64_t{key.tx} * 256 + 256), sat(std::int64_t{key.ty} * 256 + 256)};
    std::vector<float> before = old_s.read_region(r);
    std::vector<float> after = new_s.read_region(r);
    const std::size_t n = static_cast<std::size_t>(new_s.samples_per_pixel());
    for (std::size_t i = 0; i + n <= after.size(); i += n) {
        for (std::size_t c = 0; c < n; ++c) {
            if (c != channel) {
                after[i + c] = before[i + c];
            }
        }
    }
    new_s.write_region(r, after);
}

}  // namespace

void keep_untargeted_channels(const doc::Doc& before, doc::Doc& working, std::uint64_t layer,
                              std::uint64_t channel) {
    const doc::Layer* old_layer = before.layer_by_id(layer);
    const raster::Surface* old_s = old_layer ? content_pixels(*old_layer) : nullptr;
    doc::Layer* new_layer = working.layer_mut_by_id(layer);
    raster::Surface* new_s = new_layer ? new_layer->content.raster() : nullptr;
    if (old_s == nullptr || new_s == nullptr || !(old_s->format() == new_s->format())) {
        return;
    }
    std::vector<raster::TileKey> changed;
    for (const auto& [key, tile] : new_s->tiles()) {
        if (!new_s->shares_tile_with(*old_s, key)) {
            changed.push_back(key);
        }
    }
    for (const auto& [key, tile] : old_s->tiles()) {
        if (new_s->tile(key.tx, key.ty) == nullptr) {
            changed.push_back(key);
        }
    }
    for (const auto& key : changed) {
        restore_channels_in_tile(*old_s, *new_s, key, channel);
    }
    new_s->prune_uniform_tiles();
}

namespace {

// Steps 14 of the frame: one pushed or merged state, revision, update and caches.
void record_step(Session& s, Document& d, std::string_view title, const DocHandle& before,
                 const LayerSelection& selection_before, bool still_clean,
                 std::optional<Rect> update) {
    std::optional<std::string> key = s.coalesce_key;
    auto changed_ids = visibility_changed_layer_ids(*before, *d.content);
    bool merge = key && d.last_coalesce_key && *key == *d.last_coalesce_key && can_undo(d.history);
    LayerSelection now{d.active_layer, d.selected};
    if (merge) {
        d.set_pending_state_data(std::move(now));
        d.history.touch_layer_ids(changed_ids);
    } else {
        d.history.set_current_selection(selection_before);
        push_history_state(d, title, before, std::move(now));
        d.history.touch_layer_ids(changed_ids);
        d.trim_history_memory();
    }
    d.last_coalesce_key = std::move(key);
    ++d.revision;
    if (still_clean) {
        d.clean_revision = d.revision;
    }
    d.pending_update = update;
    if (!update || !update->is_empty()) {
        s.subject_cache.reset();
        s.analysis_cache.reset();
    }
}

}  // namespace

CommandResult run_edit_step(Session& s, std::string_view title, const EditBody& body,
                            EditStepOptions options) {
    Document* d = s.active_document();
    ThreadContextScope scope(
        d && d->path ? std::optional<std::string_view>(*d->path) : std::nullopt, &s.command_hook);
    std::optional<Affine> sampler_t = std::exchange(s.pending_sampler_transform, std::nullopt);
    std::optional<Affine> symmetry_t = std::exchange(s.pending_symmetry_transform, std::nullopt);
    if (d == nullptr) {
        return tl::unexpected(CommandError::no_document());
    }
    DocHandle before = d->content;
    LayerSelection selection_before{d->active_layer, d->selected};
    std::shared_ptr<doc::Doc> working = model::clone_doc(*before);
    CommandResult value = body(*working);
    if (!value) {
        return value;
    }
    if (selection_before.active && s.channel_target) {
        keep_untargeted_channels(*before, *working, *selection_before.active, *s.channel_target);
    }
    // A step that edited a smart object's filter mask renders the smart object again; a render
    // error fails the step before anything is committed.
    if (s.filter_mask_layer) {
        const doc::Layer* l = working->layer_by_id(*s.filter_mask_layer);
        if (l != nullptr && l->content.smart() != nullptr) {
            if (auto r = smart::with_shared_render_context(*working, *s.filter_mask_layer); !r) {
                return tl::unexpected(r.error());
            }
        }
    }
    d->content = std::move(working);
    d->active_layer = options.active_after ? options.active_after : selection_before.active;
    d->normalize_layer_selection();
    d->validate_channel_target();
    auto old_size = model::canvas_size(*before);
    s.removed_samplers +=
        update_samplers(*d, sampler_t, old_size != model::canvas_size(*d->content));
    if (symmetry_t && d->symmetry) {
        d->symmetry = transform_paint_symmetry(*d->symmetry, *symmetry_t);
    }
    if (!options.record) {
        d->last_coalesce_key.reset();
        return value;
    }
    std::optional<Rect> update;
    Rect bounds;
    if (model::doc_render_state_eq(*before, *d->content) &&
        model::changed_bounds(*before, *d->content, bounds)) {
        update = bounds;
    }
    bool still_clean = !d->modified() && model::docs_equal(*before, *d->content);
    record_step(s, *d, title, before, selection_before, still_clean, update);
    return value;
}

}  // namespace velmora::engine
