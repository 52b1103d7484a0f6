// Reduced 8-bit RGBA renders of a document's composite for previews and bundle thumbnails.
#pragma once

#include <cstdint>

#include "velmora/automation/automation_error.hpp"
#include "velmora/doc/doc.hpp"
#include "velmora/format/preview.hpp"

namespace velmora::automation::detail {

/// The composite with its longer side at most `bound` (never enlarged), reduced by area
/// averaging of premultiplied colour, as straight 8-bit RGBA.
AutomationResult<format::PreviewImage> render_thumbnail(const doc::Doc& doc, std::uint32_t bound);

/// The bundle's thumbnail (256) and preview (1024); none when the document cannot be drawn.
format::PreviewOptions bundle_previews(const doc::Doc& doc);

}  // namespace velmora::automation::detail
