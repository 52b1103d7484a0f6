// Private pieces of reduced rendering shared by its source files: the grid of output boxes over
// the source, rendered pieces waiting to be folded into the sums, and the sparse cell path.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "velmora/base/types.hpp"
#include "velmora/compose/reduced.hpp"
#include "velmora/compose/rgba_image.hpp"

namespace velmora::doc {
struct Doc;
}

namespace velmora::compose {

class Compositor;

namespace detail {

/// The output window and its boxes in canvas coordinates: window column i (0-based) sums
/// source columns [col_start[i], col_end[i]), row j likewise; `region` is their union.
struct ReductionGrid {
    Rect source;
    Rect window;
    Rect region;
    std::vector<std::int32_t> col_start, col_end;
    std::vector<std::int32_t> row_start, row_end;
};

ReductionGrid make_grid(const Rect& src, std::int64_t sw, std::int64_t sh, std::int64_t M,
                        std::int64_t O, const Rect& window);

/// A rendered image (or, when `image` is null, one premultiplied colour) whose `acc` rect is
/// added into the sums.
struct Piece {
    const RgbaImage* image = nullptr;
    Rect acc;
    Rgba uniform{0, 0, 0, 0};
};

/// Adds the pieces into `sums` (one per window pixel), one task per output row; each row adds
/// its contributions in piece order, then source row, then column.
void fold_pieces(const ReductionGrid& g, std::span<const Piece> pieces, std::vector<Rgba>& sums);

/// The document's mode is not Multichannel and every visible layer is simple.
bool sparse_path_allowed(const doc::Doc& doc);
/// Renders the grid's region cell by cell, uniform cells as one pixel each, folding each band.
void sparse_path(const doc::Doc& doc, const Compositor& comp, const ReductionGrid& g,
                 std::vector<Rgba>& sums);

ReducedRenderStats& thread_stats();

}  // namespace detail
}  // namespace velmora::compose
