#include <gtest/gtest.h>

#include "velmora/engine/command_error.hpp"

using velmora::engine::CommandError;

TEST(CommandError, TextOfEveryVariant) {
    struct Case {
        CommandError error;
        const char* text;
    };
    const Case cases[] = {
        {CommandError::unknown_command("x.y"), "unknown command `x.y`"},
        {CommandError::unavailable("layer.layerMask.delete", "the active layer has no layer mask"),
         "command `layer.layerMask.delete` is not available right now: the active layer has no "
         "layer mask"},
        {CommandError::invalid_params("a.b", "bad"), "invalid parameters for `a.b`: bad"},
        {CommandError::invalid_params_str("a.b", ""), "invalid parameters for `a.b`: "},
        {CommandError::no_document(), "no active document"},
        {CommandError::no_such_layer(12), "no such layer 12"},
        {CommandError::no_such_layer_listed(12, "the document has no layers"),
         "no such layer 12; the document has no layers"},
        {CommandError::message("plain words"), "plain words"},
        {CommandError::cancelled(), "cancelled"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.text(), c.text);
    }
}
