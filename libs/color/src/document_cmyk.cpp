// Document CMYK conversions: built from the document's profile with the colour engine's
// transforms, cached per ICC buffer by identity (weak keys), failures cached as none.
#include "velmora/color/document_cmyk.hpp"

#include <mutex>

#include "velmora/cms/builtin.hpp"
#include "velmora/cms/transform.hpp"

namespace velmora::color {
namespace {

using cms::ColorTransform;

constexpr cms::TransformOptions kOptions{cms::RenderingIntent::RelativeColorimetric, true, true};

class ProfileCmykConversion final : public CmykConversion {
public:
    ProfileCmykConversion(ColorTransform to_rgb, ColorTransform to_cmyk)
        : to_rgb_(std::move(to_rgb)), to_cmyk_(std::move(to_cmyk)) {}

    std::array<float, 3> cmyk_to_rgb(const std::array<float, 4>& cmyk) const override {
        float out[cms::kMaxChannels] = {};
        to_rgb_.eval_pixel(cmyk.data(), out);
        return {out[0], out[1], out[2]};
    }
    std::array<float, 4> rgb_to_cmyk(const std::array<float, 3>& rgb) const override {
        float out[cms::kMaxChannels] = {};
        to_cmyk_.eval_pixel(rgb.data(), out);
        return {out[0], out[1], out[2], out[3]};
    }

private:
    ColorTransform to_rgb_;
    ColorTransform to_cmyk_;
};

struct Entry {
    std::weak_ptr<const std::vector<std::uint8_t>> key;
    const std::vector<std::uint8_t>* identity;
    SharedCmykConversion result;
};

struct Cache {
    std::mutex mutex;
    std::vector<Entry> entries;
};

Cache& cache() {
    static Cache c;
    return c;
}

SharedCmykConversion build(const std::vector<std::uint8_t>& bytes) {
    auto profile = cms::parse_icc_profile(bytes);
    if (!profile || profile->color_space.kind != cms::ColorSpaceKind::Cmyk)
        return nullptr;
    const cms::IccProfile& coated = *cms::builtin_profile(cms::BuiltinProfile::CoatedCmyk);
    if (profile->fingerprint() == coated.fingerprint())
        return nullptr;
    const cms::IccProfile& srgb = *cms::builtin_profile(cms::BuiltinProfile::Srgb);
    auto to_rgb = ColorTransform::create(*profile, srgb, kOptions);
    if (!to_rgb)
        return nullptr;
    auto to_cmyk = ColorTransform::create(srgb, *profile, kOptions);
    if (!to_cmyk)
        return nullptr;
    return std::make_shared<const ProfileCmykConversion>(std::move(*to_rgb), std::move(*to_cmyk));
}

}  // namespace

SharedCmykConversion cmyk_conversion_for_profile(const SharedIccBytes& icc) {
    if (!icc)
        return nullptr;
    Cache& c = cache();
    {
        std::lock_guard lock(c.mutex);
        std::erase_if(c.entries, [](const Entry& e) { return e.key.expired(); });
        for (const Entry& e : c.entries) {
            if (e.identity == icc.get() && !e.key.owner_before(icc) && !icc.owner_before(e.key)) {
                return e.result;
            }
        }
    }
    SharedCmykConversion result = build(*icc);
    std::lock_guard lock(c.mutex);
    c.entries.push_back({icc, icc.get(), result});
    return result;
}

}  // namespace velmora::color
