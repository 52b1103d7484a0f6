// Io error texts and the note collectors.
#include <gtest/gtest.h>

#include "velmora/io/io_error.hpp"

namespace velmora::io {
namespace {

TEST(IoError, DisplayTexts) {
    struct Case {
        IoError e;
        std::string text;
    };
    const std::vector<Case> cases = {
        {IoError::cancelled(), "cancelled"},
        {IoError::of(IoErrorKind::Other, "x"), "x"},
        {IoError::of(IoErrorKind::Raw, "not a camera raw file"), "not a camera raw file"},
        {IoError::of(IoErrorKind::Bundle, "corrupt .velm bundle: y"),
         "velm: corrupt .velm bundle: y"},
        {IoError::of(IoErrorKind::UnknownFormat, "a."), "unknown file format: a."},
        {IoError::image_too_large(), "unsupported: image too large"},
        {IoError::from_codec(codecs::CodecError::unrecognized()),
         "codec: unrecognized image format"},
        {IoError::of(IoErrorKind::Pdn, "length overflow"), "PDN: length overflow"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.e.to_string(), c.text);
    }
}

TEST(Notes, UniqueAndGrouped) {
    std::vector<std::string> notes;
    push_unique_note(notes, "a");
    push_unique_note(notes, "a");
    push_unique_note(notes, "A");
    EXPECT_EQ(notes, (std::vector<std::string>{"a", "A"}));

    NoteGroups g;
    g.add("L1", "t1");
    g.add("L2", "t2");
    g.add("L3", "t3");
    g.add("L1", "t3");
    g.add("L3", "t3");
    g.add("", "");
    ASSERT_EQ(g.groups.size(), 4u);
    EXPECT_EQ(g.groups[2].title, "t3");
    EXPECT_EQ(g.groups[2].names, (std::vector<std::string>{"L3", "L1"}));
    EXPECT_EQ(g.groups[3].names, std::vector<std::string>{""});
}

}  // namespace
}  // namespace velmora::io
