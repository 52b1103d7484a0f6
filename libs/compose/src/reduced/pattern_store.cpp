// The converted patterns of one render: converted once per pattern within a memory budget and
// 64 patterns, shared by every tile; beyond them converted again whenever no tile still holds
// the last conversion, with one note on standard error per store.
#include <cstdio>
#include <string>

#include <tbb/task_arena.h>

#include "velmora/compose/pattern.hpp"
#include "velmora/doc/fill.hpp"
#include "velmora/doc/pattern.hpp"
#include "velmora/raster/surface.hpp"

namespace velmora::compose::patterns {

namespace {

constexpr std::size_t kMaxConverted = 64;

/// The estimated size of the converted form, or none when it would not be converted.
std::optional<std::uint64_t> estimated_size(const doc::Pattern& p) {
    const std::uint64_t n = std::uint64_t(p.width) * p.height;
    if (n == 0 || n > kMaxPatternPixels)
        return std::nullopt;
    if (n <= kMaxFloatPatternPixels)
        return n * 16;
    switch (p.surface.format().sample) {
        case SampleFormat::U8:
            return n * 4;
        case SampleFormat::U16:
            if (n * 8 > kMaxLargePatternBytes)
                return std::nullopt;
            return n * 8;
        case SampleFormat::F32:
            return std::nullopt;
    }
    return std::nullopt;
}

std::string shown_name(const doc::Pattern& p) {
    std::string name(p.display_name());
    while (!name.empty() && name.back() == '\0')
        name.pop_back();
    return name;
}

}  // namespace

struct PatternConversions::Slot {
    std::once_flag once;
    std::shared_ptr<const ConvertedPattern> value;
};

PatternConversions::PatternConversions(std::span<const doc::Pattern> patterns,
                                       ColorMode render_mode, std::uint64_t budget)
    : patterns_(patterns), render_mode_(render_mode), budget_(budget) {}

std::uint64_t PatternConversions::bytes_used() const {
    std::lock_guard g(converted_lock_);
    return bytes_used_;
}

std::shared_ptr<const ConvertedPattern> PatternConversions::get(std::string_view id,
                                                                std::string_view name) const {
    const doc::Pattern* p = doc::find_pattern(patterns_, id, name);
    if (!p)
        return nullptr;
    const auto size = estimated_size(*p);
    if (!size)
        return nullptr;
    auto convert = [&]() -> std::shared_ptr<const ConvertedPattern> {
        auto c = convert_pattern(*p, render_mode_);
        return c ? std::make_shared<const ConvertedPattern>(std::move(*c)) : nullptr;
    };
    std::shared_ptr<Slot> slot;
    {
        std::lock_guard g(converted_lock_);
        if (auto it = converted_.find(p); it != converted_.end()) {
            slot = it->second;
        } else if (converted_.size() < kMaxConverted &&
                   (budget_ > bytes_used_ ? budget_ - bytes_used_ : 0) >= *size) {
            bytes_used_ += *size;
            slot = std::make_shared<Slot>();
            converted_.emplace(p, slot);
        }
    }
    if (slot) {
        // Isolated: a conversion waiting for its own parallel reads never runs another tile
        // that would wait on this slot.
        std::call_once(slot->once,
                       [&] { tbb::this_task_arena::isolate([&] { slot->value = convert(); }); });
        return slot->value;
    }
    if (*size > kMaxLargePatternBytes)
        return nullptr;
    {
        std::lock_guard g(over_lock_);
        if (auto it = over_.find(p); it != over_.end())
            if (auto live = it->second.lock())
                return live;
    }
    if (!note_printed_.exchange(true))
        std::fprintf(stderr,
                     "velmora: pattern \"%s\" is past this render's pattern memory (%llu MiB) and "
                     "is converted again as tiles need it\n",
                     shown_name(*p).c_str(), static_cast<unsigned long long>(budget_ / 1048576));
    auto fresh = convert();
    if (!fresh)
        return nullptr;
    std::lock_guard g(over_lock_);
    std::erase_if(over_, [](const auto& kv) { return kv.second.expired(); });
    over_[p] = fresh;
    return fresh;
}

RgbaImage render_pattern_fill(const doc::PatternFill& fill, const Rect& rect, const Rect& extent,
                              const PatternConversions& store) {
    const auto converted = store.get(fill.id, fill.name);
    if (!converted)
        return RgbaImage::transparent(rect);
    return render_pattern_rgba(*converted, fill_placement(fill, extent), rect);
}

}  // namespace velmora::compose::patterns
