// Plain layer stacks of Cmyk and Lab documents as chains: pixel layers in the document's own
// mode and adjustment layers prepared for inks (or as Lab pixel kernels), composited without a
// trip through display RGB. The CMYK chain renders regions for display and whole CMYK surfaces.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/color/tone_table.hpp"
#include "velmora/compose/adjust_kernels.hpp"
#include "velmora/compose/rgba_image.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::doc {
struct Doc;
struct Layer;
struct Mask;
}  // namespace velmora::doc

namespace velmora::compose {

/// Groups and lists nested deeper than this do not qualify.
inline constexpr std::size_t kChainDepthLimit = 64;

/// One step of a CMYK chain. Surfaces, masks and adjustments are borrowed from the document,
/// which must outlive the chain.
struct CmykChainEntry {
    enum class Kind : std::uint8_t { Pixels, Table, PerPixel, Buffer };
    Kind kind = Kind::Pixels;
    const raster::Surface* surface = nullptr;     // Pixels: a Cmyk surface
    const doc::Mask* mask = nullptr;              // enabled mask, or none
    float weight = 1.0f;                          // clamp(opacity x fill opacity, 0, 1)
    color::ToneTables tables;                     // Table: act on 1 - ink
    const doc::Adjustment* adjustment = nullptr;  // PerPixel and Buffer
};

struct CmykChain {
    std::vector<CmykChainEntry> entries;  // bottom first
    SampleFormat depth = SampleFormat::U8;
    std::size_t adjustment_count() const;
};

/// A Normal, unclipped layer with no feathered enabled mask (a finite feather above 0), no
/// enabled vector mask or effect, no excluded channel, default blend-if and advanced blending,
/// and no video.
bool qualifies_for_simple_path(const doc::Layer& layer);

/// True when every visible layer of the list qualifies for the CMYK chain; appends their
/// entries in list order. Depth above 64 gives false.
bool layer_tree_adjustment_chain(const std::vector<doc::Layer>& layers, SampleFormat depth,
                                 bool adjustments_allowed, std::vector<CmykChainEntry>& out,
                                 std::size_t level = 0);

/// The document's CMYK chain, or none (not Cmyk, or a layer that does not qualify).
std::optional<CmykChain> cmyk_simple_chain(const doc::Doc& doc);

/// Renders `rect` of the chain into `rows`: C, M, Y, K (0 = no ink) and alpha per pixel. In 8-
/// and 16-bit documents every adjustment step lands on that depth's levels.
void composite_cmyk_chain_region(const CmykChain& chain, const Rect& rect,
                                 std::vector<float>& rows);

/// A CMYK document with a qualifying tree and at least one adjustment, rendered for display in
/// chunks of `rows` rows on the pool with its conversion installed; none otherwise.
std::optional<RgbaImage> render_region_native_cmyk(const doc::Doc& doc, const Rect& rect,
                                                   std::int32_t rows);

/// Rows per band of `render_cmyk_surface_native` for a rect `width` wide (about 8M pixels).
std::int32_t cmyk_band_rows(std::uint64_t width);

/// The chain rendered straight into a surface of a Cmyk `format` (a chain without adjustments
/// is accepted); with `white_matte` pixels are flattened onto white inks. None when the target is
/// not Cmyk or the document has no chain.
std::optional<raster::Surface> render_cmyk_surface_native(const doc::Doc& doc, const Rect& rect,
                                                          const PixelFormat& format,
                                                          bool white_matte);

/// One step of a Lab chain: a Lab pixel layer or a pixel kernel.
struct LabChainEntry {
    bool is_kernel = false;
    float weight = 1.0f;
    const doc::Mask* mask = nullptr;
    const raster::Surface* surface = nullptr;
    std::optional<PixelKernel> kernel;
};

/// True when every visible layer of the list qualifies for the Lab chain (Lab pixel layers,
/// isolating-nothing groups, adjustments with a pixel kernel where allowed). Entries of the
/// layers walked so far stay in `out` also when the result is false.
bool layer_tree_simple_path(const std::vector<doc::Layer>& layers, SampleFormat depth,
                            bool adjustments_allowed, std::vector<LabChainEntry>& out,
                            std::size_t level = 0);

}  // namespace velmora::compose
