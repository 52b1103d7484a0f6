// Document CMYK conversions: built from the document's profile, shared per ICC buffer, none for
// the built-in coated profile and for profiles that are not CMYK.
#include <gtest/gtest.h>

#include <thread>

#include "velmora/cms/builtin.hpp"
#include "velmora/color/document_cmyk.hpp"

namespace velmora::color {
namespace {

SharedIccBytes bytes_of(const cms::IccProfile& p) {
    return std::make_shared<const std::vector<std::uint8_t>>(*p.icc);
}

// The coated profile under another name: the same tables, another fingerprint.
SharedIccBytes renamed_coated() {
    cms::IccProfile p = *cms::builtin_profile(cms::BuiltinProfile::CoatedCmyk);
    p.description = "Press profile";
    return bytes_of(cms::IccProfile::reserialize(std::move(p)));
}

TEST(DocumentCmyk, NoneForTheBuiltInRgbAndBrokenProfiles) {
    EXPECT_EQ(cmyk_conversion_for_profile(nullptr), nullptr);
    EXPECT_EQ(cmyk_conversion_for_profile(
                  bytes_of(*cms::builtin_profile(cms::BuiltinProfile::CoatedCmyk))),
              nullptr);
    EXPECT_EQ(
        cmyk_conversion_for_profile(bytes_of(*cms::builtin_profile(cms::BuiltinProfile::Srgb))),
        nullptr);
    auto junk = std::make_shared<const std::vector<std::uint8_t>>(200, 7);
    EXPECT_EQ(cmyk_conversion_for_profile(junk), nullptr);
}

TEST(DocumentCmyk, BuiltPerBufferAndAppliedThroughTheSlot) {
    const SharedIccBytes icc = renamed_coated();
    const SharedCmykConversion a = cmyk_conversion_for_profile(icc);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(cmyk_conversion_for_profile(icc), a);  // same buffer, same entry
    const SharedCmykConversion b =
        cmyk_conversion_for_profile(std::make_shared<const std::vector<std::uint8_t>>(*icc));
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a);  // equal bytes in another buffer: a separate build

    // Same tables as the default, so the same colours.
    std::array<float, 3> want{};
    ASSERT_TRUE(default_cmyk_to_rgb({0.2f, 0.3f, 0.4f, 0.1f}, want));
    const auto got = with_thread_cmyk_conversion(a, [] {
        return cmyk_to_rgb({0.2f, 0.3f, 0.4f, 0.1f});
    });
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-5f);

    // Installing none on a thread that holds a conversion runs with an empty slot, then restores.
    ThreadCmykGuard guard(a);
    with_thread_cmyk_conversion(nullptr, [] { EXPECT_EQ(thread_cmyk_conversion(), nullptr); });
    EXPECT_EQ(thread_cmyk_conversion(), a);
    // Pool workers and other threads do not see this thread's slot.
    std::thread([] { EXPECT_EQ(thread_cmyk_conversion(), nullptr); }).join();
}

TEST(DocumentCmyk, EntriesGoWithTheirBuffers) {
    std::weak_ptr<const CmykConversion> weak;
    {
        const SharedIccBytes icc = renamed_coated();
        weak = cmyk_conversion_for_profile(icc);
        EXPECT_FALSE(weak.expired());
    }
    (void)cmyk_conversion_for_profile(nullptr);  // nothing to prune without a profile
    (void)cmyk_conversion_for_profile(bytes_of(*cms::builtin_profile(cms::BuiltinProfile::Srgb)));
    EXPECT_TRUE(weak.expired());  // the released buffer's entry and conversion are gone
}

}  // namespace
}  // namespace velmora::color
