// The option value parsers: accepted spellings and the exact refusal texts.
#include "option_values.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace velmora::cli {
namespace {

// Every parser as text -> "ok:<value>" or "err:<message>", so one table covers them all.
template <class T, class E>
std::string show(const tl::expected<T, E>& r) {
    if (!r) {
        if constexpr (std::is_same_v<E, OptionValueError>) {
            return "err:" + std::string(message(r.error()));
        } else if constexpr (std::is_same_v<E, NotAPort>) {
            return "err:" + std::string(NotAPort::kMessage);
        } else {
            return "err:" + r.error();
        }
    }
    if constexpr (std::is_same_v<T, BridgeTarget>) {
        return "ok:" + r->display();
    } else if constexpr (std::is_same_v<T, JsonValue>) {
        return "ok:" + (*r)->dump();
    } else {
        return "ok:" + std::to_string(static_cast<int>(*r));
    }
}

std::string run_parser(const std::string& parser, const std::string& text) {
    if (parser == "quality")
        return show(parse_quality(text));
    if (parser == "tiff")
        return show(parse_tiff_compression(text));
    if (parser == "tga")
        return show(parse_tga_bits(text));
    if (parser == "dpx")
        return show(parse_dpx_bits(text));
    if (parser == "dds")
        return show(parse_dds_compression(text));
    if (parser == "jpeg")
        return show(parse_jpeg_format(text));
    if (parser == "bridge")
        return show(parse_bridge(text));
    if (parser == "port")
        return show(parse_port(text));
    return show(parse_json_value(text));
}

struct Case {
    const char* parser;
    std::string text;
    const char* expected;
};

TEST(OptionValues, AcceptsAndRefusesWithTheirTexts) {
    const Case cases[] = {
        {"quality", "50", "ok:50"},
        {"quality", "+50", "ok:50"},
        {"quality", "050", "ok:50"},
        {"quality", "1", "ok:1"},
        {"quality", "100", "ok:100"},
        {"quality", "0", "err:0 is not in 1..=100"},
        {"quality", "101", "err:101 is not in 1..=100"},
        {"quality", "-5", "err:-5 is not in 1..=100"},
        {"quality", "-9223372036854775808", "err:-9223372036854775808 is not in 1..=100"},
        {"quality", "", "err:cannot parse integer from empty string"},
        {"quality", "high", "err:invalid digit found in string"},
        {"quality", "-", "err:invalid digit found in string"},
        {"quality", "5.0", "err:invalid digit found in string"},
        {"quality", "99999999999999999999", "err:number too large to fit in target type"},
        {"quality", "-99999999999999999999", "err:number too small to fit in target type"},
        {"tiff", "none", "ok:0"},
        {"tiff", "lzw", "ok:1"},
        {"tiff", "zip", "ok:2"},
        {"tiff", "LZW", "err:expected none, lzw or zip"},
        {"tga", "24", "ok:0"},
        {"tga", "032", "ok:1"},
        {"tga", "+32", "ok:1"},
        {"tga", "16", "err:expected 24 or 32"},
        {"tga", "24.0", "err:expected 24 or 32"},
        {"tga", "-24", "err:expected 24 or 32"},
        {"tga", "184467440737095516160", "err:expected 24 or 32"},
        {"dpx", "8", "ok:0"},
        {"dpx", "10", "ok:1"},
        {"dpx", "12", "ok:2"},
        {"dpx", "16", "ok:3"},
        {"dpx", "9", "err:expected 8, 10, 12 or 16"},
        {"dds", "none", "ok:0"},
        {"dds", "DXT1", "ok:1"},
        {"dds", "dxt3", "ok:2"},
        {"dds", "DXT5", "ok:3"},
        {"dds", "Bc3", "ok:3"},
        {"dds", "bc3", "ok:3"},
        {"dds", "", "err:expected none, bc1, bc2 or bc3"},
        {"dds", "bc4", "err:expected none, bc1, bc2 or bc3"},
        {"jpeg", "baseline", "ok:0"},
        {"jpeg", "optimized", "ok:1"},
        {"jpeg", "progressive", "ok:2"},
        {"jpeg", "Progressive", "err:expected baseline, optimized or progressive"},
        {"bridge", "5555", "ok:127.0.0.1:5555"},
        {"bridge", " 5555 ", "ok:127.0.0.1:5555"},
        {"bridge", "\u3000+5555\t", "ok:127.0.0.1:5555"},
        {"bridge", "127.0.0.1:5555", "ok:127.0.0.1:5555"},
        {"bridge", " localhost:1 ", "ok: localhost:1 "},
        {"bridge", "70000", "err:expected a port, 0-65535 (--bridge also takes 127.0.0.1:<PORT>)"},
        {"bridge", "localhost",
         "err:expected a port, 0-65535 (--bridge also takes 127.0.0.1:<PORT>)"},
        {"port", "0", "ok:0"},
        {"port", "65535", "ok:65535"},
        {"port", " 80\n", "ok:80"},
        {"port", "65536", "err:expected a port, 0-65535"},
        {"port", "-1", "err:expected a port, 0-65535"},
        {"port", "abc", "err:expected a port, 0-65535"},
        {"json", "{\"b\": 1, \"a\": [true, null]}", "ok:{\"a\":[true,null],\"b\":1}"},
        {"json", " \"text\" \r\n\t", "ok:\"text\""},
        {"json", "3", "ok:3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run_parser(c.parser, c.text), c.expected) << c.parser << " '" << c.text << "'";
    }
}

TEST(OptionValues, JsonRefusalsCarryTheReadersMessage) {
    const std::string refused[] = {"{}x", "", "{\"a\":", "[1,]", "\"\xff\"", "{} {}"};
    for (const auto& text : refused) {
        const auto r = parse_json_value(text);
        ASSERT_FALSE(r) << text;
        EXPECT_NE(r.error().find("line 1"), std::string::npos) << r.error();
        EXPECT_EQ(r.error().find("[json.exception"), std::string::npos) << r.error();
    }
    EXPECT_NE(parse_json_value("{}x").error().find("expected end of input"), std::string::npos);
}

TEST(OptionValues, JsonNestingIsBounded) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const auto r = parse_json_value(deep);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "JSON nests deeper than 512 levels");
    EXPECT_TRUE(parse_json_value(std::string(512, '[') + std::string(512, ']')));
}

TEST(OptionValues, ErrorNamesAndMessages) {
    const std::pair<OptionValueError, const char*> names[] = {
        {OptionValueError::TgaBits, "TgaBits"},
        {OptionValueError::DpxBits, "DpxBits"},
        {OptionValueError::DdsCompression, "DdsCompression"},
        {OptionValueError::TiffCompression, "TiffCompression"},
        {OptionValueError::JpegFormat, "JpegFormat"},
        {OptionValueError::Bridge, "Bridge"},
    };
    for (const auto& [e, name] : names) {
        EXPECT_EQ(debug_name(e), name);
    }
    EXPECT_EQ(NotAPort::kDebugName, "NotAPort");
}

}  // namespace
}  // namespace velmora::cli
