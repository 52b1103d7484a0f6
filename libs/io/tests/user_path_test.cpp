// Typed paths and file URLs resolved to local paths.
#include <gtest/gtest.h>

#include "velmora/io/user_path.hpp"

namespace velmora::io {
namespace {

std::string show(const tl::expected<std::string, UserPathError>& r) {
    return r ? *r : std::string(user_path_error_text(r.error()));
}

TEST(FileUrlToPath, Table) {
    const std::optional<std::string> base = std::string("/work/doc.psd");
    struct Case {
        std::string text;
        std::optional<std::string> base;
        std::string result;
    };
    const std::vector<Case> cases = {
        {"file:///home/u/a%20b/x.png", {}, "/home/u/a b/x.png"},
        {"file://localhost/home/u/x.png", {}, "/home/u/x.png"},
        {"FILE:/home/u/x.png", {}, "/home/u/x.png"},
        {"file:///x.png?size=2#top", {}, "/x.png"},
        {"file://server/share/x.png", {}, "the path is on another computer"},
        {"file:///%E9.png", {}, "/\xC3\xA9.png"},
        {"file:///%C3%A9.png", {}, "/\xC3\xA9.png"},
        {"file:///%zz.png", {}, "/%zz.png"},
        {"file:///a%0Ab", {}, "the path is not valid"},
        {"file:///%81", {}, "the path is not valid"},
        {"ftp://host/x.png", {}, "the link is not a file path"},
        {"mailto:x", {}, "the link is not a file path"},
        {"con:x", {}, "the path names a device, not a file"},
        {"/docs/nul.txt", {}, "the path names a device, not a file"},
        {"/docs/COM1", {}, "the path names a device, not a file"},
        {"/docs/com10.png", {}, "/docs/com10.png"},
        {"/dev/sda", {}, "the path names a device, not a file"},
        {"/docs/...", {}, "the path is not valid"},
        {"/docs/./a.png", {}, "/docs/a.png"},
        {"/docs/x/../a.png", {}, "/docs/a.png"},
        {"/../a.png", {}, "the path is not valid"},
        {"a.png", base, "/work/a.png"},
        {"../a.png", base, "/a.png"},
        {"../../a.png", base, "the path is not valid"},
        {"a.png", {}, "a.png"},
        {"../a.png", {}, "../a.png"},
        {"", {}, "the path is not valid"},
        {"file:", {}, "the path is not valid"},
        {"file://", {}, "the path is not valid"},
        {"file://localhost", {}, "the path is not valid"},
        {"a\tb", {}, "the path is not valid"},
        {"a\xEF\xBC\x8F"
         "b",
         {},
         "the path is not valid"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(file_url_to_path(c.text, c.base)), c.result) << c.text;
    }
    EXPECT_EQ(show(file_url_to_absolute_path("a.png", {})), "the path is not valid");
}

TEST(ResolveUserPath, RelativeNeedsASavedDocument) {
    EXPECT_EQ(show(resolve_user_path("/abs/x.png", {})), "/abs/x.png");
    EXPECT_EQ(show(resolve_user_path("x.png", std::string("/work/d.velm"))), "/work/x.png");
    EXPECT_EQ(show(resolve_user_path("x.png", {})),
              "the path is relative and the document has not been saved");
    EXPECT_EQ(show(resolve_user_path("/docs/...", {})), "the path is not valid");
    EXPECT_TRUE(is_reserved_device_name("lpt\xC2\xB9"));
    EXPECT_TRUE(is_reserved_device_name("con .png"));
    EXPECT_FALSE(is_reserved_device_name("COM10"));
}

}  // namespace
}  // namespace velmora::io
