// The process-wide transform cache and the comparison of two profiles through transforms to
// the Lab reference profile.
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "velmora/cms/builtin.hpp"
#include "velmora/cms/transform.hpp"

namespace velmora::cms {

namespace {

constexpr std::size_t kCacheLimit = 64;

using Key = std::tuple<std::uint64_t, std::uint64_t, int, bool, bool>;

struct Entry {
    IccBytes src;
    IccBytes dst;
    std::shared_ptr<const ColorTransform> transform;
};

struct TransformCache {
    std::mutex mutex;
    std::map<Key, Entry> entries;
};

TransformCache& cache() {
    static TransformCache c;
    return c;
}

bool same_bytes(const IccBytes& a, const IccBytes& b) {
    return a == b || *a == *b;
}

}  // namespace

tl::expected<std::shared_ptr<const ColorTransform>, IccError> ColorTransform::between(
    const IccProfile& src, const IccProfile& dst, TransformOptions options) {
    const Key key{src.fingerprint(), dst.fingerprint(), static_cast<int>(options.intent),
                  options.black_point_compensation, options.float_full_pipeline};
    const IccBytes sb = src.icc_bytes(), db = dst.icc_bytes();
    TransformCache& c = cache();
    bool collision = false;
    {
        std::lock_guard lock(c.mutex);
        if (auto it = c.entries.find(key); it != c.entries.end()) {
            if (same_bytes(it->second.src, sb) && same_bytes(it->second.dst, db)) {
                return it->second.transform;
            }
            collision = true;
        }
    }
    auto built = create(src, dst, options);
    if (!built)
        return tl::unexpected(built.error());
    auto shared = std::make_shared<const ColorTransform>(std::move(*built));
    if (collision)
        return shared;
    std::lock_guard lock(c.mutex);
    if (c.entries.size() > kCacheLimit)
        c.entries.clear();
    c.entries[key] = Entry{sb, db, shared};
    return shared;
}

bool IccProfile::same_colors_as(const IccProfile& other) const {
    if (eq(other))
        return true;
    if (!(color_space == other.color_space))
        return false;
    const std::uint32_t c = color_space.channel_count();
    if (c < 1 || c > 4)
        return false;
    const IccProfile& lab = *builtin_profile(BuiltinProfile::LabD50);
    const TransformOptions opt{RenderingIntent::RelativeColorimetric, false, true};
    auto a = ColorTransform::create(*this, lab, opt);
    auto b = ColorTransform::create(other, lab, opt);
    if (!a || !b)
        return false;
    const std::uint32_t e = c <= 3 ? 17 : 9;
    std::size_t points = 1;
    for (std::uint32_t i = 0; i < c; ++i)
        points *= e;
    for (std::size_t p = 0; p < points; ++p) {
        float x[kMaxChannels] = {};
        std::size_t rest = p;
        for (std::uint32_t i = 0; i < c; ++i) {  // first channel fastest
            x[i] = static_cast<float>(static_cast<double>(rest % e) / (e - 1));
            rest /= e;
        }
        float ya[kMaxChannels] = {}, yb[kMaxChannels] = {};
        a->pipeline().eval(x, ya);
        b->pipeline().eval(x, yb);
        const double dl = 100.0 * (ya[0] - yb[0]);
        const double da = 255.0 * (ya[1] - yb[1]);
        const double db = 255.0 * (ya[2] - yb[2]);
        if (std::sqrt(dl * dl + da * da + db * db) > 0.5)
            return false;
    }
    return true;
}

}  // namespace velmora::cms
