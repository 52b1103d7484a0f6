// Edit › Clear: the selected area of a targeted alpha channel or the Quick Mask painted with the
// background colour, one targeted colour channel set to the background colour's value, the
// Background layer filled with the background colour, or any other pixel layer made transparent.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cmd/layer_edit.hpp"
#include "cmd/session_handlers.hpp"
#include "velmora/color/pixel.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/engine/edit_step.hpp"
#include "velmora/engine/target.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::engine::detail {

using nlohmann::json;

namespace {

// The selection's tight bounds (clipped to the canvas when asked), or the canvas.
Rect working_rect(const doc::Doc& d, bool clip_to_canvas) {
    const Rect canvas = canvas_rect(d);
    if (!d.selection) {
        return canvas;
    }
    Rect b = d.selection->content_bounds();
    if (clip_to_canvas) {
        b = Rect{std::max(b.x0, 0), std::max(b.y0, 0), std::min(b.x1, canvas.x1),
                 std::min(b.y1, canvas.y1)};
    }
    return b.is_empty() ? Rect{} : b;
}

// One coverage value per pixel of `r`: the selection, or 1 everywhere.
std::vector<float> coverage(const doc::Doc& d, const Rect& r) {
    if (!d.selection) {
        return std::vector<float>(static_cast<std::size_t>(r.width()) * r.height(), 1.0f);
    }
    std::vector<float> c = d.selection->read_region(r);
    for (float& v : c) {
        v = std::clamp(v, 0.0f, 1.0f);
    }
    return c;
}

// Every sample of `s` over `r` moved toward `pixel` by the coverage; only sample `only` when
// given.
void blend_toward(raster::Surface& s, const Rect& r, const std::vector<float>& pixel,
                  const std::vector<float>& cov, std::optional<std::size_t> only) {
    if (r.is_empty()) {
        return;
    }
    const std::size_t n = static_cast<std::size_t>(s.samples_per_pixel());
    std::vector<float> v = s.read_region(r);
    for (std::size_t i = 0; i < cov.size(); ++i) {
        for (std::size_t c = 0; c < n; ++c) {
            if (only && c != *only) {
                continue;
            }
            float& x = v[i * n + c];
            x = x + (pixel[c] - x) * cov[i];
        }
    }
    s.write_region(r, v);
    s.prune_uniform_tiles();
}

void erase_pixels(raster::Surface& s, const Rect& r, const std::vector<float>& cov) {
    if (r.is_empty() || !s.format().alpha) {
        return;
    }
    const std::size_t n = static_cast<std::size_t>(s.samples_per_pixel());
    std::vector<float> v = s.read_region(r);
    for (std::size_t i = 0; i < cov.size(); ++i) {
        float& a = v[i * n + n - 1];
        a *= 1.0f - cov[i];
        if (a <= 0.0f) {
            std::fill_n(v.begin() + static_cast<std::ptrdiff_t>(i * n), n, 0.0f);
        }
    }
    s.write_region(r, v);
    s.prune_uniform_tiles();
}

tl::expected<raster::Surface*, CommandError> target_pixels(doc::Doc& d, std::uint64_t id) {
    doc::Layer* l = d.layer_mut_by_id(id);
    if (l == nullptr) {
        return tl::unexpected(CommandError::no_such_layer(id));
    }
    doc::Locks locks = d.effective_locks(id);
    if (locks.pixels || locks.all) {
        return tl::unexpected(CommandError::message(fmt::format(
            "Could not complete your request because the layer \"{}\" is locked", l->name)));
    }
    if (l->content.raster() == nullptr) {
        return tl::unexpected(CommandError::message("not a pixel layer"));
    }
    return l->content.raster();
}

std::size_t color_count(ColorMode m) {
    switch (m) {
        case ColorMode::Bitmap:
        case ColorMode::Grayscale:
        case ColorMode::Duotone:
            return 1;
        case ColorMode::Cmyk:
            return 4;
        default:
            return 3;
    }
}

}  // namespace

CommandResult clear_handler(Session& s, const json& p) {
    const Document* doc = s.active_document();
    if (doc == nullptr) {
        return tl::unexpected(CommandError::message("no active layer"));
    }
    const Color bg = s.background_color;
    const std::array<float, 4> bg_rgba{bg.c[0], bg.c[1], bg.c[2], 1.0f};
    const std::array<float, 4> bg_held{bg.c[0], bg.c[1], bg.c[2], bg.alpha};
    const auto& t = doc->channel_targeting;
    const std::size_t colors = color_count(doc->content->mode);
    const bool quick = t.kind == ChannelTargeting::Kind::Composite && doc->content->quick_mask;
    const bool alpha = t.kind == ChannelTargeting::Kind::Channel && t.channel >= colors &&
                       t.channel - colors < doc->content->channels.size();
    if (quick || alpha) {
        const std::size_t index = alpha ? t.channel - colors : 0;
        return run_edit_step(s, "Clear", [&](doc::Doc& d) -> CommandResult {
            raster::Surface& surf = quick ? d.quick_mask->surface : d.channels[index].surface;
            const Rect r = working_rect(d, true);
            blend_toward(surf, r, color::rgba_to_pixel(surf.format(), bg_rgba), coverage(d, r),
                         std::nullopt);
            return nullptr;
        });
    }
    auto target = target_layer_id(s, p);
    if (!target) {
        return tl::unexpected(target.error());
    }
    if (t.kind == ChannelTargeting::Kind::Channel && t.channel < colors) {
        const std::size_t k = t.channel;
        return run_edit_step(s, "Clear", [&](doc::Doc& d) -> CommandResult {
            const Rect r = working_rect(d, true);
            if (r.is_empty()) {
                return nullptr;
            }
            auto surf = target_pixels(d, *target);
            if (!surf) {
                return tl::unexpected(surf.error());
            }
            if (k >= static_cast<std::size_t>((*surf)->samples_per_pixel())) {
                return tl::unexpected(
                    CommandError::message(fmt::format("no colour channel {} in this layer", k)));
            }
            blend_toward(**surf, r, color::rgba_to_pixel((*surf)->format(), bg_rgba),
                         coverage(d, r), k);
            return nullptr;
        });
    }
    return run_edit_step(s, "Clear", [&](doc::Doc& d) -> CommandResult {
        const Rect r = working_rect(d, false);
        auto surf = target_pixels(d, *target);
        if (!surf) {
            return tl::unexpected(surf.error());
        }
        if (is_background_layer(d, *d.layer_by_id(*target))) {
            blend_toward(**surf, r, color::rgba_to_pixel((*surf)->format(), bg_held),
                         coverage(d, r), std::nullopt);
        } else {
            erase_pixels(**surf, r, coverage(d, r));
        }
        return nullptr;
    });
}

}  // namespace velmora::engine::detail
