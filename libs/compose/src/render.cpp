// The region renderer: a compositor per request, rectangles cut into bands of rows and square
// tiles rendered on the shared pool into disjoint parts of one image, and the per-thread buffer
// slot that tile-sized images reuse.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "effects_cache.hpp"
#include "velmora/color/document_cmyk.hpp"
#include "velmora/compose/adjust.hpp"
#include "velmora/compose/blend.hpp"
#include "velmora/compose/composite.hpp"
#include "velmora/compose/compositor.hpp"
#include "velmora/compose/layer_queries.hpp"
#include "velmora/compose/mask_cache.hpp"
#include "velmora/compose/pattern.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/vector/coverage_surface.hpp"

namespace velmora::compose {

// ---- Images and the per-thread slot ---------------------------------------------------------

std::size_t pixel_count(const Rect& rect) {
    return static_cast<std::size_t>(rect.width()) * rect.height();
}

RgbaImage RgbaImage::transparent(const Rect& rect) {
    RgbaImage img;
    img.rect = rect;
    img.pixels.assign(pixel_count(rect), Rgba{0.0f, 0.0f, 0.0f, 0.0f});
    return img;
}

RgbaImage RgbaImage::filled(const Rect& rect, const Rgba& value) {
    RgbaImage img;
    img.rect = rect;
    img.pixels.assign(pixel_count(rect), value);
    return img;
}

namespace detail {

namespace {
constexpr std::size_t kHugePage = 2u << 20;
constexpr std::size_t kHugeFrom = 16u << 20;  // smaller blocks come from the heap as usual
}  // namespace

void* allocate_pixels(std::size_t bytes) {
    if (bytes < kHugeFrom) {
        void* p = std::malloc(bytes ? bytes : 1);
        if (!p)
            throw std::bad_alloc();
        return p;
    }
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (!p)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(p, rounded, MADV_HUGEPAGE);  // fewer page faults when the tiles first touch it
#endif
    return p;
}

void free_pixels(void* p, std::size_t) noexcept {
    std::free(p);
}

}  // namespace detail

namespace {
thread_local RgbaPixels t_slot;
}

RgbaImage acquire_rgba_buffer(const Rect& rect) {
    const std::size_t n = pixel_count(rect);
    if (n > kSlotPixels)
        return RgbaImage::transparent(rect);
    RgbaImage img;
    img.rect = rect;
    img.pixels.swap(t_slot);
    img.pixels.resize(n, Rgba{0.0f, 0.0f, 0.0f, 0.0f});
    return img;
}

void release_rgba_buffer(RgbaImage&& image) {
    if (image.pixels.capacity() > kSlotPixels)
        return;
    if (t_slot.capacity() < image.pixels.capacity())
        t_slot.swap(image.pixels);
}

// ---- Pattern store and compositor -------------------------------------------------------------

namespace {

ColorMode pattern_mode(ColorMode m) {
    if (m == ColorMode::Bitmap || m == ColorMode::Duotone)
        return ColorMode::Grayscale;
    if (m == ColorMode::Indexed || m == ColorMode::Multichannel)
        return ColorMode::Rgb;
    return m;
}

std::int32_t canvas_side(std::uint32_t v) {
    return static_cast<std::int32_t>(std::min<std::uint32_t>(v, 2147483647u));
}

void collect_adjustment_slots(const std::vector<doc::Layer>& layers, std::size_t depth,
                              std::vector<const doc::Layer*>& out) {
    for (const auto& layer : layers) {
        if (out.size() >= kMaxAdjustmentSlots)
            return;
        if (!layer.visible)
            continue;
        if (const auto* adj = layer.content.adjustment()) {
            const auto k = adj->kind();
            if (k == doc::Adjustment::Kind::Levels || k == doc::Adjustment::Kind::Curves)
                out.push_back(&layer);
        } else if (const auto* g = layer.content.group(); g && depth < kMaxWalkDepth) {
            collect_adjustment_slots(g->children, depth + 1, out);
        }
    }
}

}  // namespace

PatternStore::PatternStore(const std::vector<doc::Pattern>& patterns, ColorMode doc_mode,
                           std::uint64_t budget)
    : patterns_(&patterns),
      budget_(budget),
      render_mode_(pattern_mode(doc_mode)),
      conversions_(
          std::make_shared<const patterns::PatternConversions>(patterns, render_mode_, budget)) {}

class VectorMaskEntry {
public:
    explicit VectorMaskEntry(const doc::VectorMask& m) : mask(m) {}
    doc::VectorMask mask;
    std::once_flag built;
    vector::PreparedMask prepared;
};

Compositor::Compositor(const doc::Doc& doc, const PatternStore& patterns)
    : doc_(&doc),
      patterns_(&patterns),
      canvas_{0, 0, canvas_side(doc.size.width), canvas_side(doc.size.height)},
      color_mode_(doc.mode),
      sample_format_(doc.depth) {
    if (doc.depth == SampleFormat::F32)
        tone_gamma_ = 1.0f;
    else if (is_gray_mode(doc.mode))
        tone_gamma_ = 1.732f;
    collect_adjustment_slots(doc.layers, 0, adjustment_slots_);
    effects_over_budget_ =
        estimate_effect_render_memory(doc.layers, canvas_, 0) > effect_cache_budget();
    effects_ = std::make_unique<EffectsRenderState>(*this);
    adjustment_tables_ =
        std::make_unique<AdjustmentTables>(slot_adjustments(*this), sample_format_);
    coverage_hold_ = std::make_unique<CoverageHold>();
}

Compositor::~Compositor() = default;

std::optional<Rect> Compositor::region() const {
    std::lock_guard lock(region_lock_);
    return region_;
}

void Compositor::begin_region(const Rect& rect) const {
    std::lock_guard lock(region_lock_);
    if (region_ && *region_ == rect)
        return;
    region_ = rect;
    effects_->drop_region_bound();
}

std::vector<float> Compositor::vector_mask_coverage(const doc::VectorMask& mask,
                                                    const Rect& rect) const {
    std::shared_ptr<VectorMaskEntry> entry;
    {
        std::lock_guard lock(vector_mask_lock_);
        for (const auto& e : vector_masks_)
            if (e->mask == mask) {
                entry = e;
                break;
            }
        if (!entry) {
            entry = std::make_shared<VectorMaskEntry>(mask);
            vector_masks_.push_back(entry);
        }
    }
    std::call_once(entry->built, [&] { entry->prepared = vector::prepare_vector_mask(mask); });
    return entry->prepared.coverage_serial(rect);
}

std::size_t Compositor::vector_mask_entries() const {
    std::lock_guard lock(vector_mask_lock_);
    return vector_masks_.size();
}

// ---- The document's CMYK conversion -------------------------------------------------------------

color::SharedCmykConversion cmyk_conversion_for_document(const doc::Doc& doc) {
    if (doc.mode != ColorMode::Cmyk || !doc.icc_profile)
        return nullptr;
    // The colour library keys its conversions by the identity of the document's own buffer, so
    // documents that share a profile share one conversion.
    return color::cmyk_conversion_for_profile(doc.icc_profile->buffer());
}

// ---- Tiles, bands and regions
// --------------------------------------------------------------------

RgbaImage render_tile_with_cmyk(const Rect& tile, const RenderRequest& request) {
    return color::with_thread_cmyk_conversion(request.cmyk, [&] {
        RgbaImage img = acquire_rgba_buffer(tile);
        // A Multichannel document starts from its base image, opaque white; its channels are
        // laid over that by the colour-managed renderer.
        const bool multichannel = request.doc && request.doc->mode == ColorMode::Multichannel;
        std::fill(img.pixels.begin(), img.pixels.end(),
                  multichannel ? Rgba{1.0f, 1.0f, 1.0f, 1.0f} : Rgba{0.0f, 0.0f, 0.0f, 0.0f});
        RenderFlagsGuard flags(request.lab, request.is_float);
        if (request.doc && request.compositor)
            composite_layers(request.doc->layers, img, *request.compositor, true, false);
        return img;
    });
}

namespace {

// Renders one tile and copies its rows into the result (tiles write disjoint parts of it).
void render_tile_into(const Rect& tile, const RenderRequest& request, RgbaImage& out) {
    RgbaImage img = render_tile_with_cmyk(tile, request);
    const std::size_t w = tile.width();
    for (std::uint32_t r = 0; r < tile.height(); ++r) {
        const std::size_t at = (static_cast<std::size_t>(tile.y0 - out.rect.y0) + r) * out.width() +
                               static_cast<std::size_t>(tile.x0 - out.rect.x0);
        std::memcpy(out.pixels[at].data(), img.pixels[r * w].data(), w * sizeof(Rgba));
    }
    release_rgba_buffer(std::move(img));
}

std::vector<Rect> band_tiles(const Rect& rect, std::int32_t y0, std::int32_t y1,
                             std::int32_t rows) {
    std::vector<Rect> tiles;
    for (std::int64_t x = rect.x0; x < rect.x1; x += rows)
        tiles.push_back({static_cast<std::int32_t>(x), y0,
                         static_cast<std::int32_t>(std::min<std::int64_t>(rect.x1, x + rows)), y1});
    return tiles;
}

}  // namespace

RgbaImage Compositor::render_region(const Rect& rect, std::int32_t band_rows) const {
    const std::int32_t rows = std::max(band_rows, 1);
    RenderRequest request{cmyk_conversion_for_document(*doc_), doc_, color_mode_ == ColorMode::Lab,
                          sample_format_ == SampleFormat::F32, this};
    if (rect.is_empty())
        return RgbaImage{{}, rect};
    if (static_cast<std::uint64_t>(rect.width()) * rect.height() > kMaxRenderPixels)
        return RgbaImage{{}, Rect{}};
    begin_region(rect);
    if (rect.width() <= static_cast<std::uint32_t>(rows) &&
        rect.height() <= static_cast<std::uint32_t>(rows)) {
        RgbaImage tile = render_tile_with_cmyk(rect, request);
        RgbaImage out{RgbaPixels(tile.pixels.begin(), tile.pixels.end()), rect};
        release_rgba_buffer(std::move(tile));
        return out;
    }
    prerender_region_effects(*this, rect);
    // Every pixel is written by exactly one tile, so the result is not cleared first.
    RgbaImage out{RgbaPixels{}, rect};
    out.pixels.resize(pixel_count(rect));
    const std::size_t bands =
        (rect.height() + static_cast<std::uint32_t>(rows) - 1) / static_cast<std::uint32_t>(rows);
    const auto threads = static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
    const bool band_parallel = 2 * threads <= bands;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, bands, 1), [&](const auto& r) {
        for (std::size_t b = r.begin(); b != r.end(); ++b) {
            const auto y0 =
                static_cast<std::int32_t>(rect.y0 + static_cast<std::int64_t>(b) * rows);
            const auto y1 = static_cast<std::int32_t>(
                std::min<std::int64_t>(rect.y1, static_cast<std::int64_t>(y0) + rows));
            const auto tiles = band_tiles(rect, y0, y1, rows);
            if (band_parallel) {
                for (const auto& t : tiles)
                    render_tile_into(t, request, out);
                continue;
            }
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, tiles.size(), 1),
                              [&](const auto& tr) {
                                  for (std::size_t i = tr.begin(); i != tr.end(); ++i)
                                      render_tile_into(tiles[i], request, out);
                              });
        }
    });
    return out;
}

RgbaImage render_document_region(const doc::Doc& doc, const Rect& rect, std::int32_t band_rows) {
    const PatternStore store(doc.patterns, doc.mode);
    const Compositor comp(doc, store);
    return comp.render_region(rect, band_rows);
}

RgbaImage render_document(const doc::Doc& doc) {
    const Rect canvas{0, 0, canvas_side(doc.size.width), canvas_side(doc.size.height)};
    return render_document_region(doc, canvas, kBandRows);
}

}  // namespace velmora::compose
